#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/hid_platform.h"

namespace tarnwick {

inline constexpr std::uint16_t kVelmoraVendorId = 0x04B4;
inline constexpr std::uint16_t kVelmoraProductId = 0xE006;
inline constexpr char kApplicationProduct[] = "VelmoraV4";
inline constexpr char kBootloaderProduct[] = "VelmoraBootloader";

// Result of a search: 0 found, 2 the last id match could not tell its strings, 3 anything else.
enum FindResult : int {
    kFound = 0,
    kStringsUnreadable = 2,
    kNotFound = 3,
};

struct FindOutcome {
    FindResult result = kNotFound;
    std::unique_ptr<HidDevice> device;  // set for kFound only; the caller owns it
};

// Walks the interfaces in enumeration order; the first that matches ids (before any string),
// then manufacturer, then product (byte-exact, terminator included) wins.
FindOutcome FindHidDevice(HidPlatform& platform, std::uint16_t vendorId,
                          const std::string& manufacturer, std::uint16_t productId,
                          const std::string& product);

// Narrows a zero-terminated UTF-16 string to 8 bits: units below 256 keep their value, every other
// unit becomes '?'. Stops at the first zero unit.
std::string NarrowHidString(const std::u16string& wide);

}  // namespace tarnwick
