#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::sim {

// "0x0015" or "0X15": at most 8 hex digits after the prefix. False for anything else.
bool ParseHexWord(std::string_view text, std::uint32_t& out);

// Exactly 2 * out.size() hex digits (either case), nothing else. False may leave `out` partly
// written.
bool ParseHexBytes(std::string_view text, std::span<std::uint8_t> out);

// Upper-case hex digits, no separators, added to the end of `text`.
void AppendHex(std::string& text, std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::sim
