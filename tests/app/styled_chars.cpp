/*
 * Turns log appends and the document of a text pane into the same flat list of styled characters,
 * so that a test can compare what was written with what is shown. Both conversions end by
 * resetting the style of line breaks, since the two sources would otherwise disagree there.
 */
#include "tests/app/styled_chars.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <cmath>

namespace tarnwick::test {

std::vector<RtfChar> ExpectedChars(const std::vector<AppendOp>& appends) {
    std::vector<RtfChar> chars;
    for (const AppendOp& append : appends) {
        const LogEntry& entry = append.entry;
        const std::u16string& text = entry.text;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Drops only the CR of a CR LF pair; the LF follows on the next turn. A lone CR
            // becomes a break itself, so "\r\r\n" gives two.
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                continue;
            }
            RtfChar out;
            out.ch = text[i] == u'\r' ? u'\n' : text[i];
            // Red is the lowest byte: 0xFFFF00 gives red 0, green 255, blue 255.
            out.red = static_cast<int>(entry.colour & 0xFF);
            out.green = static_cast<int>((entry.colour >> 8) & 0xFF);
            out.blue = static_cast<int>((entry.colour >> 16) & 0xFF);
            out.bold = entry.bold;
            out.italic = entry.italic;
            out.underline = entry.underline;
            // Ten height units make one half-point: 200 gives 20, which is 10 pt.
            out.halfPoints = entry.height / 10;
            chars.push_back(out);
        }
    }
    return WithoutBreakStyles(std::move(chars));
}

std::vector<RtfChar> ShownChars(const QTextEdit& pane) {
    std::vector<RtfChar> chars;
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QColor colour = format.foreground().color();
            for (const QChar ch : fragment.text()) {
                RtfChar out;
                out.ch = ch.unicode();
                out.red = colour.red();
                out.green = colour.green();
                out.blue = colour.blue();
                out.bold = format.fontWeight() >= QFont::Bold;
                out.italic = format.fontItalic();
                out.underline = format.fontUnderline();
                out.halfPoints = static_cast<int>(std::lround(format.fontPointSize() * 2));
                chars.push_back(out);
            }
        }
        // Fragments do not contain the block separator, so it is added between blocks and not
        // after the last: blocks "a" and "" give 'a' and one break.
        if (block.next().isValid()) {
            chars.push_back(RtfChar{.ch = u'\n'});
        }
    }
    return WithoutBreakStyles(std::move(chars));
}

std::vector<RtfChar> WithoutBreakStyles(std::vector<RtfChar> chars) {
    for (RtfChar& ch : chars) {
        if (ch.ch == u'\n') {
            ch = RtfChar{.ch = u'\n'};
        }
    }
    return chars;
}

}  // namespace tarnwick::test
