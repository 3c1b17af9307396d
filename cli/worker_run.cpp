#include "cli/worker_run.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "cli/backend.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/firmware_file.h"
#include "cli/log_file.h"
#include "device/device_settings.h"
#include "device/usb_hardware.h"
#include "log/writers.h"
#include "update/document_host.h"
#include "update/firmware_script.h"
#include "update/recovery.h"
#include "update/workers.h"

namespace tarnwick::cli {

namespace {

constexpr char kNoDevice[] = "No Velmora device found.";

// Everything a run needs that can be wrong before the device is touched.
struct Inputs {
    DeviceSettings settings;
    std::optional<std::string> firmwareText;  // from --firmware
    std::optional<sim::Scenario> scenario;
    std::optional<LogFile> logFile;
};

std::optional<Inputs> CheckInputs(const WorkerRequest& request)
{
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

    ScenarioChoice scenario = ChooseScenario(request.device);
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

RunEnd RunKind(WorkerKind kind, WorkerContext& context)
{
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

}  // namespace

int RunWorker(const WorkerRequest& request)
{
    std::optional<Inputs> inputs = CheckInputs(request);
    if (!inputs) {
        return kExitUsageError;
    }

    const OutputFormat format = ChooseOutputFormat(
        request.run.format, ::isatty(STDOUT_FILENO) != 0, std::getenv("NO_COLOR"));
    Console console(format, ::isatty(STDERR_FILENO) != 0);

    Backend::Result backend =
        Backend::Create(request.device, inputs->scenario, inputs->settings,
                        [&console](const std::string& line) { console.Diagnostic(line); });
    if (!backend.backend) {
        PrintProgramError(backend.error);
        return kExitFailed;
    }

    RunEnd end = RunEnd::EndedEarly;
    LogDocument document;
    {
        CUSBHardWare usb(backend.backend->Platform(), inputs->settings);
        DocumentHost host([&console](const LogOp& op) { console.Show(op); },
                          [&console](int programmed, int total) {
                              console.Progress(programmed, total);
                          });
        std::recursive_mutex workerLock;
        std::optional<std::string_view> firmware = EmbeddedFirmwareScript();
        if (inputs->firmwareText) {
            firmware = *inputs->firmwareText;
        }
        WorkerContext context{usb, host, backend.backend->GetClock(), workerLock, firmware, "."};

        // The upgrade's first step, the restart request, goes to whatever the connection holds:
        // hold the device as the desktop program does from its start, in either mode, so that a
        // device waiting in its boot-loader with a complete image is restarted too.
        if (request.kind == WorkerKind::Upgrade && usb.OpenApplicationDevice() != 0) {
            (void)usb.OpenBootloaderDevice();
        }
        end = RunKind(request.kind, context);
        document = host.Document();
    }
    console.Progress(0, 0);

    int status = ExitStatusFor(end);
    // A query that finds the device in neither mode writes no line at all; say why it failed.
    if (end != RunEnd::Succeeded && document.Visible().empty()) {
        PrintProgramError(kNoDevice);
    }
    if (inputs->logFile) {
        const std::string error = inputs->logFile->Write(ToRtf(document.Visible()));
        if (!error.empty()) {
            PrintProgramError(error);
            // The operator asked for the log: a run whose log is lost is not a clean success.
            if (status == kExitSucceeded) {
                status = kExitFailed;
            }
        }
    }
    console.End(status);
    return status;
}

}  // namespace tarnwick::cli
