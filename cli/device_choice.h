#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "device/hid_platform.h"

namespace tarnwick::cli {

// --device LOCATION: the USB port of the device a run is for, as `list` shows it.
CLI::Option* AddDeviceChoice(CLI::App& command, std::optional<std::string>& location);

struct DeviceChoice {
    // The port the run keeps to; nothing: the port of the first device the run opens.
    std::optional<std::string> location;
    // Set when the run must not start: several devices and no --device. One line.
    std::string refusal;
};

// Which device a run is for: the one at --device when it was given; else the only Velmora device
// present; with none present, whichever the run opens first (it may be plugged in while the run
// waits). With several and no --device there is no telling which one the operator meant: the
// run is refused, before any device is sent anything, and the refusal names their ports. Devices
// whose system tells no port cannot be told apart, so two of them count as several.
DeviceChoice ChooseDevice(HidPlatform& platform, const std::string& manufacturer,
                          const std::optional<std::string>& asked);

}  // namespace tarnwick::cli
