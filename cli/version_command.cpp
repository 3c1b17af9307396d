/*
 * Ties the `version` subcommand's options to a worker request that Run() passes to RunWorker.
 */
#include "cli/version_command.h"

#include "cli/device_choice.h"
#include "cli/worker_run.h"

namespace tarnwick::cli {

namespace {

class VersionCommand final : public Command {
public:
    explicit VersionCommand(CLI::App* subcommand) : Command(subcommand) {
        // With this kind RunWorker takes no backup folder lock, so a query is not refused in a
        // folder whose lock a running upgrade holds.
        request_.kind = WorkerKind::VersionQuery;
        AddDeviceOptions(*subcommand, request_.device);
        AddRunOptions(*subcommand, request_.run);
        AddDeviceChoice(*subcommand, request_.deviceLocation);
    }

    int Run() override { return RunWorker(request_); }

private:
    WorkerRequest request_;
};

}  // namespace

std::unique_ptr<Command> MakeVersionCommand(CLI::App& app) {
    CLI::App* subcommand =
        app.add_subcommand("version", "Read and show the device's firmware version and type");
    return std::make_unique<VersionCommand>(subcommand);
}

}  // namespace tarnwick::cli
