#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

// The Velmora command reports: bytes 1 and 2 carry the header, byte 3 the command code.
inline constexpr std::uint8_t kHeader1 = 0xAA;
inline constexpr std::uint8_t kHeader2 = 0x55;

inline constexpr std::uint8_t kCmdWriteBlock = 0x20;
inline constexpr std::uint8_t kCmdReadBlock = 0x21;
inline constexpr std::uint8_t kCmdText = 0x40;
inline constexpr std::uint8_t kCmdRestart = 0xFD;
inline constexpr std::uint8_t kCmdBootloader = 0xFE;
inline constexpr std::uint8_t kCmdDeviceInfo = 0xFF;

// The fixed lengths of the two texts the device is sent: the boot-loader's unlock text after
// kCmdBootloader, and the text command with kCmdText. The settings accept only texts of these
// lengths, and the reports carry exactly this many bytes.
inline constexpr std::size_t kUnlockLength = 25;
inline constexpr std::size_t kTextCommandLength = 10;

}  // namespace tarnwick
