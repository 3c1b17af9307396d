#include "cli/list_command.h"

#include <cstdio>

#include "cli/backend.h"
#include "cli/console.h"
#include "cli/device_options.h"
#include "cli/exit_status.h"
#include "cli/terminal.h"
#include "device/device_settings.h"
#include "device/hid_discovery.h"
#include "log/terminal_text.h"

namespace tarnwick::cli {

namespace {

// Why interfaces may fail to open, and what to check, as the system at hand has it.
#ifdef _WIN32
constexpr char kUnopenedHint[] =
    " (Windows keeps keyboards and mice to itself); if a device is plugged in, check that Device "
    "Manager shows it and that no other program holds it";
#else
constexpr char kUnopenedHint[] =
    "; if a device is plugged in, check the permissions of /dev/hidraw* (udev rule)";
#endif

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

        const DeviceListing listing =
            ListVelmoraDevices(backend.backend->Platform(), settings.settings->manufacturer);
        for (const ListedDevice& device : listing.devices) {
            // Both mode words are 11 characters, so the paths line up. A path is the system's
            // (or a scenario's) text: it may hold anything.
            WriteText(stdout, std::string(device.bootloader ? "boot-loader" : "application") +
                                  "  " + TerminalSafe(device.path) + "\n");
        }
        if (listing.devices.empty()) {
            WriteText(stdout, std::string(kNoDevice) + "\n");
            if (listing.unopened > 0) {
                PrintProgramError(std::to_string(listing.unopened) +
                                  " HID interface(s) could not be opened" + kUnopenedHint);
            }
        }
        std::fflush(stdout);
        return ExitStatusForList(listing.devices.size());
    }

private:
    DeviceOptions options_;
};

}  // namespace

DeviceListing ListVelmoraDevices(HidPlatform& platform, const std::string& manufacturer) {
    DeviceListing listing;
    for (const std::string& path : platform.Enumerate()) {
        std::unique_ptr<HidDevice> device = platform.Open(path);
        if (!device) {
            ++listing.unopened;
            continue;
        }
        const std::optional<HidAttributes> ids = device->GetAttributes();
        if (!ids || ids->vendorId != kVelmoraVendorId || ids->productId != kVelmoraProductId) {
            continue;
        }
        const std::optional<std::u16string> maker = device->GetManufacturerString();
        if (!maker || NarrowHidString(*maker) != manufacturer) {
            continue;
        }
        const std::optional<std::u16string> product = device->GetProductString();
        if (!product) {
            continue;
        }
        const std::string name = NarrowHidString(*product);
        if (name == kApplicationProduct) {
            listing.devices.push_back({path, false});
        } else if (name == kBootloaderProduct) {
            listing.devices.push_back({path, true});
        }
    }
    return listing;
}

std::unique_ptr<Command> MakeListCommand(CLI::App& app) {
    CLI::App* subcommand =
        app.add_subcommand("list", "List the Velmora devices present, with their mode and path");
    return std::make_unique<ListCommand>(subcommand);
}

}  // namespace tarnwick::cli
