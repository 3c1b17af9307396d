#include "cli/programming_commands.h"

#include "cli/device_choice.h"
#include "cli/worker_run.h"

namespace tarnwick::cli {

namespace {

// The two subcommands that program the device: the same options, another worker.
class ProgrammingCommand final : public Command {
public:
    ProgrammingCommand(CLI::App* subcommand, WorkerKind kind) : Command(subcommand) {
        request_.kind = kind;
        AddDeviceOptions(*subcommand, request_.device);
        AddRunOptions(*subcommand, request_.run);
        AddDeviceChoice(*subcommand, request_.deviceLocation);
        subcommand
            ->add_option("--firmware", request_.firmwareFile,
                         "Program this firmware script in place of the built-in image; it is "
                         "checked as a whole before the device is touched")
            ->type_name("FILE");
    }

    int Run() override { return RunWorker(request_); }

private:
    WorkerRequest request_;
};

}  // namespace

std::unique_ptr<Command> MakeUpgradeCommand(CLI::App& app) {
    CLI::App* subcommand = app.add_subcommand(
        "upgrade",
        "Update the device's firmware, keeping its configuration (saved to membuff.bin in the "
        "current directory and written back)");
    return std::make_unique<ProgrammingCommand>(subcommand, WorkerKind::Upgrade);
}

std::unique_ptr<Command> MakeRecoverCommand(CLI::App& app) {
    CLI::App* subcommand = app.add_subcommand(
        "recover",
        "Program a device left in its boot-loader by an interrupted upgrade, then write back the "
        "configuration saved in membuff.bin in the current directory");
    return std::make_unique<ProgrammingCommand>(subcommand, WorkerKind::Recovery);
}

}  // namespace tarnwick::cli
