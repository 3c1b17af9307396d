#pragma once

// Windows only: the location the HID backend lists with each interface, for one interface.

#include <string>

namespace tarnwick {

// Where the USB device of the HID interface at `interfacePath` (a path the backend lists) is
// plugged in: the first location path of the interface's parent device node, as the
// configuration manager tells it (see HidInterface::location). Empty when it does not tell: no
// such interface present, no parent node, no location paths (Wine 8 gives its HID devices no
// parent node and implements no device property).
std::string UsbLocationOfHidInterface(const std::string& interfacePath);

}  // namespace tarnwick
