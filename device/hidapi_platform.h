#pragma once

#include <memory>

#include "device/hid_platform.h"

namespace tarnwick {

// The HID platform of real hardware, over hidapi (hidraw on Linux). The object owns the library:
// it initialises hidapi when made and releases it when destroyed, so it must outlive every
// device it opened. Enumerate and Open may be called from several threads.
std::unique_ptr<HidPlatform> MakeHidapiPlatform();

}  // namespace tarnwick
