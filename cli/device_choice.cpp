/*
 * Registers --device and settles which port a run keeps to. A port given by the operator wins;
 * otherwise the devices present are listed, and none, one or several lead to an open choice, that
 * port or a refusal. Callers must look at the refusal first, since its location is empty just as
 * when no device is present.
 */
#include "cli/device_choice.h"

#include <vector>

#include "cli/list_command.h"
#include "device/hid_discovery.h"

namespace tarnwick::cli {

CLI::Option* AddDeviceChoice(CLI::App& command, std::optional<std::string>& location) {
    return command
        .add_option("--device", location,
                    "The device at this USB port location, as `list` shows it (needed when "
                    "several Velmora devices are present); the run keeps to that port")
        ->type_name("LOCATION")
        ->check([](const std::string& value) {
            // CLI11 takes a non-empty result as the error message and an empty one as acceptance.
            return value.empty() ? std::string("a location is not empty") : std::string();
        });
}

DeviceChoice ChooseDevice(HidPlatform& platform, const std::string& manufacturer,
                          const std::optional<std::string>& asked) {
    // Returned without listing devices, so a port with nothing plugged in passes here.
    if (asked) {
        return {asked, {}};
    }
    const std::vector<std::string> ports =
        ListVelmoraDevices(platform, manufacturer).DeviceLocations();
    if (ports.empty()) {
        return {};
    }
    if (ports.size() == 1) {
        return {ports.front(), {}};
    }
    std::string named;
    for (const std::string& port : ports) {
        named += (named.empty() ? "" : ", ") + (port.empty() ? kUnknownLocation : port);
    }
    return {std::nullopt, std::to_string(ports.size()) + " Velmora devices are present, at " +
                              named +
                              ": choose one with --device LOCATION (`tarnwick-cli list` shows "
                              "them), or leave one plugged in"};
}

}  // namespace tarnwick::cli
