#include "cli/worker_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "cli/console.h"
#include "cli/device_choice.h"
#include "cli/exit_status.h"
#include "cli/interrupt_guard.h"
#include "cli/interrupts.h"
#include "cli/log_file.h"
#include "cli/run_support.h"
#include "cli/terminal.h"
#include "device/utf8_path.h"
#include "log/writers.h"
#include "session/session_inhibitor.h"
#include "update/backup_files.h"
#include "update/backup_folder_lock.h"
#include "update/device_run.h"
#include "update/document_host.h"
#include "update/recovery.h"
#include "update/workers.h"

namespace tarnwick::cli {

namespace {

constexpr char kStoppedAtRisk[] =
    "stopped; the device may be left without firmware or configuration. Run `tarnwick-cli "
    "recover` from this directory to bring it back (or `tarnwick-cli upgrade` if `tarnwick-cli "
    "list` shows it in application mode): both write back the configuration saved in "
    "membuff.bin.";

// The backup's folder: the current directory.
constexpr char kBackupFolder[] = ".";

std::optional<Inputs> CheckRunInputs(const WorkerRequest& request) {
    std::optional<Inputs> inputs =
        CheckInputs(request.device,
                    request.kind != WorkerKind::VersionQuery ? request.firmwareFile : std::nullopt);
    // Last of the checks, so that a run refused for another reason creates no empty log file.
    if (inputs && request.run.logFile) {
        std::optional<LogFile> log = OpenLogFile(*request.run.logFile, {kBackupFolder});
        if (!log) {
            return std::nullopt;
        }
        inputs->logFile.emplace(std::move(*log));
    }
    return inputs;
}

RunEnd RunKind(WorkerKind kind, WorkerContext& context) {
    switch (kind) {
    case WorkerKind::Upgrade:
        return RunUpgrade(context);
    case WorkerKind::Recovery:
        return RunRecovery(context);
    case WorkerKind::VersionQuery:
        break;
    }
    return RunVersionQuery(context);
}

int RunWithConsole(const WorkerRequest& request, Inputs& inputs, Console& console,
                   InterruptSource* interrupts) {
    const auto tell = [&console](const std::string& message) {
        console.Diagnostic(ProgramErrorLine(message));
    };
    session::Session& session = *inputs.session;
    if (!StartSession(session, console)) {
        return kExitFailed;
    }
    const DeviceChoice device =
        ChooseDevice(session.Platform(), session.Settings().manufacturer, request.deviceLocation);
    if (!device.refusal.empty()) {
        tell(device.refusal);
        return kExitUsageError;
    }

    InterruptGuard guard;
    const std::unique_ptr<session::SessionInhibitor> inhibitor =
        session::MakeSystemInhibitor("tarnwick-cli");
    session::RiskInhibition inhibition(*inhibitor, tell);
    RunEnd end = RunEnd::EndedEarly;
    LogDocument document;
    {
        DeviceRun run(session.ForDevices(), kBackupFolder);
        CliHost host([&console](const LogOp& op) { console.Show(op); },
                     [&console](int programmed, int total) { console.Progress(programmed, total); },
                     [&guard, &inhibition](bool atRisk) {
                         guard.SetDeviceAtRisk(atRisk);
                         inhibition.SetDeviceAtRisk(atRisk);
                     });
        std::recursive_mutex workerLock;
        WorkerContext context = run.Context(host, workerLock, device.location);

        // The upgrade holds the device from the start, as the desktop program does.
        if (request.kind == WorkerKind::Upgrade) {
            run.Hold(device.location);
        }

        // Stops the run where it is, with the log so far. The worker may be anywhere: the
        // process ends without waiting for it, but never in the middle of a command (the device
        // would take whatever the next program sends for the rest of it), so the traffic is
        // stopped first, once the command in flight is whole.
        const auto stop = [&](const std::string& message) {
            host.Close();
            run.Connection().StopTraffic();
            tell(message);
            document = host.Document();
            WriteLogFile(inputs.logFile, document, tell);
            EndProcess(console, kExitInterrupted);
        };

        std::thread worker([&] {
            end = RunKind(request.kind, context);
            if (interrupts != nullptr) {
                interrupts->Wake();
            }
        });
        ActOnInterrupts(interrupts, guard, tell, stop, [] { return kStoppedAtRisk; });
        worker.join();
        document = host.Document();
    }
    console.Progress(0, 0);

    int status = ExitStatusFor(end);
    // A query that finds the device in neither mode writes no line at all; say why it failed.
    if (end != RunEnd::Succeeded && document.Visible().empty()) {
        tell(request.deviceLocation ? NoDeviceAt(*request.deviceLocation) : kNoDevice);
    }
    // The operator asked for the log: a run whose log is lost is not a clean success.
    if (!WriteLogFile(inputs.logFile, document, tell) && status == kExitSucceeded) {
        status = kExitFailed;
    }
    return status;
}

}  // namespace

int RunWorker(const WorkerRequest& request) {
    std::optional<Inputs> inputs = CheckRunInputs(request);
    if (!inputs) {
        return kExitUsageError;
    }

    // The upgrade and the recovery read and write the backup: one such run per folder, from
    // before the device is touched to the end of the process.
    std::unique_ptr<BackupFolderLock> folderLock;
    if (request.kind != WorkerKind::VersionQuery) {
        BackupFolderLock::Result locked = BackupFolderLock::Take(
            kBackupFolder,
            request.kind == WorkerKind::Upgrade ? "tarnwick-cli upgrade" : "tarnwick-cli recover");
        if (!locked.lock) {
            PrintProgramError(locked.error);
            return kExitFailed;
        }
        folderLock = std::move(locked.lock);
    }

    // Before any thread starts, so that the worker's device reads and pauses are never cut short.
    const std::unique_ptr<InterruptSource> interrupts = CatchInterrupts();

    const OutputFormat format =
        ChooseOutputFormat(request.run.format, StdoutIsTerminal(), std::getenv("NO_COLOR"));
    Console console(format, StderrIsTerminal());
    const int status = RunWithConsole(request, *inputs, console, interrupts.get());
    console.End(status);
    AwaitOutput(console, interrupts.get(), [&console](const std::string& message) {
        console.Diagnostic(ProgramErrorLine(message));
    });
    return status;
}

}  // namespace tarnwick::cli
