/*
 * Decodes UTF-8 one lead byte at a time: the lead byte gives the number of continuation bytes and
 * the first bits of the code point, and each continuation byte adds six more. Code points from
 * 0x10000 up are written as a surrogate pair.
 */
#include "sim/utf16_text.h"

#include <algorithm>

namespace tarnwick::sim {

std::u16string Utf16FromUtf8(const std::string& text) {
    std::u16string wide;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t code = lead;
        if (lead >= 0xF0 && lead < 0xF8) {
            extra = 3;
            code = lead & 0x07;
        } else if (lead >= 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if (lead >= 0x80) {
            // A continuation byte with no lead before it; -1 makes the check below fail.
            extra = -1;
        }
        bool good = extra >= 0 && i + static_cast<std::size_t>(std::max(extra, 0)) < text.size();
        for (int k = 1; good && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            good = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!good) {
            wide.push_back(u'\uFFFD');
            // Only one byte is skipped, so decoding resumes at the very next one. Text ending in
            // E2 82 lacks its third byte and gives two U+FFFD, one for each byte.
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600: the top ten bits, 0x3D, give D83D and the low ten, 0x200,
            // give DE00.
            code -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
    }
    return wide;
}

}  // namespace tarnwick::sim
