/*
 * Turns the raw text the systems give about a USB device into a location string or a pair of ids.
 * For Linux, two sysfs values are trimmed and joined; for Windows, the first location path is cut
 * back to the device itself. Hardware ids go through one hex reader, once for each key. The
 * functions share no state, and input they cannot use gives an empty string or nullopt.
 */
#include "device/usb_location.h"

#include <cstdint>

namespace tarnwick {

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return text;
}

char16_t Upper(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

// `prefix` must be in upper case: only `text` is folded, so a lower-case letter in `prefix` never
// matches.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Upper(text[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The four hex digits after the first `key` ("VID_"), in any letter case.
std::optional<std::uint16_t> HexAfter(std::u16string_view id, std::u16string_view key) {
    for (std::size_t at = 0; at + key.size() + 4 <= id.size(); ++at) {
        if (!StartsWithNoCase(id.substr(at), key)) {
            continue;
        }
        std::uint16_t value = 0;
        for (const char16_t unit : id.substr(at + key.size(), 4)) {
            const char16_t digit = Upper(unit);
            int nibble = 0;
            if (digit >= u'0' && digit <= u'9') {
                nibble = digit - u'0';
            } else if (digit >= u'A' && digit <= u'F') {
                nibble = digit - u'A' + 10;
            } else {
                // The first key found decides: a bad digit after it ends the search, even if a
                // well-formed key follows.
                return std::nullopt;
            }
            // Each digit moves the earlier ones up four bits: "04B4" builds 0x0, 0x4, 0x4B, 0x4B4.
            value = static_cast<std::uint16_t>((value << 4) | nibble);
        }
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::string UsbPortLocation(std::string_view busnum, std::string_view devpath,
                            std::string_view sysname) {
    busnum = Trimmed(busnum);
    devpath = Trimmed(devpath);
    if (!busnum.empty() && !devpath.empty()) {
        return std::string(busnum) + "-" + std::string(devpath);
    }
    return std::string(Trimmed(sysname));
}

std::string LocationFromLocationPaths(std::u16string_view paths) {
    // Without a terminator find gives npos, and substr then takes the whole text.
    std::u16string_view first = paths.substr(0, paths.find(u'\0'));
    const std::size_t lastPart = first.rfind(u'#');
    // Only the last part is tested, so the functions of one composite device share a location.
    if (lastPart != std::u16string_view::npos &&
        StartsWithNoCase(first.substr(lastPart + 1), u"USBMI(")) {
        first = first.substr(0, lastPart);
    }
    // Location paths are ASCII ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"); anything else
    // would not be one, and must not pass for a location through a lossy conversion.
    std::string location;
    for (const char16_t unit : first) {
        if (unit < 0x20 || unit > 0x7E) {
            return {};
        }
        location.push_back(static_cast<char>(unit));
    }
    return location;
}

std::optional<HidAttributes> IdsFromHardwareId(std::u16string_view id) {
    const std::optional<std::uint16_t> vendor = HexAfter(id, u"VID_");
    const std::optional<std::uint16_t> product = HexAfter(id, u"PID_");
    if (!vendor || !product) {
        return std::nullopt;
    }
    return HidAttributes{*vendor, *product};
}

}  // namespace tarnwick
