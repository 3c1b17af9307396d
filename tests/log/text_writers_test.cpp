/*
 * Compares the plain, terminal and JSON forms of the log with exact bytes, mostly from tables of
 * input and expected output. The same text meets a different rule in each form. ToUtf8 keeps CR
 * and LF, ToPlainText makes line ends LF and replaces control characters, ToAnsi also wraps each
 * line in its style, and ToJsonLine keeps the characters but escapes them. The JSON tests also
 * parse a line back and compare it with ToUtf8, so these two must agree on broken surrogates.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "log/writers.h"

namespace tarnwick {
namespace {

TEST(ToUtf8, EncodesAndReplacesBrokenSurrogates) {
    struct Case {
        std::u16string text;
        std::string utf8;
    };
    // A surrogate without its partner becomes U+FFFD, the bytes EF BF BD. A low unit followed by a
    // high one is not a pair and gives two replacements, and a high unit at the very end gives
    // one.
    const Case cases[] = {
        {u"", ""},
        {u"OK\r\n", "OK\r\n"},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u20ac", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"a\xD800z", "a\xEF\xBF\xBDz"},
        {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"end\xD83D", "end\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf8(c.text), c.utf8);
    }
}

TEST(ToPlainText, WritesEveryLineEndAsLf) {
    struct Case {
        std::u16string text;
        std::string plain;
    };
    // In "\r\r\n" the first CR is a line end by itself and the CR LF after it is one more, hence
    // two LFs. In the control-character case five characters are replaced one for one: ESC, BEL,
    // ESC, U+009B and DEL.
    const Case cases[] = {
        {u"Done\r\n", "Done\n"},
        {u"Version: ", "Version: "},
        {u"a\r\nb\r\n", "a\nb\n"},
        {u"a\rb", "a\nb"},
        {u"a\nb", "a\nb"},
        {u"\r\r\n", "\n\n"},
        {u"\r\n", "\n"},
        {u"\u00e9\r\n", "\xC3\xA9\n"},
        // Text from a device cannot retitle the window, clear the screen or ring the bell;
        // TAB stays, C1 controls and DEL go too.
        {u"\x1b]0;title\x07\x1b[2J\tx\u009b\x7f\r\n",
         "\xEF\xBF\xBD]0;title\xEF\xBF\xBD\xEF\xBF\xBD[2J\tx\xEF\xBF\xBD\xEF\xBF\xBD\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToPlainText(PlainGreen(c.text)), c.plain);
    }
}

TEST(ToAnsi, ColoursEachLineAndResetsBeforeTheNewline) {
    struct Case {
        LogEntry entry;
        std::string ansi;
    };
    // The colour's low byte is red, so 0x0014FFC8 is written as 200;255;20. Bold adds a second
    // sequence after the colour, and the height leaves no trace in this form. The style is reset
    // before the newline and set again for the next line. An empty line gets no sequences, and
    // text without a line end is still reset.
    const Case cases[] = {
        {PlainGreen(u"Done\r\n"), "\x1b[38;2;0;255;0mDone\x1b[0m\n"},
        {PlainGreen(u"Version: "), "\x1b[38;2;0;255;0mVersion: \x1b[0m"},
        {BoldCyan(u"0.0.2.1\r\n"), "\x1b[38;2;0;255;255m\x1b[1m0.0.2.1\x1b[0m\n"},
        {BoldRedLarge(u"Error\r\n"), "\x1b[38;2;255;0;0m\x1b[1mError\x1b[0m\n"},
        {PlainYellow(u"a\r\nb\r\n"),
         "\x1b[38;2;255;255;0ma\x1b[0m\n\x1b[38;2;255;255;0mb\x1b[0m\n"},
        {PlainWhite(u"\r\n"), "\n"},
        {BoldGreen(u"x\ry"),
         "\x1b[38;2;0;255;0m\x1b[1mx\x1b[0m\n\x1b[38;2;0;255;0m\x1b[1my\x1b[0m"},
        {LogEntry{u"t", false, false, false, kPaleYellowGreen, 200},
         "\x1b[38;2;200;255;20mt\x1b[0m"},
        // Text from a device cannot send its own escape sequences to the terminal.
        {PlainRed(u"\x1b[2J\x07!\r\n"), "\x1b[38;2;255;0;0m\xEF\xBF\xBD[2J\xEF\xBF\xBD!\x1b[0m\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToAnsi(c.entry), c.ansi);
    }
}

TEST(ToJsonLine, WritesEachOperationInItsShape) {
    // Quote, backslash, CR LF, a two-byte character and a control character stand in one text, so
    // each kind of JSON escaping is met in a single line.
    LogEntry styled = BoldCyan(u"say \"hi\"\\\r\n\u00e9\x01");
    styled.italic = true;
    struct Case {
        LogOp op;
        std::string json;
    };
    // Line ends stay as the escapes \r\n here instead of becoming LF. The colour is written as
    // eight hex digits in COLORREF order, so red is 0x000000FF. Inside the raw literals \r\n means
    // a backslash and a letter, not a line break. The key order is part of the comparison.
    const Case cases[] = {
        {AppendOp{PlainGreen(u"Done\r\n"), u"Arial"},
         R"({"op":"append","text":"Done\r\n","bold":false,"italic":false,"underline":false,)"
         R"("colour":"0x0000FF00","height":200,"face":"Arial"})"},
        {AppendOp{styled, u"Arial"},
         "{\"op\":\"append\",\"text\":\"say \\\"hi\\\"\\\\\\r\\n\xC3\xA9\\u0001\",\"bold\":true,"
         "\"italic\":true,\"underline\":false,\"colour\":\"0x00FFFF00\",\"height\":200,"
         "\"face\":\"Arial\"}"},
        {AppendOp{BoldRedLarge(u"x\xD800"), u"Arial"},
         "{\"op\":\"append\",\"text\":\"x\xEF\xBF\xBD\",\"bold\":true,\"italic\":false,"
         "\"underline\":false,\"colour\":\"0x000000FF\",\"height\":300,\"face\":\"Arial\"}"},
        {AppendOp{LogEntry{u"", false, false, true, kPaleYellowGreen, 200}, u"Arial"},
         R"({"op":"append","text":"","bold":false,"italic":false,"underline":true,)"
         R"("colour":"0x0014FFC8","height":200,"face":"Arial"})"},
        {ClearOp{}, R"({"op":"clear"})"},
        {ScrollOp{}, R"({"op":"scroll"})"},
        {ReleaseFocusOp{}, R"({"op":"release_focus"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToJsonLine(c.op), c.json);
    }
}

// A terminal showing the lines obeys DEL and the C1 controls as it does ESC: they are written as
// \u escapes, which every JSON reader turns back into the same text.
TEST(ToJsonLine, EscapesDelAndC1ControlsAndKeepsTheirValues) {
    struct Case {
        std::u16string text;
        std::string written;
    };
    // The escaped range runs from 0x7F to 0x9F, so its neighbours 0x7E and 0xA0 must pass through
    // unescaped, the latter as the bytes C2 A0.
    const Case cases[] = {
        {u"\u009b2J", R"(\u009b2J)"},
        {u"\u0080\u0085\u009f", R"(\u0080\u0085\u009f)"},
        {u"a\u007fb", R"(a\u007fb)"},
        {u"\x1b]0;t\u009c", R"(\u001b]0;t\u009c)"},
        // The neighbours of the range and other two-byte characters pass as they are.
        {u"\u007e\u00a0\u00e9\u0100", "~\xC2\xA0\xC3\xA9\xC4\x80"},
    };
    for (const Case& c : cases) {
        const std::string line = ToJsonLine(AppendOp{PlainGreen(c.text), u"Arial"});
        EXPECT_NE(line.find("\"text\":\"" + c.written + "\""), std::string::npos) << line;
        // The escape changes only the spelling: a parser must get back the same text that ToUtf8
        // gives.
        EXPECT_EQ(nlohmann::json::parse(line).at("text").get<std::string>(), ToUtf8(c.text));
        // A JSON parser also accepts a raw DEL, so the round trip alone would not show one; the
        // bytes are looked at as well.
        for (const char byte : line) {
            EXPECT_NE(static_cast<unsigned char>(byte), 0x7F) << line;
        }
    }
}

// The status is a bare JSON number, with its sign when negative.
TEST(JsonEndLine, CarriesTheStatus) {
    EXPECT_EQ(JsonEndLine(0), R"({"op":"end","status":0})");
    EXPECT_EQ(JsonEndLine(1), R"({"op":"end","status":1})");
    EXPECT_EQ(JsonEndLine(-2), R"({"op":"end","status":-2})");
}

}  // namespace
}  // namespace tarnwick
