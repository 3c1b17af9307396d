#include "cli/list_command.h"

#include <cstdio>

#include "cli/backend.h"
#include "cli/console.h"
#include "cli/device_options.h"
#include "cli/exit_status.h"
#include "cli/terminal.h"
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
        const session::Session::Checked checked =
            session::Session::Check(SessionOptionsOf(options_));
        if (!checked.session) {
            PrintProgramError(checked.error);
            return kExitUsageError;
        }
        session::Session& session = *checked.session;
        Console console(OutputFormat::Text, false);
        if (const std::string error =
                session.Start([&console](const std::string& line) { console.Diagnostic(line); });
            !error.empty()) {
            PrintProgramError(error);
            return kExitFailed;
        }

        const VelmoraListing listing =
            ListVelmoraDevices(session.Platform(), session.Settings().manufacturer);
        for (const VelmoraDevice& device : listing.devices) {
            // Both mode words are 11 characters, so the locations line up. The location is what
            // --device takes; the path changes with every plug. Both are the system's (or a
            // scenario's) text: they may hold anything.
            WriteText(
                stdout,
                std::string(device.bootloader ? "boot-loader" : "application") + "  " +
                    TerminalSafe(device.location.empty() ? kUnknownLocation : device.location) +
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

std::unique_ptr<Command> MakeListCommand(CLI::App& app) {
    CLI::App* subcommand = app.add_subcommand(
        "list", "List the Velmora devices present, with their mode, location (USB port) and path");
    return std::make_unique<ListCommand>(subcommand);
}

}  // namespace tarnwick::cli
