#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "device/hid_platform.h"

namespace tarnwick {

// How reports and strings cross a system's HID interface, for every backend. The device uses no
// numbered reports: every report goes out and comes in as report id 0, so a whole report is the
// id byte and 64 payload bytes.

inline constexpr std::uint8_t kReportId = 0;
inline constexpr std::size_t kPayloadSize = kReportSize - 1;

// The 65 bytes to hand to the system for one output report: the caller's bytes 1-64 after the
// report id, whatever the caller left in byte 0.
Report OutputReportBytes(const Report& report);

// An input report from the bytes a system delivers without the report id (hidraw): they become
// bytes 1 onwards; what did not arrive reads 0, what goes past 64 bytes is dropped.
Report InputReportFromPayload(std::span<const std::uint8_t> payload);

// An input report from the bytes a system delivers with the report id in front (a Windows read):
// byte 0 reads 0 whatever came there; what did not arrive reads 0.
Report InputReportFromFramed(std::span<const std::uint8_t> framed);

// What a bounded read that returns a byte count means: more than 0, a report came; 0, nothing
// came within the bound; below 0, the read failed.
ReadStatus ReadStatusFromCount(int count);

// A read's time bound for a call that takes int milliseconds: a negative bound is 0 (only what
// is waiting), a bound past what an int holds is the longest it can hold.
int WaitMilliseconds(std::chrono::milliseconds timeout);

// A zero-terminated string as a system hands it out in wchar_t (UTF-32 on Linux, UTF-16 on
// Windows), as UTF-16 code units. At most `maxUnits` input units are read, so an unterminated
// buffer ends there; a UTF-32 value that no UTF-16 can hold becomes U+FFFD.
std::u16string Utf16FromWide(const wchar_t* text, std::size_t maxUnits);

}  // namespace tarnwick
