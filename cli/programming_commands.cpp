/*
 * Defines `upgrade` and `recover` as one class that differs by the kind of worker put in its
 * request. Building the command binds the options to fields of that request, parsing fills them,
 * and Run() hands the whole request to the station run or to the single worker. Only `upgrade` is
 * given the options for several devices at once.
 */
#include "cli/programming_commands.h"

#include "cli/device_choice.h"
#include "cli/station_run.h"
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
        // The option is kept because --all must be declared incompatible with it, so it has to be
        // registered before AddStationOptions() is called.
        CLI::Option* device = AddDeviceChoice(*subcommand, request_.deviceLocation);
        if (kind == WorkerKind::Upgrade) {
            AddStationOptions(*subcommand, *device);
        }
        subcommand
            ->add_option("--firmware", request_.firmwareFile,
                         "Program this firmware script in place of the built-in image; it is "
                         "checked as a whole before the device is touched")
            ->type_name("FILE");
    }

    // `recover` has no --all option, so parsing never sets that flag for it.
    int Run() override { return request_.all ? RunStation(request_) : RunWorker(request_); }

private:
    void AddStationOptions(CLI::App& subcommand, CLI::Option& device) {
        CLI::Option* all = subcommand.add_flag(
            "--all", request_.all,
            "Upgrade every Velmora device present at once, each with its backup in a folder "
            "named after its USB port location; then a verdict per device");
        // Naming one device and asking for all of them contradict each other: giving both is a
        // parse error, and Run() never sees it.
        device.excludes(all);
        subcommand
            .add_option("--wait", request_.wait,
                        "With --all: first wait until at least N Velmora devices are present")
            ->type_name("N")
            ->check(CLI::Range(1, 1000))
            ->needs(all);
    }

    // The parser keeps references to these fields, so the object must stay where it was built
    // until parsing is done; the factories create it on the heap for its whole life.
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
