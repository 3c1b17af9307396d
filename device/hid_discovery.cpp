/*
 * Finds devices by opening listed interfaces one at a time and comparing ids, then manufacturer,
 * then product text. FindHidDevice stops at the first full match and hands over the open handle;
 * ListVelmoraDevices walks the whole listing and keeps descriptions only, each handle closing at
 * the end of its loop step. Both cut the expected manufacturer at its first zero and narrow the
 * device's text with NarrowHidString, so they agree on what matches.
 */
#include "device/hid_discovery.h"

#include <algorithm>
#include <utility>

namespace tarnwick {

namespace {

// The expected texts are zero-terminated: whatever follows an embedded zero is not part of them.
std::string UpToFirstZero(const std::string& text) {
    // Without a zero, find() gives npos and substr() returns the whole text.
    return text.substr(0, text.find('\0'));
}

// A linear search in the list itself keeps the order in which items were first seen.
void AddOnce(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) {
        list.push_back(item);
    }
}

}  // namespace

std::string NarrowHidString(const std::u16string& wide) {
    std::string narrow;
    narrow.reserve(wide.size());
    for (const char16_t unit : wide) {
        if (unit == 0) {
            break;
        }
        // U+00E9 becomes the single byte 0xE9, not its two UTF-8 bytes, and U+2122 becomes '?'.
        narrow.push_back(unit < 256 ? static_cast<char>(static_cast<unsigned char>(unit)) : '?');
    }
    return narrow;
}

FindOutcome FindHidDevice(HidPlatform& platform, std::uint16_t vendorId,
                          const std::string& manufacturer, std::uint16_t productId,
                          const std::string& product, const std::optional<std::string>& location) {
    const std::string wantedManufacturer = UpToFirstZero(manufacturer);
    const std::string wantedProduct = UpToFirstZero(product);
    FindOutcome outcome;
    outcome.result = kNotFound;

    for (const HidInterface& listed : platform.Enumerate()) {
        // A device at another port is another device, whatever it says: never opened.
        if (location && listed.location != *location) {
            // Judged from the listing alone, so an interface listed without a location or ids
            // cannot be noted.
            if (!listed.location.empty() && listed.ids && listed.ids->vendorId == vendorId &&
                listed.ids->productId == productId) {
                AddOnce(outcome.elsewhere, listed.location);
            }
            continue;
        }
        // Scoped to one interface: a rejected interface is closed before the next one is opened.
        std::unique_ptr<HidDevice> device = platform.Open(listed.path);
        if (!device) {
            continue;
        }
        // Ids first: the strings of an unrelated interface are never read.
        const std::optional<HidAttributes> attributes = device->GetAttributes();
        if (!attributes || attributes->vendorId != vendorId || attributes->productId != productId) {
            continue;
        }
        // The last id match decides the result. If one interface has unreadable strings and a
        // later one has the ids but another manufacturer, the answer goes from kStringsUnreadable
        // back to kNotFound; in the opposite order it stays kStringsUnreadable.
        outcome.result = kNotFound;

        const std::optional<std::u16string> deviceManufacturer = device->GetManufacturerString();
        if (!deviceManufacturer) {
            outcome.result = kStringsUnreadable;
            continue;
        }
        if (NarrowHidString(*deviceManufacturer) != wantedManufacturer) {
            continue;
        }
        const std::optional<std::u16string> deviceProduct = device->GetProductString();
        if (!deviceProduct) {
            outcome.result = kStringsUnreadable;
            continue;
        }
        if (NarrowHidString(*deviceProduct) != wantedProduct) {
            continue;
        }
        outcome.result = kFound;
        // Moving the handle out keeps it open for the caller; on the other paths it closes when
        // the loop step ends.
        outcome.device = std::move(device);
        outcome.location = listed.location;
        return outcome;
    }
    return outcome;
}

std::vector<std::string> VelmoraListing::DeviceLocations() const {
    std::vector<std::string> locations;
    for (const VelmoraDevice& device : devices) {
        // Locations "1-2", "1-2", "" and "" give three entries: the first two merge, the empty
        // ones do not.
        if (device.location.empty()) {
            locations.push_back(device.location);
        } else {
            AddOnce(locations, device.location);
        }
    }
    return locations;
}

VelmoraListing ListVelmoraDevices(HidPlatform& platform, const std::string& manufacturer) {
    const std::string wantedManufacturer = UpToFirstZero(manufacturer);
    VelmoraListing listing;
    for (const HidInterface& listed : platform.Enumerate()) {
        std::unique_ptr<HidDevice> device = platform.Open(listed.path);
        if (!device) {
            // Counts unrelated interfaces as well, since the ids are read only after opening.
            ++listing.unopened;
            continue;
        }
        const std::optional<HidAttributes> ids = device->GetAttributes();
        if (!ids || ids->vendorId != kVelmoraVendorId || ids->productId != kVelmoraProductId) {
            continue;
        }
        const std::optional<std::u16string> maker = device->GetManufacturerString();
        if (!maker || NarrowHidString(*maker) != wantedManufacturer) {
            continue;
        }
        const std::optional<std::u16string> product = device->GetProductString();
        if (!product) {
            continue;
        }
        const std::string name = NarrowHidString(*product);
        if (name == kApplicationProduct || name == kBootloaderProduct) {
            // Adds one entry per interface, so a device with two matching interfaces appears twice
            // here; DeviceLocations() merges them by location.
            listing.devices.push_back({listed.path, listed.location, name == kBootloaderProduct});
        }
    }
    return listing;
}

}  // namespace tarnwick
