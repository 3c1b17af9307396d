#pragma once

// What a single run and a station share: the inputs checked before any device is touched, the
// log document streamed to the console, the --log file, and the wait for interrupts.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/device_options.h"
#include "cli/interrupt_guard.h"
#include "cli/interrupts.h"
#include "cli/log_file.h"
#include "session/session.h"
#include "update/document_host.h"

namespace tarnwick::cli {

inline constexpr char kInterrupted[] = "interrupted; the run is stopped.";

// Everything a run needs that can be wrong before the device is touched.
struct Inputs {
    std::unique_ptr<session::Session> session;  // the settings, the firmware, the scenario
    std::optional<LogFile> logFile;
};

// The settings, the --firmware file (when given) and the scenario; nothing when one is wrong,
// told on stderr.
std::optional<Inputs> CheckInputs(const DeviceOptions& device,
                                  const std::optional<std::string>& firmwareFile);

// Opens the --log file at `path`; nothing when it cannot be written or names a configuration
// backup of one of `backupFolders` (written over, that may be the only copy of a device's
// configuration), told on stderr.
std::optional<LogFile> OpenLogFile(const std::string& path,
                                   const std::vector<std::filesystem::path>& backupFolders);

// Starts the session's device side (the hardware, or the scenario's virtual devices); its trace
// goes to the console. False when it cannot start, told on the console.
bool StartSession(session::Session& session, Console& console);

// Writes the --log file, if any; false when it could not be written (told through `tell`).
bool WriteLogFile(std::optional<LogFile>& logFile, const LogDocument& document,
                  const std::function<void(const std::string&)>& tell);

// The CLI's host: the log as a document, its operations handed to `show` as they come, and the
// device's risk to `risk` (the interrupt guard and the system, which holds off sleep and
// shutdown meanwhile).
class CliHost final : public DocumentHost {
public:
    CliHost(Listener show, ProgressListener progress, std::function<void(bool)> risk)
        : DocumentHost(std::move(show), std::move(progress)), risk_(std::move(risk)) {}

    void SetDeviceAtRisk(bool atRisk) override { risk_(atRisk); }

private:
    std::function<void(bool)> risk_;
};

// Ends the process once the last lines are out, or have had their time.
[[noreturn]] void EndProcess(Console& console, int status);

// Waits until the output is written out, acting on interrupts meanwhile: a reader that stops
// reading at the end of a run must not make it deaf to them.
void AwaitOutput(Console& console, InterruptSource* interrupts,
                 const std::function<void(const std::string&)>& tell);

// Acts on interrupts until Wake() is called (the run has ended): nothing at risk, `stop` with
// kInterrupted; at risk, the first interrupt is told and held off, a further one calls `stop`
// with what `stoppedAtRisk` says then. `stop` ends the process.
void ActOnInterrupts(InterruptSource* interrupts, InterruptGuard& guard,
                     const std::function<void(const std::string&)>& tell,
                     const std::function<void(const std::string&)>& stop,
                     const std::function<std::string()>& stoppedAtRisk);

}  // namespace tarnwick::cli
