#include "log/terminal_text.h"

#include <cstdint>

namespace tarnwick {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `pos` and its code point; 0 when the bytes there are
// not one (a stray continuation byte, a truncated or overlong sequence, a surrogate).
std::size_t DecodeAt(std::string_view text, std::size_t pos, char32_t& codePoint) {
    const auto lead = static_cast<std::uint8_t>(text[pos]);
    std::size_t length = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        lowest = 0x80;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (pos + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < lowest || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

bool IsTerminalControl(char32_t codePoint) {
    return (codePoint < 0x20 && codePoint != U'\t') || (codePoint >= 0x7F && codePoint < 0xA0);
}

std::string TerminalSafe(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t codePoint = 0;
        const std::size_t length = DecodeAt(utf8, pos, codePoint);
        if (length == 0 || IsTerminalControl(codePoint)) {
            out += kReplacement;
            pos += length == 0 ? 1 : length;
            continue;
        }
        out.append(utf8.substr(pos, length));
        pos += length;
    }
    return out;
}

std::string TerminalSafeLines(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t start = 0;
    for (std::size_t end = utf8.find('\n'); end != std::string_view::npos;
         start = end + 1, end = utf8.find('\n', start)) {
        out += TerminalSafe(utf8.substr(start, end - start));
        out += '\n';
    }
    out += TerminalSafe(utf8.substr(start));
    return out;
}

}  // namespace tarnwick
