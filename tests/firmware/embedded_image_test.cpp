/*
 * Checks the firmware text built into the program twice over: first as raw characters, for its
 * size, line ends and digits, then through LoadFirmwareScript and NextScriptLine, for the kinds of
 * line and the page numbers. The counts in both tests describe one particular image, so another
 * image needs new numbers in both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/firmware_script.h"

namespace tarnwick {
namespace {

TEST(EmbeddedImage, IsTheGeneratedScriptByteForByte) {
    const std::string_view image = EmbeddedFirmwareScript();
    EXPECT_EQ(image.size(), 25482u);
    std::size_t lines = 0;
    std::size_t pos = 0;
    while (pos < image.size()) {
        const std::size_t end = image.find("\r\n", pos);
        // Has to stop the test: with npos, end + 2 would wrap round to 1 and the loop would not
        // finish.
        ASSERT_NE(end, std::string_view::npos) << "every line ends in CR LF";
        const std::string_view text = image.substr(pos, end - pos);
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string_view::npos)
            << "line " << lines + 1;
        // Indexes 0 and 162 are the first and last lines. With line ends the sizes add up to the
        // total above: 2 * 22 + 161 * 158 = 25482.
        EXPECT_EQ(text.size(), (lines == 0 || lines == 162) ? 20u : 156u) << "line " << lines + 1;
        pos = end + 2;
        ++lines;
    }
    EXPECT_EQ(lines, 163u);
}

TEST(EmbeddedImage, YieldsBeginThe161PagesInOrderAndEnd) {
    auto script = LoadFirmwareScript(EmbeddedFirmwareScript());
    ASSERT_TRUE(script.has_value());

    std::vector<ScriptLine> lines;
    ScriptLine line;
    while (NextScriptLine(*script, line)) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 163u);
    EXPECT_EQ(lines.front().kind, ScriptLineKind::Begin);
    EXPECT_EQ(lines.back().kind, ScriptLineKind::End);
    EXPECT_EQ(CountPageLines(EmbeddedFirmwareScript()), 161);

    const std::vector<std::uint8_t> field(lines.front().bytes.begin() + 2,
                                          lines.front().bytes.begin() + 10);
    std::vector<int> progress;
    for (const ScriptLine& l : lines) {
        EXPECT_EQ(std::vector<std::uint8_t>(l.bytes.begin() + 2, l.bytes.begin() + 10), field)
            << "the same 8-byte field on every line";
        if (l.kind == ScriptLineKind::Page) {
            // The page number is stored high byte first, unlike the version word below. Page 84
            // gives 255 - 84 = 171, page 243 gives 12.
            const int page = l.bytes[10] * 256 + l.bytes[11];
            progress.push_back(255 - page);
        }
    }
    std::vector<int> expected;
    // 171 down to 12 is 160 values; page 255 makes the 161st.
    for (int value = 171; value >= 12; --value) {  // pages 84 to 243
        expected.push_back(value);
    }
    expected.push_back(0);  // page 255
    EXPECT_EQ(progress, expected);
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].kind, ScriptLineKind::Page) << "line " << i + 1;
    }

    // Page 84 carries the version word 0x0021, low byte first, in its first two data bytes.
    EXPECT_EQ(lines[1].bytes[10], 0x00);
    EXPECT_EQ(lines[1].bytes[11], 84);
    EXPECT_EQ(lines[1].bytes[12], 0x21);
    EXPECT_EQ(lines[1].bytes[13], 0x00);
}

}  // namespace
}  // namespace tarnwick
