#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    std::string location;               // where the device found sits (kFound only)
    // A search kept to a location: the other locations where the listing showed interfaces with
    // the ids asked for, each once, in listing order. None of them was opened.
    std::vector<std::string> elsewhere;
};

// Walks the interfaces in enumeration order; the first that matches ids (before any string),
// then manufacturer, then product (byte-exact, terminator included) wins. With a location, only
// the interfaces at that location are looked at: one anywhere else is not even opened, only
// noted in `elsewhere` when the listing gives it the ids asked for.
FindOutcome FindHidDevice(HidPlatform& platform, std::uint16_t vendorId,
                          const std::string& manufacturer, std::uint16_t productId,
                          const std::string& product,
                          const std::optional<std::string>& location = std::nullopt);

// Narrows a zero-terminated UTF-16 string to 8 bits: units below 256 keep their value, every other
// unit becomes '?'. Stops at the first zero unit.
std::string NarrowHidString(const std::u16string& wide);

struct VelmoraDevice {
    std::string path;
    std::string location;
    bool bootloader = false;  // else the application firmware runs
};

struct VelmoraListing {
    std::vector<VelmoraDevice> devices;
    int unopened = 0;  // interfaces that could not be opened (on Linux: usually permissions)

    // One location per device, in enumeration order, as far as locations tell devices apart:
    // the interfaces at one location are one device, and each interface whose location the
    // system does not tell counts as a device of its own (an empty text), since nothing says it
    // is not.
    std::vector<std::string> DeviceLocations() const;
};

// Every Velmora device present, in enumeration order: vendor and product id, the manufacturer
// setting and one of the two product strings, compared as the device search compares them. Each
// interface is opened to read its strings and closed again; nothing is written to any.
VelmoraListing ListVelmoraDevices(HidPlatform& platform, const std::string& manufacturer);

}  // namespace tarnwick
