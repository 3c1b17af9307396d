#pragma once

// How the systems tell where a USB device is plugged in, turned into the location text that
// identifies a device across its re-enumerations (HidInterface::location). Pure text work, so
// that both systems' rules are tested everywhere; the system calls are in the backend files.

#include <optional>
#include <string>
#include <string_view>

#include "device/hid_platform.h"

namespace tarnwick {

// Linux: "<bus>-<port chain>" from the USB device's sysfs attributes busnum and devpath ("1" and
// "2.3" give "1-2.3"), else its sysfs name, which the kernel builds the same way; empty when
// neither tells. Attribute values may end in a line feed.
std::string UsbPortLocation(std::string_view busnum, std::string_view devpath,
                            std::string_view sysname);

// Windows: the location of a USB device from the location paths of the device node the HID
// interface hangs off, as the configuration manager hands them out (a list of zero-terminated
// texts, the list ending with an empty one): the first path. The node of one function of a
// composite device ("...#USB(3)#USBMI(0)") stands for the device around it, whose path is that
// one without its last part. Empty when there is none.
std::string LocationFromLocationPaths(std::u16string_view paths);

// Vendor and product id from a hardware id such as "HID\VID_04B4&PID_E006&REV_0100" (any
// letter case); nothing when it carries no four-digit hex VID_ and PID_.
std::optional<HidAttributes> IdsFromHardwareId(std::u16string_view id);

}  // namespace tarnwick
