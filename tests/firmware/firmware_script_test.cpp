/*
 * Pins down how script text is cut into lines, classified and converted to bytes. ReadAll calls
 * NextScriptLine until it yields nothing, and Summary reduces each result to a Yielded that a
 * table row can be compared with. The place reached is kept in the FirmwareScript, so successive
 * calls on one object walk through the text. The remaining tests cover what is left in the buffer
 * between lines, lines too long for it, loading, and the page count, which must agree with the
 * reader.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/firmware_script.h"

namespace tarnwick {
namespace {

// The defaulted comparison goes member by member, which lets whole vectors of these be compared.
// The digits member counts characters, two to a byte, so a 12-digit line has 6 converted bytes.
struct Yielded {
    ScriptLineKind kind;
    std::size_t digits;
    std::vector<std::uint8_t> leading;  // the first converted bytes
    bool operator==(const Yielded&) const = default;
};

// One ScriptLine serves all the calls, so bytes left over from an earlier line would show up in
// the copies collected here.
std::vector<ScriptLine> ReadAll(const std::string& text) {
    FirmwareScript script(text);
    std::vector<ScriptLine> lines;
    ScriptLine line;
    while (NextScriptLine(script, line)) {
        lines.push_back(line);
    }
    // The end is final: asking again yields nothing.
    EXPECT_FALSE(NextScriptLine(script, line));
    return lines;
}

// Reads leadingBytes from the buffer whatever the line's length, so the number must not exceed the
// buffer's size; past the converted digits the expected bytes are zero.
std::vector<Yielded> Summary(const std::string& text, std::size_t leadingBytes) {
    std::vector<Yielded> out;
    for (const ScriptLine& line : ReadAll(text)) {
        out.push_back(
            {line.kind, line.digits,
             std::vector<std::uint8_t>(line.bytes.begin(), line.bytes.begin() + leadingBytes)});
    }
    return out;
}

using K = ScriptLineKind;

TEST(NextScriptLine, CutsClassifiesAndStopsAtShortLines) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Yielded> lines;
    };
    // Eight characters end the script and nine are a line. With an odd count the last digit stands
    // alone as a low nibble: FF3812345 becomes FF 38 12 34 05, and the sixth byte compared stays
    // 00. A kind needs both of its first two bytes to match, hence FE38 and 0039 are Other. The
    // NUL case passes a length of 30 because the constructor without one would stop at the NUL and
    // leave the page line out of the test.
    const Case cases[] = {
        {"empty text", "", {}},
        {"only delimiters", "\r\n\r\n\n\r", {}},
        {"first line of 8 characters", "FF380000\r\nFF3800000000000000000000\r\n", {}},
        {"9 characters give 5 bytes",
         "FF3812345\r\n",
         {{K::Begin, 9, {0xFF, 0x38, 0x12, 0x34, 0x05, 0x00}}}},
        {"short line mid-script ends it",
         "FF38AABBCCDD\r\nFF39AABB\r\nFF3BAABBCCDD\r\n",
         {{K::Begin, 12, {0xFF, 0x38, 0xAA, 0xBB, 0xCC, 0xDD}}}},
        {"LF, CR and blank lines cut like CR LF",
         "FF38AABBCCDD\nFF39AABBCCDD\rFF3BAABBCCDD\r\n\r\n\n\rFF3AAABBCCDD",
         {{K::Begin, 12, {0xFF, 0x38, 0xAA, 0xBB, 0xCC, 0xDD}},
          {K::Page, 12, {0xFF, 0x39, 0xAA, 0xBB, 0xCC, 0xDD}},
          {K::End, 12, {0xFF, 0x3B, 0xAA, 0xBB, 0xCC, 0xDD}},
          {K::Other, 12, {0xFF, 0x3A, 0xAA, 0xBB, 0xCC, 0xDD}}}},
        {"lower case digits",
         "ff3baabbccdd\r\n",
         {{K::End, 12, {0xFF, 0x3B, 0xAA, 0xBB, 0xCC, 0xDD}}}},
        {"other kinds",
         "FE38AABBCCDD\r\n0039AABBCCDD\r\nFF00AABBCCDD\r\nFF39AABBCCDD\r\n",
         {{K::Other, 12, {0xFE, 0x38, 0xAA, 0xBB, 0xCC, 0xDD}},
          {K::Other, 12, {0x00, 0x39, 0xAA, 0xBB, 0xCC, 0xDD}},
          {K::Other, 12, {0xFF, 0x00, 0xAA, 0xBB, 0xCC, 0xDD}},
          {K::Page, 12, {0xFF, 0x39, 0xAA, 0xBB, 0xCC, 0xDD}}}},
        {"no trailing line end",
         "FF39AABBCCDD",
         {{K::Page, 12, {0xFF, 0x39, 0xAA, 0xBB, 0xCC, 0xDD}}}},
        {"the text ends at a NUL",
         std::string("FF38AABBCCDD\r\n\0FF39AABBCCDD\r\n", 30),
         {{K::Begin, 12, {0xFF, 0x38, 0xAA, 0xBB, 0xCC, 0xDD}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Summary(c.text, 6), c.lines);
    }
}

TEST(NextScriptLine, ClearsTheBufferBetweenLines) {
    // 156 digits fill bytes 0 to 77. The second line's 100 digits fill 0 to 49, so any AA from
    // byte 50 on would be a leftover.
    const std::string longLine = "FF39" + std::string(152, 'A');
    const std::vector<ScriptLine> lines = ReadAll(longLine + "\r\nFF39" + std::string(96, '1'));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].bytes[77], 0xAA);
    // A page line of 100 digits: bytes 50 and on are zero, nothing left from the line before.
    EXPECT_EQ(lines[1].kind, ScriptLineKind::Page);
    EXPECT_EQ(lines[1].digits, 100u);
    EXPECT_EQ(lines[1].bytes[49], 0x11);
    for (std::size_t i = 50; i < lines[1].bytes.size(); ++i) {
        ASSERT_EQ(lines[1].bytes[i], 0) << "byte " << i;
    }
}

TEST(NextScriptLine, ALineOverTheLimitConvertsOnly510DigitsAndNothingPastTheBuffer) {
    // Guards on both sides of the line buffer catch any write outside it.
    struct Guarded {
        std::array<std::uint8_t, 32> before;
        ScriptLine line;
        std::array<std::uint8_t, 32> after;
    } guarded;
    // A non-zero pattern also reveals a stray clearing of the buffer, which zeroed guards would
    // hide.
    guarded.before.fill(0xA5);
    guarded.after.fill(0xA5);

    std::string text = "FF39";
    // Digit i of the pattern lands at position i + 4, after FF39. Byte 2 is therefore "01", and
    // positions 508 and 509 hold digits 504 and 505 of the pattern, "89", so byte 254 is 0x89.
    for (int i = 0; text.size() < 600; ++i) {
        text += "0123456789ABCDEF"[i % 16];
    }
    FirmwareScript script(text + "\r\nFF3BAABBCCDD\r\n");
    ASSERT_TRUE(NextScriptLine(script, guarded.line));
    EXPECT_EQ(guarded.line.kind, ScriptLineKind::Page);
    // The full length is reported although only 510 digits, 255 bytes, are converted.
    EXPECT_EQ(guarded.line.digits, 600u);
    // Byte 254 holds digits 508 and 509; digits 510 and on are dropped.
    EXPECT_EQ(guarded.line.bytes[254], (std::stoi(text.substr(508, 2), nullptr, 16)));
    EXPECT_EQ(guarded.line.bytes[2], 0x01);
    for (const auto byte : guarded.before) {
        ASSERT_EQ(byte, 0xA5);
    }
    for (const auto byte : guarded.after) {
        ASSERT_EQ(byte, 0xA5);
    }
    // The script goes on after the long line.
    ASSERT_TRUE(NextScriptLine(script, guarded.line));
    EXPECT_EQ(guarded.line.kind, ScriptLineKind::End);
}

TEST(LoadFirmwareScript, CopiesTheImageOrGivesNothing) {
    // No image and an empty image are treated alike: neither gives a script.
    EXPECT_FALSE(LoadFirmwareScript(std::nullopt).has_value());
    EXPECT_FALSE(LoadFirmwareScript(std::string_view()).has_value());

    std::string image = "FF38AABBCCDD\r\n";
    const auto script = LoadFirmwareScript(std::string_view(image));
    ASSERT_TRUE(script.has_value());
    image[0] = '0';  // the script holds its own copy
    EXPECT_EQ(script->Text(), "FF38AABBCCDD\r\n");
    EXPECT_EQ(script->position, 0u);
}

// Begin and end lines are not counted: the four-line text below gives 2.
TEST(CountPageLines, CountsThePagesTheReaderWouldYield) {
    EXPECT_EQ(CountPageLines(""), 0);
    EXPECT_EQ(CountPageLines("FF38AABBCCDD\r\nFF39AABBCCDD\r\nFF39AABBCCDD\r\nFF3BAABBCCDD\r\n"),
              2);
    // Pages after a short line are never reached.
    EXPECT_EQ(CountPageLines("FF39AABBCCDD\r\n12\r\nFF39AABBCCDD\r\n"), 1);
}

}  // namespace
}  // namespace tarnwick
