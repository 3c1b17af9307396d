#include "cli/worker_run.h"

#include <cstdio>
#include <cstdlib>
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
#include "device/usb_hardware.h"
#include "log/writers.h"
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
constexpr char kStoppedAtRisk[] =
    "stopped; the device may be left without firmware or configuration. Run `tarnwick-cli "
    "recover` from this directory to bring it back (or `tarnwick-cli upgrade` if `tarnwick-cli "
    "list` shows it in application mode): both write back the configuration saved in "
    "membuff.bin.";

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
// to the interrupt guard.
class CliHost final : public DocumentHost {
public:
    CliHost(Console& console, InterruptGuard& guard)
        : DocumentHost(
              [&console](const LogOp& op) { console.Show(op); },
              [&console](int programmed, int total) { console.Progress(programmed, total); }),
          guard_(guard) {}

    void SetDeviceAtRisk(bool atRisk) override { guard_.SetDeviceAtRisk(atRisk); }

private:
    InterruptGuard& guard_;
};

// Writes the --log file; false when it could not be written (already told on stderr).
bool WriteLogFile(std::optional<LogFile>& logFile, const LogDocument& document) {
    if (!logFile) {
        return true;
    }
    const std::string error = logFile->Write(ToRtf(document.Visible()));
    if (!error.empty()) {
        PrintProgramError(error);
        return false;
    }
    return true;
}

}  // namespace

int RunWorker(const WorkerRequest& request) {
    std::optional<Inputs> inputs = CheckInputs(request);
    if (!inputs) {
        return kExitUsageError;
    }

    // Before any thread starts, so that the worker's device reads and pauses are never cut short.
    const std::unique_ptr<InterruptSource> interrupts = CatchInterrupts();

    const OutputFormat format =
        ChooseOutputFormat(request.run.format, StdoutIsTerminal(), std::getenv("NO_COLOR"));
    Console console(format, StderrIsTerminal());

    session::Backend::Result backend = session::Backend::Create(
        BackendOptionsOf(request.device), inputs->scenario, inputs->settings,
        [&console](const std::string& line) { console.Diagnostic(line); });
    if (!backend.backend) {
        PrintProgramError(backend.error);
        return kExitFailed;
    }
    const DeviceChoice device = ChooseDevice(backend.backend->Platform(),
                                             inputs->settings.manufacturer, request.deviceLocation);
    if (!device.refusal.empty()) {
        PrintProgramError(device.refusal);
        return kExitUsageError;
    }

    InterruptGuard guard;
    RunEnd end = RunEnd::EndedEarly;
    LogDocument document;
    {
        CUSBHardWare usb(backend.backend->Platform(), inputs->settings);
        CliHost host(console, guard);
        std::recursive_mutex workerLock;
        std::optional<std::string_view> firmware = EmbeddedFirmwareScript();
        if (inputs->firmwareText) {
            firmware = *inputs->firmwareText;
        }
        WorkerContext context{usb, host, backend.backend->GetClock(), workerLock, firmware, "."};
        context.deviceLocation = device.location;

        // The upgrade's first step, the restart request, goes to whatever the connection holds:
        // hold the device as the desktop program does from its start, in either mode, so that a
        // device waiting in its boot-loader with a complete image is restarted too.
        if (request.kind == WorkerKind::Upgrade &&
            usb.OpenApplicationDevice(device.location) != 0) {
            (void)usb.OpenBootloaderDevice(device.location);
        }

        // Stops the run where it is: the worker may be anywhere, so the process ends here
        // without waiting for it; the log so far is kept.
        const auto stop = [&](const std::string& message) {
            console.Diagnostic("tarnwick-cli: " + message);
            document = host.Document();
            WriteLogFile(inputs->logFile, document);
            console.End(kExitInterrupted);
            std::fflush(nullptr);
            std::_Exit(kExitInterrupted);
        };

        std::thread worker([&] {
            end = RunKind(request.kind, context);
            if (interrupts) {
                interrupts->Wake();
            }
        });
        while (interrupts && interrupts->Wait() == InterruptSource::Event::Interrupt) {
            guard.OnInterrupt([&](InterruptGuard::Verdict verdict) {
                switch (verdict) {
                case InterruptGuard::Verdict::Stop:
                    stop(kInterrupted);
                    break;
                case InterruptGuard::Verdict::HoldOff:
                    console.Diagnostic(std::string("tarnwick-cli: ") + kHeldOff);
                    break;
                case InterruptGuard::Verdict::StopAtRisk:
                    stop(kStoppedAtRisk);
                    break;
                }
            });
        }
        worker.join();
        document = host.Document();
    }
    console.Progress(0, 0);

    int status = ExitStatusFor(end);
    // A query that finds the device in neither mode writes no line at all; say why it failed.
    if (end != RunEnd::Succeeded && document.Visible().empty()) {
        PrintProgramError(request.deviceLocation ? NoDeviceAt(*request.deviceLocation) : kNoDevice);
    }
    // The operator asked for the log: a run whose log is lost is not a clean success.
    if (!WriteLogFile(inputs->logFile, document) && status == kExitSucceeded) {
        status = kExitFailed;
    }
    console.End(status);
    return status;
}

}  // namespace tarnwick::cli
