#include "cli/list_command.h"

#include <cstdio>

#include "cli/backend.h"
#include "cli/console.h"
#include "cli/device_options.h"
#include "cli/exit_status.h"
#include "device/device_settings.h"
#include "device/hid_discovery.h"

namespace tarnwick::cli {

namespace {

class ListCommand final : public Command {
public:
    explicit ListCommand(CLI::App* subcommand) : Command(subcommand) {
        AddDeviceOptions(*subcommand, options_);
    }

    int Run() override {
        SettingsResult settings = LoadDeviceSettings(options_.settingsFile, ProcessEnvironment());
        if (!settings.settings) {
            PrintProgramError(settings.error);
            return kExitUsageError;
        }
        const session::BackendOptions backendOptions = BackendOptionsOf(options_);
        session::ScenarioChoice scenario = session::ChooseScenario(backendOptions);
        if (!scenario.error.empty()) {
            PrintProgramError(scenario.error);
            return kExitUsageError;
        }
        Console console(OutputFormat::Text, false);
        session::Backend::Result backend = session::Backend::Create(
            backendOptions, scenario.scenario, *settings.settings,
            [&console](const std::string& line) { console.Diagnostic(line); });
        if (!backend.backend) {
            PrintProgramError(backend.error);
            return kExitFailed;
        }

        const VelmoraListing listing =
            ListVelmoraDevices(backend.backend->Platform(), settings.settings->manufacturer);
        for (const VelmoraDevice& device : listing.devices) {
            // Both mode words are 11 characters, so the locations line up. The location is what
            // --device takes; the path changes with every plug.
            std::printf("%s  %s  %s\n", device.bootloader ? "boot-loader" : "application",
                        device.location.empty() ? kUnknownLocation : device.location.c_str(),
                        device.path.c_str());
        }
        if (listing.devices.empty()) {
            std::printf("%s\n", kNoDevice);
            if (listing.unopened > 0) {
                PrintProgramError(std::to_string(listing.unopened) +
                                  " HID interface(s) could not be opened; if a device is "
                                  "plugged in, check the permissions of /dev/hidraw* (udev rule)");
            }
        }
        std::fflush(stdout);
        return ExitStatusForList(listing.devices.size());
    }

private:
    DeviceOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeListCommand(CLI::App& app) {
    CLI::App* subcommand = app.add_subcommand(
        "list", "List the Velmora devices present, with their mode, location (USB port) and path");
    return std::make_unique<ListCommand>(subcommand);
}

}  // namespace tarnwick::cli
