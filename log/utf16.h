#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Reads the code point at `pos` and moves past it. A surrogate without its partner reads as
// U+FFFD: log text can come from a device, and a broken pair must not break a file we write.
char32_t NextCodePoint(std::u16string_view text, std::size_t& pos);

void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace tarnwick
