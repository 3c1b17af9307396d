#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "log/utf16.h"
#include "log/writers.h"

namespace tarnwick {
namespace {

// Tables of the distinct values in order of first use; the index is the RTF number.
template <typename T>
std::size_t IndexOf(std::vector<T>& table, const T& value) {
    const auto it = std::find(table.begin(), table.end(), value);
    if (it != table.end()) {
        return static_cast<std::size_t>(it - table.begin());
    }
    table.push_back(value);
    return table.size() - 1;
}

void AppendHexEscape(std::string& out, unsigned byte) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\'%02x", byte & 0xFFu);
    out += buffer;
}

// One UTF-16 unit as \uN? with N the unit as a signed 16-bit number, as RTF readers expect.
void AppendUnicodeEscape(std::string& out, char16_t unit) {
    out += "\\u";
    out += std::to_string(static_cast<std::int16_t>(unit));
    out += '?';
}

void AppendCodePoint(std::string& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        AppendUnicodeEscape(out, static_cast<char16_t>(codePoint));
        return;
    }
    const char32_t offset = codePoint - 0x10000;
    AppendUnicodeEscape(out, static_cast<char16_t>(0xD800 + (offset >> 10)));
    AppendUnicodeEscape(out, static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

// Writes text so that no character of it can act as RTF syntax: the three special characters
// are escaped, control characters and everything outside ASCII become escapes, and a broken
// surrogate pair becomes U+FFFD. Line ends (CR LF, lone CR, lone LF) become \par unless
// `inFontTable`, where a name is a single line and `;` would end the entry.
void AppendEscaped(std::string& out, std::u16string_view text, bool inFontTable) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char16_t unit = text[pos];
        if (!inFontTable && (unit == u'\r' || unit == u'\n')) {
            ++pos;
            if (unit == u'\r' && pos < text.size() && text[pos] == u'\n') {
                ++pos;
            }
            out += "\\par\r\n";
            continue;
        }
        const char32_t codePoint = NextCodePoint(text, pos);
        if (codePoint == U'\\' || codePoint == U'{' || codePoint == U'}') {
            out += '\\';
            out += static_cast<char>(codePoint);
        } else if (codePoint == U'\t' && !inFontTable) {
            out += "\\tab ";
        } else if (codePoint == 0) {
            // A NUL would end the text early in many readers.
            AppendCodePoint(out, kReplacementChar);
        } else if (codePoint < 0x20 || codePoint == 0x7F || (inFontTable && codePoint == U';')) {
            AppendHexEscape(out, static_cast<unsigned>(codePoint));
        } else if (codePoint < 0x80) {
            out += static_cast<char>(codePoint);
        } else {
            AppendCodePoint(out, codePoint);
        }
    }
}

// RTF font sizes are in half-points; a height in twips is twenty per point.
int HalfPoints(std::int32_t twips) {
    const int halfPoints = static_cast<int>((static_cast<std::int64_t>(twips) + 5) / 10);
    return std::max(halfPoints, 1);
}

}  // namespace

std::string ToRtf(const std::vector<AppendOp>& appends) {
    std::vector<std::u16string> faces{kArial};
    std::vector<ColorRef> colours;
    std::string body;
    for (const AppendOp& append : appends) {
        const LogEntry& entry = append.entry;
        const std::size_t font = IndexOf(faces, append.face);
        const std::size_t colour = IndexOf(colours, entry.colour) + 1;  // 0 is the auto colour
        body += "{\\f" + std::to_string(font) + "\\fs" + std::to_string(HalfPoints(entry.height)) +
                "\\cf" + std::to_string(colour);
        body += entry.bold ? "\\b" : "\\b0";
        body += entry.italic ? "\\i" : "\\i0";
        body += entry.underline ? "\\ul" : "\\ulnone";
        body += ' ';
        AppendEscaped(body, entry.text, false);
        body += "}\r\n";
    }

    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\r\n{\\fonttbl";
    for (std::size_t i = 0; i < faces.size(); ++i) {
        rtf += "{\\f" + std::to_string(i) + "\\fnil\\fcharset0 ";
        AppendEscaped(rtf, faces[i], true);
        rtf += ";}";
    }
    rtf += "}\r\n{\\colortbl ;";
    for (const ColorRef colour : colours) {
        rtf += "\\red" + std::to_string(colour & 0xFF) + "\\green" +
               std::to_string((colour >> 8) & 0xFF) + "\\blue" +
               std::to_string((colour >> 16) & 0xFF) + ";";
    }
    rtf += "}\r\n\\viewkind4\\pard\\plain\r\n";
    rtf += body;
    rtf += "}\r\n";
    return rtf;
}

}  // namespace tarnwick
