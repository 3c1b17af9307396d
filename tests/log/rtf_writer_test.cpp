/*
 * Scans the text that ToRtf returns with a small RTF reader, so that both the bytes of single runs
 * and the structure of the whole document are checked. Shape walks the string once and counts
 * groups and control words; ExpectSound compares those counts with the header's groups plus one
 * group for each append. RunOf wraps one text in a green Arial append for the table of escapes.
 * The exact strings show a wrong escape, while the counts show text that opened a group or became
 * a control word somewhere else in the document.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "log/writers.h"

namespace tarnwick {
namespace {

// What an RTF reader sees of the document's structure.
struct RtfShape {
    bool balanced = true;     // no group closes that was not opened, all opened are closed
    bool endsAtClose = true;  // nothing but the final line end after the outermost group
    // Counts opening braces at any depth, so the document itself is one of them.
    int groups = 0;
    // Repeats are kept, so count("par") tells one paragraph end from three and a second \rtf
    // header shows up.
    std::multiset<std::string> controlWords;
};

// One pass with a depth counter. Escaped braces are consumed in the backslash branch, so a brace
// that reaches the first two branches is syntax. A close without an open returns at once, and the
// counts then cover just the part read so far.
RtfShape Shape(const std::string& rtf) {
    RtfShape shape;
    int depth = 0;
    std::size_t i = 0;
    while (i < rtf.size()) {
        const char c = rtf[i];
        if (c == '{') {
            ++depth;
            ++shape.groups;
            ++i;
        } else if (c == '}') {
            if (--depth < 0) {
                shape.balanced = false;
                return shape;
            }
            ++i;
            // Depth 0 means the outermost group has just closed, and what is left must be exactly
            // one CR LF. For "{a}{b}" the rest after the first close is "{b}", so the flag drops.
            if (depth == 0 && rtf.substr(i) != "\r\n") {
                shape.endsAtClose = false;
            }
        } else if (c == '\\' && i + 1 < rtf.size()) {
            const char next = rtf[i + 1];
            if (std::isalpha(static_cast<unsigned char>(next))) {
                std::size_t end = i + 1;
                while (end < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[end]))) {
                    ++end;
                }
                shape.controlWords.insert(rtf.substr(i + 1, end - i - 1));
                if (end < rtf.size() && rtf[end] == '-') {
                    ++end;
                }
                while (end < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[end]))) {
                    ++end;
                }
                // One space after a control word is its delimiter and belongs to it; a second
                // space would be text.
                if (end < rtf.size() && rtf[end] == ' ') {
                    ++end;
                }
                i = end;
            } else if (next == '\'') {
                // A hex escape such as \'3b is four characters long: backslash, quote and two
                // digits. Past the end of a cut-off string the loop simply stops.
                i += 4;
            } else {
                i += 2;  // \\ \{ \} and other control symbols
            }
        } else {
            ++i;
        }
    }
    // Catches the opposite of an early close: groups still open at the end of the text.
    shape.balanced = shape.balanced && depth == 0;
    return shape;
}

// The words a document may contain, spelled as Shape stores them. A writer that starts to use
// another control word needs it added here, or ExpectSound fails.
const std::set<std::string> kWordsWeWrite = {
    "rtf",      "ansi", "ansicpg", "deff",   "uc",       "fonttbl", "f",     "fnil", "fcharset",
    "colortbl", "red",  "green",   "blue",   "viewkind", "pard",    "plain", "fs",   "cf",
    "b",        "i",    "ul",      "ulnone", "par",      "tab",     "u"};

// Header groups: the document, the font table with its one entry, the colour table.
constexpr int kHeaderGroupsWithArialOnly = 4;

// Valid for documents whose font table holds Arial alone, since another face adds a group to the
// header. Two appends, for example, must give 4 + 2 = 6 groups.
void ExpectSound(const std::string& rtf, int appends) {
    const RtfShape shape = Shape(rtf);
    EXPECT_TRUE(shape.balanced) << rtf;
    EXPECT_TRUE(shape.endsAtClose) << rtf;
    EXPECT_EQ(shape.groups, kHeaderGroupsWithArialOnly + appends) << rtf;
    EXPECT_EQ(shape.controlWords.count("rtf"), 1u) << rtf;
    EXPECT_EQ(shape.controlWords.count("fonttbl"), 1u) << rtf;
    EXPECT_EQ(shape.controlWords.count("colortbl"), 1u) << rtf;
    for (const std::string& word : shape.controlWords) {
        EXPECT_TRUE(kWordsWeWrite.count(word)) << "unexpected control word \\" << word;
    }
}

std::string RunOf(const std::u16string& text) {
    return ToRtf({AppendOp{PlainGreen(text), u"Arial"}});
}

TEST(ToRtf, EmptyLogIsAMinimalValidDocument) {
    const std::string rtf = ToRtf({});
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}"), std::string::npos);
    // With no appends the colour table still has its leading empty entry, the automatic colour,
    // which is why the first real colour is \cf1 and not \cf0.
    EXPECT_NE(rtf.find("{\\colortbl ;}"), std::string::npos);
    ExpectSound(rtf, 0);
}

TEST(ToRtf, WritesColoursBoldHeightsAndFace) {
    const std::vector<AppendOp> appends = {
        {PlainGreen(u"Connected\r\n"), u"Arial"},
        {BoldRedLarge(u"Error\r\n"), u"Arial"},
        {PlainGreen(u"Version: "), u"Arial"},
        {BoldCyan(u"0.0.2.1\r\n"), u"Arial"},
    };
    const std::string rtf = ToRtf(appends);
    ExpectSound(rtf, 4);
    // Colours in order of first use, COLORREF 0x00BBGGRR split into its three parts.
    EXPECT_NE(rtf.find("{\\colortbl ;\\red0\\green255\\blue0;\\red255\\green0\\blue0;"
                       "\\red0\\green255\\blue255;}"),
              std::string::npos)
        << rtf;
    // 200 twips = 10 pt = \fs20, 300 twips = 15 pt = \fs30.
    EXPECT_NE(rtf.find("{\\f0\\fs20\\cf1\\b0\\i0\\ulnone Connected\\par\r\n}"), std::string::npos);
    EXPECT_NE(rtf.find("{\\f0\\fs30\\cf2\\b\\i0\\ulnone Error\\par\r\n}"), std::string::npos);
    // The third append goes back to \cf1 because green already has an entry. Its text has no line
    // end, so the group closes without \par.
    EXPECT_NE(rtf.find("{\\f0\\fs20\\cf1\\b0\\i0\\ulnone Version: }"), std::string::npos);
    EXPECT_NE(rtf.find("{\\f0\\fs20\\cf3\\b\\i0\\ulnone 0.0.2.1\\par\r\n}"), std::string::npos);
}

TEST(ToRtf, ItalicUnderlineAndOtherFaces) {
    LogEntry entry = PlainWhite(u"x");
    entry.italic = true;
    entry.underline = true;
    const std::string rtf = ToRtf({{entry, u"Courier New"}, {PlainWhite(u"y"), u"Arial"}});
    // Courier New is used first, yet it gets \f1: \f0 stays with Arial. Both runs are white and
    // share \cf1.
    EXPECT_NE(rtf.find("{\\f1\\fnil\\fcharset0 Courier New;}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\f1\\fs20\\cf1\\b0\\i\\ul x}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\f0\\fs20\\cf1\\b0\\i0\\ulnone y}"), std::string::npos) << rtf;
    EXPECT_TRUE(Shape(rtf).balanced);
}

TEST(ToRtf, EscapesEveryCharacterThatCouldBeSyntax) {
    struct Case {
        std::u16string text;
        std::string written;
    };
    const Case cases[] = {
        {u"a\\b", "a\\\\b"},
        {u"{x}", "\\{x\\}"},
        {u"a\r\nb", "a\\par\r\nb"},
        {u"a\rb", "a\\par\r\nb"},
        {u"a\nb", "a\\par\r\nb"},
        {u"a\r\n\r\nb", "a\\par\r\n\\par\r\nb"},
        {u"a\tb", "a\\tab b"},
        {u"\u00e9", "\\u233?"},
        {u"\u20ac", "\\u8364?"},
        {u"\uFFFD", "\\u-3?"},
        {u"\U0001F600", "\\u-10179?\\u-8704?"},  // a pair: both units, signed
        {u"a\xD800z", "a\\u-3?z"},               // lone high surrogate
        {u"\xDC00", "\\u-3?"},                   // lone low surrogate
        {std::u16string(1, u'\0'), "\\u-3?"},
        {u"\x01\x1f\x7f", "\\'01\\'1f\\'7f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string rtf = RunOf(c.text);
        EXPECT_NE(rtf.find("\\ulnone " + c.written + "}\r\n"), std::string::npos) << rtf;
        ExpectSound(rtf, 1);
    }
}

TEST(ToRtf, HostileTextCannotChangeTheStructure) {
    // The text with the NUL is given its length, 4, because a plain literal would end at the NUL.
    // The last text puts a brace between the halves of a surrogate pair, which leaves two lone
    // surrogates around it.
    const std::u16string hostile[] = {
        u"}{\\rtf1\\ansi{\\fonttbl{\\f0 Evil;}}\\b EVIL}",
        u"\\par\\par\\par",
        u"\\colortbl;\\red255;}}}}",
        u"{{{{{{",
        u"\\u65? \\'41 \\*\\generator x;",
        std::u16string(u"a\0}b", 4),
        u"\xD83D{\xDE00}",
    };
    for (const std::u16string& text : hostile) {
        const std::string rtf =
            ToRtf({{PlainRed(text), u"Arial"}, {PlainGreen(u"after\r\n"), u"Arial"}});
        ExpectSound(rtf, 2);
        // None of the hostile texts holds a real line end, so the one \par must come from
        // "after\r\n". A second would mean that typed "\par" was taken as a control word.
        EXPECT_EQ(Shape(rtf).controlWords.count("par"), 1u) << rtf;
        EXPECT_NE(rtf.find("{\\f0\\fs20\\cf2\\b0\\i0\\ulnone after\\par\r\n}\r\n}\r\n"),
                  std::string::npos)
            << rtf;
    }
}

TEST(ToRtf, HostileFaceNameStaysInsideTheFontTable) {
    const std::string rtf = ToRtf({{PlainGreen(u"x"), u"Evil;}{\\rtf1 \u00e9"}});
    // A semicolon ends a font entry, so in a face name it is written as \'3b, unlike in running
    // text.
    EXPECT_NE(rtf.find("{\\f1\\fnil\\fcharset0 Evil\\'3b\\}\\{\\\\rtf1 \\u233?;}"),
              std::string::npos)
        << rtf;
    const RtfShape shape = Shape(rtf);
    EXPECT_TRUE(shape.balanced);
    EXPECT_EQ(shape.groups, kHeaderGroupsWithArialOnly + 1 + 1);  // one more font entry
    // The name's backslash is doubled, so Shape skips the pair as one symbol and reads the
    // following rtf1 as plain letters.
    EXPECT_EQ(shape.controlWords.count("rtf"), 1u);
}

}  // namespace
}  // namespace tarnwick
