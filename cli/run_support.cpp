#include "cli/run_support.h"

#include <chrono>
#include <cstdlib>

#include "cli/backend.h"
#include "cli/exit_status.h"
#include "device/utf8_path.h"
#include "log/writers.h"
#include "update/backup_files.h"

namespace tarnwick::cli {

namespace {

constexpr char kHeldOff[] =
    "stopping now would leave the device without firmware or configuration: the run goes on. "
    "Interrupt again to stop all the same.";
constexpr char kClosingHeldOff[] =
    "the console or the session is closing, and stopping now would leave the device without "
    "firmware or configuration: the run goes on for as long as Windows lets it. Should it be "
    "ended, run `tarnwick-cli recover` from this directory.";

// How long a stopped run gives its last lines to get out: a terminal or a reader takes them in
// far less; output that does not move in this time will not move, and must not keep the process.
constexpr std::chrono::milliseconds kLastOutputBound{300};

}  // namespace

std::optional<Inputs> CheckInputs(const DeviceOptions& device,
                                  const std::optional<std::string>& firmwareFile) {
    session::Session::Checked checked =
        session::Session::Check(SessionOptionsOf(device, firmwareFile));
    if (!checked.session) {
        PrintProgramError(checked.error);
        return std::nullopt;
    }
    return Inputs{std::move(checked.session), std::nullopt};
}

std::optional<LogFile> OpenLogFile(const std::string& path,
                                   const std::vector<std::filesystem::path>& backupFolders) {
    // Checked before the log file is opened, since writing the log ends in a rename that would
    // replace the backup. One match in any of the folders is enough to refuse the path.
    for (const std::filesystem::path& folder : backupFolders) {
        if (IsBackupFile(PathFromUtf8(path), folder)) {
            PrintProgramError(path + ": cannot write the log file: it is a configuration backup (" +
                              kBackupFileName + ", its temporary file or a kept copy)");
            return std::nullopt;
        }
    }
    LogFile::OpenResult log = LogFile::Open(path);
    if (!log.file) {
        PrintProgramError(log.error);
        return std::nullopt;
    }
    return std::move(*log.file);
}

bool StartSession(session::Session& session, Console& console) {
    const std::string error =
        session.Start([&console](const std::string& line) { console.Diagnostic(line); });
    if (!error.empty()) {
        console.Diagnostic(ProgramErrorLine(error));
        return false;
    }
    return true;
}

// True also when no log was asked for: false means only that a wanted log could not be written.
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

// Every line goes out through the console, which flushes each as it writes it: nothing is left in
// a stream's buffer, and a flush here would wait on a stream that a writer is stuck in.
void EndProcess(Console& console, int status) {
    console.End(status);
    (void)console.WaitUntilWritten(kLastOutputBound);
    // Runs no destructors or exit handlers, so a thread stuck in a write cannot hold up the end.
    // Whatever must be saved has to be saved before this call.
    std::_Exit(status);
}

void AwaitOutput(Console& console, InterruptSource* interrupts,
                 const std::function<void(const std::string&)>& tell) {
    // With no source to wait on, only the output can end the wait; the hour is just the length of
    // one round, and a time-out starts the next.
    if (interrupts == nullptr) {
        while (!console.WaitUntilWritten(std::chrono::hours(1))) {
        }
        return;
    }
    // Set before the first check of Written(): output that finishes between the check and Wait()
    // still calls Wake(). The loop checks again after each wake, so one left over from earlier
    // does no harm.
    console.OnWritten([interrupts] { interrupts->Wake(); });
    while (!console.Written()) {
        if (interrupts->Wait() != InterruptSource::Event::Woken) {
            tell(kInterrupted);
            EndProcess(console, kExitInterrupted);
        }
    }
    // The callback holds a bare pointer to the source, so it is removed before the caller may let
    // the source go.
    console.OnWritten(nullptr);
}

void ActOnInterrupts(InterruptSource* interrupts, InterruptGuard& guard,
                     const std::function<void(const std::string&)>& tell,
                     const std::function<void(const std::string&)>& stop,
                     const std::function<std::string()>& stoppedAtRisk) {
    // Runs until somebody calls Wake(), and not at all without a source. A stop does not leave the
    // loop, so later interrupts are still put to the guard while the run winds down.
    for (InterruptSource::Event event = InterruptSource::Event::Woken;
         interrupts != nullptr && (event = interrupts->Wait()) != InterruptSource::Event::Woken;) {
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
                // The text is asked for only now, so it can describe the device's state at the
                // moment of stopping.
                stop(stoppedAtRisk());
                break;
            }
        };
        if (closing) {
            guard.OnClosing(act);
        } else {
            guard.OnInterrupt(act);
        }
    }
}

}  // namespace tarnwick::cli
