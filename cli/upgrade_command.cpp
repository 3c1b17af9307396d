/*
 * Registers the `upgrade` subcommand and binds its options to a worker request, which Run() hands
 * to RunWorker once parsing has filled it.
 */
#include "cli/upgrade_command.h"

#include "cli/worker_run.h"

namespace tarnwick::cli {

namespace {

class UpgradeCommand final : public Command {
public:
    explicit UpgradeCommand(CLI::App* subcommand) : Command(subcommand)
    {
        request_.kind = WorkerKind::Upgrade;
        AddDeviceOptions(*subcommand, request_.device);
        AddRunOptions(*subcommand, request_.run);
        subcommand
            ->add_option("--firmware", request_.firmwareFile,
                         "Program this firmware script in place of the built-in image; it is "
                         "checked as a whole before the device is touched")
            ->type_name("FILE");
    }

    int Run() override { return RunWorker(request_); }

private:
    // The parser keeps a reference to firmwareFile in here and writes it while parsing, so this
    // object must stay at its address until then; without --firmware it stays empty and the
    // built-in image is used.
    WorkerRequest request_;
};

}  // namespace

std::unique_ptr<Command> MakeUpgradeCommand(CLI::App& app)
{
    CLI::App* subcommand = app.add_subcommand(
        "upgrade",
        "Update the device's firmware, keeping its configuration (saved to membuff.bin in the "
        "current directory and written back)");
    return std::make_unique<UpgradeCommand>(subcommand);
}

}  // namespace tarnwick::cli
