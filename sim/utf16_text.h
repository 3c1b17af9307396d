#pragma once

#include <string>

namespace tarnwick::sim {

// Strings in scenarios are UTF-8; a device reports UTF-16. A broken sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(const std::string& text);

}  // namespace tarnwick::sim
