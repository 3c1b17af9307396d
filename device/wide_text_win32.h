#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// The one border between the program's UTF-8 text and the UTF-16 of the wide Windows calls.
// Invalid sequences become U+FFFD; nothing throws.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace tarnwick
