#pragma once

#include <cstdint>

#include "device/hid_platform.h"

namespace tarnwick {

// The unlock text travels in bytes 1-25 of the report written right after a boot-loader request
// (AA 55 FE). Anything that shows traffic (the --trace option, the simulator's traffic log) must
// hide it; these helpers do the masking in one place so every trace hides it the same way.

inline constexpr std::uint8_t kMaskByte = '*';
inline constexpr std::size_t kUnlockFirstByte = 1;
inline constexpr std::size_t kUnlockLastByte = 25;

// True for a report whose bytes 1-3 are AA 55 FE.
bool IsBootloaderRequest(const Report& report);

// The report with bytes 1-25 replaced by '*'.
Report MaskUnlockReport(const Report& report);

// Follows the written reports of one device and masks the one that follows a boot-loader
// request. Feed it every written report, in order; show what it returns.
class UnlockReportMasker {
public:
    Report MaskWritten(const Report& written);

private:
    bool unlockNext_ = false;
};

}  // namespace tarnwick
