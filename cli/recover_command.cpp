/*
 * Defines a `recover` subcommand that runs the recovery worker on a single device, with the
 * device, run and firmware options bound to one request that parsing fills before Run() passes it
 * on.
 */
#include "cli/recover_command.h"

#include "cli/worker_run.h"

namespace tarnwick::cli {

namespace {

class RecoverCommand final : public Command {
public:
    explicit RecoverCommand(CLI::App* subcommand) : Command(subcommand)
    {
        request_.kind = WorkerKind::Recovery;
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
    // The --firmware option writes straight into this member during parsing, so the command must
    // neither move nor go away before then.
    WorkerRequest request_;
};

}  // namespace

std::unique_ptr<Command> MakeRecoverCommand(CLI::App& app)
{
    CLI::App* subcommand = app.add_subcommand(
        "recover",
        "Program a device left in its boot-loader by an interrupted upgrade, then write back the "
        "configuration saved in membuff.bin in the current directory");
    return std::make_unique<RecoverCommand>(subcommand);
}

}  // namespace tarnwick::cli
