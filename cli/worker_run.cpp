#include "cli/worker_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "cli/backend.h"
#include "cli/console.h"
#include "cli/device_choice.h"
#include "cli/exit_status.h"
#include "cli/firmware_file.h"
#include "cli/interrupt_guard.h"
#include "cli/interrupts.h"
#include "cli/log_file.h"
#include "cli/terminal.h"
#include "device/device_settings.h"
#include "device/utf8_path.h"
#include "device/usb_hardware.h"
#include "log/writers.h"
#include "session/session_inhibitor.h"
#include "update/backup_files.h"
#include "update/backup_folder_lock.h"
#include "update/document_host.h"
#include "update/firmware_script.h"
#include "update/recovery.h"
#include "update/workers.h"

namespace tarnwick::cli {

namespace {

constexpr char kInterrupted[] = "interrupted; the run is stopped.";
constexpr char kHeldOff[] =
    "stopping now would leave the device without firmware or configuration: the run goes on. "
    "Interrupt again to stop all the same.";
constexpr char kClosingHeldOff[] =
    "the console or the session is closing, and stopping now would leave the device without "
    "firmware or configuration: the run goes on for as long as Windows lets it. Should it be "
    "ended, run `tarnwick-cli recover` from this directory.";
constexpr char kStoppedAtRisk[] =
    "stopped; the device may be left without firmware or configuration. Run `tarnwick-cli "
    "recover` from this directory to bring it back (or `tarnwick-cli upgrade` if `tarnwick-cli "
    "list` shows it in application mode): both write back the configuration saved in "
    "membuff.bin.";

// The backup's folder: the current directory.
constexpr char kBackupFolder[] = ".";

// The --log file is written over whatever file it names, so it must not name a configuration
// backup: that may be the only copy of a device's configuration. Empty when it names none.
std::string LogOverBackup(const std::optional<std::string>& logFile) {
    if (!logFile || !IsBackupFile(PathFromUtf8(*logFile), kBackupFolder)) {
        return {};
    }
    return *logFile + ": cannot write the log file: it is a configuration backup (" +
           kBackupFileName + ", its temporary file or a kept copy)";
}

// Everything a run needs that can be wrong before the device is touched.
struct Inputs {
    DeviceSettings settings;
    std::optional<std::string> firmwareText;  // from --firmware
    std::optional<sim::Scenario> scenario;
    std::optional<LogFile> logFile;
};

std::optional<Inputs> CheckInputs(const WorkerRequest& request) {
    SettingsResult settings = LoadDeviceSettings(request.device.settingsFile, ProcessEnvironment());
    if (!settings.settings) {
        PrintProgramError(settings.error);
        return std::nullopt;
    }
    Inputs inputs{*settings.settings, std::nullopt, std::nullopt, std::nullopt};

    if (request.kind != WorkerKind::VersionQuery && request.firmwareFile) {
        FirmwareFile firmware = ReadFirmwareFile(*request.firmwareFile);
        if (!firmware.text) {
            PrintProgramError(firmware.error);
            return std::nullopt;
        }
        inputs.firmwareText = std::move(firmware.text);
    }

    session::ScenarioChoice scenario = session::ChooseScenario(BackendOptionsOf(request.device));
    if (!scenario.error.empty()) {
        PrintProgramError(scenario.error);
        return std::nullopt;
    }
    inputs.scenario = std::move(scenario.scenario);

    if (const std::string error = LogOverBackup(request.run.logFile); !error.empty()) {
        PrintProgramError(error);
        return std::nullopt;
    }
    // Last of the checks, so that a run refused for another reason creates no empty log file.
    if (request.run.logFile) {
        LogFile::OpenResult log = LogFile::Open(*request.run.logFile);
        if (!log.file) {
            PrintProgramError(log.error);
            return std::nullopt;
        }
        inputs.logFile.emplace(std::move(*log.file));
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

// The CLI's host: the log as a document, streamed to the console, and the device's risk handed
// to the interrupt guard and to the system, which holds off sleep and shutdown meanwhile.
class CliHost final : public DocumentHost {
public:
    CliHost(Console& console, InterruptGuard& guard, session::RiskInhibition& inhibition)
        : DocumentHost(
              [&console](const LogOp& op) { console.Show(op); },
              [&console](int programmed, int total) { console.Progress(programmed, total); }),
          guard_(guard),
          inhibition_(inhibition) {}

    void SetDeviceAtRisk(bool atRisk) override {
        guard_.SetDeviceAtRisk(atRisk);
        inhibition_.SetDeviceAtRisk(atRisk);
    }

private:
    InterruptGuard& guard_;
    session::RiskInhibition& inhibition_;
};

// How long a stopped run gives its last lines to get out: a terminal or a reader takes them in
// far less; output that does not move in this time will not move, and must not keep the process.
constexpr std::chrono::milliseconds kLastOutputBound{300};

// Writes the --log file; false when it could not be written (told through `tell`).
bool WriteLogFile(std::optional<LogFile>& logFile, const LogDocument& document,
                  const std::function<void(const std::string&)>& tell) {
    if (!logFile) {
        return true;
    }
    const std::string error = logFile->Write(ToRtf(document.Visible()));
    if (!error.empty()) {
        tell(error);
        return false;
    }
    return true;
}

// Ends the process once the last lines are out, or have had their time. Every line goes out
// through the console, which flushes each as it writes it: nothing is left in a stream's buffer,
// and a flush here would wait on a stream that a writer is stuck in.
[[noreturn]] void EndProcess(Console& console, int status) {
    console.End(status);
    (void)console.WaitUntilWritten(kLastOutputBound);
    std::_Exit(status);
}

// Waits until the output is written out, acting on interrupts meanwhile: a reader that stops
// reading at the end of a run must not make it deaf to them.
void AwaitOutput(Console& console, InterruptSource* interrupts,
                 const std::function<void(const std::string&)>& tell) {
    if (interrupts == nullptr) {
        while (!console.WaitUntilWritten(std::chrono::hours(1))) {
        }
        return;
    }
    console.OnWritten([interrupts] { interrupts->Wake(); });
    while (!console.Written()) {
        if (interrupts->Wait() != InterruptSource::Event::Woken) {
            tell(kInterrupted);
            EndProcess(console, kExitInterrupted);
        }
    }
    console.OnWritten(nullptr);
}

int RunWithConsole(const WorkerRequest& request, Inputs& inputs, Console& console,
                   InterruptSource* interrupts) {
    const auto tell = [&console](const std::string& message) {
        console.Diagnostic(ProgramErrorLine(message));
    };
    session::Backend::Result backend =
        session::Backend::Create(BackendOptionsOf(request.device), inputs.scenario, inputs.settings,
                                 [&console](const std::string& line) { console.Diagnostic(line); });
    if (!backend.backend) {
        tell(backend.error);
        return kExitFailed;
    }
    const DeviceChoice device = ChooseDevice(backend.backend->Platform(),
                                             inputs.settings.manufacturer, request.deviceLocation);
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
        CUSBHardWare usb(backend.backend->Platform(), inputs.settings);
        CliHost host(console, guard, inhibition);
        std::recursive_mutex workerLock;
        std::optional<std::string_view> firmware = EmbeddedFirmwareScript();
        if (inputs.firmwareText) {
            firmware = *inputs.firmwareText;
        }
        WorkerContext context{usb,        host,     backend.backend->GetClock(),
                              workerLock, firmware, kBackupFolder};
        context.deviceLocation = device.location;

        // The upgrade's first step, the restart request, goes to whatever the connection holds:
        // hold the device as the desktop program does from its start, in either mode, so that a
        // device waiting in its boot-loader with a complete image is restarted too.
        if (request.kind == WorkerKind::Upgrade &&
            usb.OpenApplicationDevice(device.location) != 0) {
            (void)usb.OpenBootloaderDevice(device.location);
        }

        // Stops the run where it is, with the log so far. The worker may be anywhere: the
        // process ends without waiting for it, but never in the middle of a command (the device
        // would take whatever the next program sends for the rest of it), so the traffic is
        // stopped first, once the command in flight is whole.
        const auto stop = [&](const std::string& message) {
            usb.StopTraffic();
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
        for (InterruptSource::Event event = InterruptSource::Event::Woken;
             interrupts != nullptr &&
             (event = interrupts->Wait()) != InterruptSource::Event::Woken;) {
            const bool closing = event == InterruptSource::Event::Closing;
            const auto act = [&](InterruptGuard::Verdict verdict) {
                switch (verdict) {
                case InterruptGuard::Verdict::Stop:
                    stop(kInterrupted);
                    break;
                case InterruptGuard::Verdict::HoldOff:
                    tell(closing ? kClosingHeldOff : kHeldOff);
                    break;
                case InterruptGuard::Verdict::StopAtRisk:
                    stop(kStoppedAtRisk);
                    break;
                }
            };
            if (closing) {
                guard.OnClosing(act);
            } else {
                guard.OnInterrupt(act);
            }
        }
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
    std::optional<Inputs> inputs = CheckInputs(request);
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
