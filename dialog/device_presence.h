#pragma once

#include <string>

#include "device/device_settings.h"
#include "device/hid_platform.h"

namespace tarnwick::dialog {

enum class PresentMode { Application, Bootloader, Absent };

struct Presence {
    PresentMode mode = PresentMode::Absent;
    std::string path;  // the Velmora interface found; empty when absent
};

// Looks for the device in application mode, then in boot-loader mode, without touching the
// connection: the handle the search opens is dropped at once. Used where the dialog must not
// take the device away from a running worker.
Presence ProbeDevice(HidPlatform& platform, const DeviceSettings& settings);

}  // namespace tarnwick::dialog
