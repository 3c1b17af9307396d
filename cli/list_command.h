#pragma once

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "device/hid_platform.h"

namespace tarnwick::cli {

struct ListedDevice {
    std::string path;
    bool bootloader = false;  // else the application firmware runs
};

struct DeviceListing {
    std::vector<ListedDevice> devices;
    int unopened = 0;  // interfaces that could not be opened (on Linux: usually permissions)
};

// The Velmora devices present, in enumeration order: vendor and product id, the manufacturer
// setting and one of the two product strings, compared as the device search compares them.
DeviceListing ListVelmoraDevices(HidPlatform& platform, const std::string& manufacturer);

// `tarnwick-cli list`.
std::unique_ptr<Command> MakeListCommand(CLI::App& app);

}  // namespace tarnwick::cli
