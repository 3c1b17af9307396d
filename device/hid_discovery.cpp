#include "device/hid_discovery.h"

#include <utility>

namespace tarnwick {

namespace {

// The expected texts are zero-terminated: whatever follows an embedded zero is not part of them.
std::string UpToFirstZero(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

}  // namespace

std::string NarrowHidString(const std::u16string& wide) {
    std::string narrow;
    narrow.reserve(wide.size());
    for (const char16_t unit : wide) {
        if (unit == 0) {
            break;
        }
        narrow.push_back(unit < 256 ? static_cast<char>(static_cast<unsigned char>(unit)) : '?');
    }
    return narrow;
}

FindOutcome FindHidDevice(HidPlatform& platform, std::uint16_t vendorId,
                          const std::string& manufacturer, std::uint16_t productId,
                          const std::string& product) {
    const std::string wantedManufacturer = UpToFirstZero(manufacturer);
    const std::string wantedProduct = UpToFirstZero(product);
    FindOutcome outcome;
    outcome.result = kNotFound;

    for (const std::string& path : platform.Enumerate()) {
        // Scoped to one interface: a rejected interface is closed before the next one is opened.
        std::unique_ptr<HidDevice> device = platform.Open(path);
        if (!device) {
            continue;
        }
        // Ids first: the strings of an unrelated interface are never read.
        const std::optional<HidAttributes> attributes = device->GetAttributes();
        if (!attributes || attributes->vendorId != vendorId || attributes->productId != productId) {
            continue;
        }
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
        outcome.device = std::move(device);
        return outcome;
    }
    return outcome;
}

}  // namespace tarnwick
