#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick {

using Frame = std::array<std::uint8_t, 64>;

// Writes one byte per pair of characters of `text` into `out` from byte 0 (n / 2 rounded up);
// a single last digit gives its own value, a bad first digit gives 0, a bad second digit gives
// the first digit times 16. Never writes past the end of `out`.
void HexToBytes(std::string_view text, std::span<std::uint8_t> out);

// Parses at most 8 hex digits. False for more than 8 characters (output untouched) or on the
// first non-digit (output keeping the digits already or-ed in). Empty text gives true and 0.
bool ParseHexNumber(std::u16string_view text, std::uint32_t& out);

// Splits a page line (at least 76 bytes) into its two half-page frames, header copied, half
// index in byte 12, 32 data bytes in 13-44, additive checksum of bytes 0-44 in byte 45.
void BuildPageFrames(std::span<const std::uint8_t> line, Frame& first, Frame& second);

// Text of a boot-loader status code; empty for 0 and every value with more than one bit set.
std::u16string BootStatusText(std::uint8_t code);

inline constexpr std::uint8_t kStatusOk = 0x20;
inline constexpr std::uint8_t kStatusBtldOk = 0x01;
// True for a code of the table other than "OK" and "BTLD OK".
bool IsBootErrorCode(std::uint8_t code);

}  // namespace tarnwick
