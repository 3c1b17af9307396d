#pragma once

#include <memory>

#include "device/hid_platform.h"

namespace tarnwick {

// The HID platform of real hardware on this system: hidapi (hidraw) on Linux, SetupAPI and
// hid.dll on Windows. Null when the system's HID library cannot be started.
std::unique_ptr<HidPlatform> MakeHardwarePlatform();

}  // namespace tarnwick
