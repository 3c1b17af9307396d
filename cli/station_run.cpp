#include "cli/station_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/interrupt_guard.h"
#include "cli/interrupts.h"
#include "cli/list_command.h"
#include "cli/run_support.h"
#include "cli/terminal.h"
#include "device/hid_discovery.h"
#include "device/utf8_path.h"
#include "log/terminal_text.h"
#include "log/writers.h"
#include "session/session.h"
#include "session/session_inhibitor.h"
#include "update/backup_folder_lock.h"
#include "update/station.h"

namespace tarnwick::cli {

namespace {

// The devices' folders are made in the current directory.
constexpr char kWorkFolder[] = ".";
constexpr char kHolder[] = "tarnwick-cli upgrade --all";

// How often the wait for devices looks at the bus.
constexpr std::chrono::milliseconds kWaitPoll{250};

std::string Shown(const std::string& location) {
    return location.empty() ? std::string(kUnknownLocation) : location;
}

// One device's lines on stdout. Text and ANSI: each whole line behind "[location] ", a line
// being kept back until its end has come, so that the devices' lines never get mixed within a
// line. JSON lines: every object with the device in front.
class DeviceLines {
public:
    DeviceLines(Console& console, const std::string& location)
        : console_(console),
          location_(location),
          prefix_("[" + TerminalSafe(Shown(location)) + "] ") {}

    void Show(const LogOp& op) {
        if (console_.Format() == OutputFormat::JsonLines) {
            console_.Out(ToJsonLine(op, location_) + "\n");
            return;
        }
        const auto* append = std::get_if<AppendOp>(&op);
        if (append == nullptr) {
            return;
        }
        std::scoped_lock lock(mutex_);
        pending_ += console_.Format() == OutputFormat::Ansi ? ToAnsi(append->entry)
                                                            : ToPlainText(append->entry);
        std::string out;
        for (std::size_t end = pending_.find('\n'); end != std::string::npos;
             end = pending_.find('\n')) {
            out += prefix_ + pending_.substr(0, end + 1);
            pending_.erase(0, end + 1);
        }
        console_.Out(std::move(out));
    }

    // The line not yet ended, ended: the run is over or stopped.
    void Flush() {
        std::scoped_lock lock(mutex_);
        if (!pending_.empty()) {
            console_.Out(prefix_ + pending_ + "\n");
            pending_.clear();
        }
    }

    // After the device's lines: its verdict.
    void Verdict(int status, const std::string& why) {
        Flush();
        if (console_.Format() == OutputFormat::JsonLines) {
            console_.Out(JsonEndLine(status, location_) + "\n");
        } else {
            console_.Out(prefix_ + (status == kExitSucceeded ? "passed" : "failed: " + why) + "\n");
        }
    }

private:
    Console& console_;
    const std::string location_;
    const std::string prefix_;
    std::mutex mutex_;
    std::string pending_;
};

// Whether any device is at risk, for the interrupt guard and the system: one at risk is enough
// to hold off an interrupt and sleep. Each change goes through the guard, so that a stop judged
// safe holds back the worker about to make its device at risk.
class StationRisk {
public:
    StationRisk(std::size_t devices, InterruptGuard& guard, session::RiskInhibition& inhibition)
        : atRisk_(devices), guard_(guard), inhibition_(inhibition) {}

    void Set(std::size_t device, bool atRisk) {
        atRisk_[device] = atRisk;
        std::scoped_lock lock(mutex_);
        const bool any = std::any_of(atRisk_.begin(), atRisk_.end(),
                                     [](const std::atomic<bool>& flag) { return flag.load(); });
        guard_.SetDeviceAtRisk(any);
        inhibition_.SetDeviceAtRisk(any);
    }

    // Read while the guard holds every worker back: takes no lock a worker may hold.
    bool AtRisk(std::size_t device) const { return atRisk_[device]; }

private:
    std::deque<std::atomic<bool>> atRisk_;
    std::mutex mutex_;
    InterruptGuard& guard_;
    session::RiskInhibition& inhibition_;
};

std::string WhyFailed(const Station::Outcome& outcome) {
    if (!outcome.refusal.empty()) {
        return outcome.refusal;
    }
    switch (outcome.end.value_or(RunEnd::EndedEarly)) {
    case RunEnd::Succeeded:
        return "the log file could not be written";
    case RunEnd::EndedEarly:
        return "the run ended early";
    case RunEnd::Failed:
        return "the update failed";
    case RunEnd::SettingsNotApplied:
        return "updated, but the device settings were not all applied";
    case RunEnd::NoBackupToRestore:
        return "updated, but its configuration was not written back";
    }
    return "the update failed";
}

// Locations sorted, each once; a device whose location is unknown is one of its own each time.
std::vector<std::string> PresentDevices(HidPlatform& platform, const std::string& manufacturer) {
    std::vector<std::string> locations =
        ListVelmoraDevices(platform, manufacturer).DeviceLocations();
    std::sort(locations.begin(), locations.end());
    return locations;
}

std::string Joined(const std::vector<std::string>& locations) {
    std::string named;
    for (const std::string& location : locations) {
        named += (named.empty() ? "" : ", ") + Shown(location);
    }
    return named;
}

// Waits until at least `wanted` devices are present, telling each new count on stderr; an
// interrupt meanwhile ends the process (nothing has been touched yet).
std::vector<std::string> WaitForDevices(HidPlatform& platform, Clock& clock,
                                        const std::string& manufacturer, int wanted,
                                        Console& console, InterruptSource* interrupts,
                                        const std::function<void(const std::string&)>& tell) {
    std::mutex mutex;
    std::optional<std::vector<std::string>> found;
    std::atomic<bool> given_up{false};
    const auto look = [&] {
        std::size_t told = static_cast<std::size_t>(-1);
        while (!given_up) {
            std::vector<std::string> present = PresentDevices(platform, manufacturer);
            if (present.size() >= static_cast<std::size_t>(wanted)) {
                std::scoped_lock lock(mutex);
                found = std::move(present);
                break;
            }
            if (present.size() != told) {
                told = present.size();
                tell("waiting for " + std::to_string(wanted) + " Velmora devices; " +
                     std::to_string(told) + " present" +
                     (present.empty() ? std::string() : " (" + Joined(present) + ")"));
            }
            clock.SleepFor(kWaitPoll);
        }
        if (interrupts != nullptr) {
            interrupts->Wake();
        }
    };
    if (interrupts == nullptr) {
        look();
        return *found;
    }
    std::thread looker(look);
    for (;;) {
        if (interrupts->Wait() != InterruptSource::Event::Woken) {
            given_up = true;
            tell(kInterrupted);
            EndProcess(console, kExitInterrupted);
        }
        std::scoped_lock lock(mutex);
        if (found) {
            break;
        }
    }
    looker.join();
    return *found;
}

int RunStationWithConsole(const WorkerRequest& request, Inputs& inputs, Console& console,
                          InterruptSource* interrupts) {
    const auto tell = [&console](const std::string& message) {
        console.Diagnostic(ProgramErrorLine(message));
    };
    session::Session& session = *inputs.session;
    if (!StartSession(session, console)) {
        return kExitFailed;
    }
    HidPlatform& platform = session.Platform();
    Clock& clock = session.GetClock();
    const std::string& manufacturer = session.Settings().manufacturer;

    std::vector<std::string> locations =
        request.wait ? WaitForDevices(platform, clock, manufacturer, *request.wait, console,
                                      interrupts, tell)
                     : PresentDevices(platform, manufacturer);
    if (locations.empty()) {
        tell(kNoDevice);
        return kExitFailed;
    }

    // Every device's log file is checked before any device is touched, as a single run's is.
    std::vector<std::optional<LogFile>> logFiles(locations.size());
    if (request.run.logFile) {
        for (std::size_t i = 0; i < locations.size(); ++i) {
            const std::string folder = StationFolderName(locations[i]);
            if (folder.empty()) {
                continue;  // never updated: see Station
            }
            std::optional<LogFile> log =
                OpenLogFile(StationLogName(*request.run.logFile, locations[i]),
                            {kWorkFolder, PathFromUtf8(kWorkFolder) / PathFromUtf8(folder)});
            if (!log) {
                return kExitUsageError;
            }
            logFiles[i].emplace(std::move(*log));
        }
    }

    InterruptGuard guard;
    const std::unique_ptr<session::SessionInhibitor> inhibitor =
        session::MakeSystemInhibitor("tarnwick-cli");
    session::RiskInhibition inhibition(*inhibitor, tell);
    StationRisk risk(locations.size(), guard, inhibition);

    std::vector<std::unique_ptr<DeviceLines>> lines;
    std::vector<std::unique_ptr<CliHost>> hosts;
    Station station(
        {platform, session.Settings(), clock, session.Firmware(), kWorkFolder, kHolder});
    for (std::size_t i = 0; i < locations.size(); ++i) {
        DeviceLines& shown =
            *lines.emplace_back(std::make_unique<DeviceLines>(console, locations[i]));
        hosts.push_back(
            std::make_unique<CliHost>([&shown](const LogOp& op) { shown.Show(op); }, nullptr,
                                      [&risk, i](bool atRisk) { risk.Set(i, atRisk); }));
        station.Add(locations[i], *hosts.back());
    }

    // Stops every worker where it is, with each log so far; see the single run's stop.
    const auto stop = [&](const std::string& message) {
        for (const std::unique_ptr<CliHost>& host : hosts) {
            host->Close();
        }
        station.StopTraffic();
        for (const std::unique_ptr<DeviceLines>& shown : lines) {
            shown->Flush();
        }
        tell(message);
        for (std::size_t i = 0; i < locations.size(); ++i) {
            WriteLogFile(logFiles[i], hosts[i]->Document(), tell);
        }
        EndProcess(console, kExitInterrupted);
    };
    const auto stoppedAtRisk = [&] {
        std::vector<std::string> atRisk;
        for (std::size_t i = 0; i < locations.size(); ++i) {
            if (risk.AtRisk(i)) {
                atRisk.push_back(locations[i]);
            }
        }
        return "stopped; the devices at " + Joined(atRisk) +
               " may be left without firmware or configuration. For each, run `tarnwick-cli "
               "recover --device LOCATION` from its folder here, named after its location (or "
               "`tarnwick-cli upgrade --device LOCATION` there if `tarnwick-cli list` shows it "
               "in application mode): both write back the configuration saved in its "
               "membuff.bin.";
    };

    std::atomic<std::size_t> running{locations.size()};
    station.Start([&](std::size_t) {
        if (--running == 0 && interrupts != nullptr) {
            interrupts->Wake();
        }
    });
    ActOnInterrupts(interrupts, guard, tell, stop, stoppedAtRisk);
    station.Join();

    int passed = 0;
    for (std::size_t i = 0; i < locations.size(); ++i) {
        const Station::Outcome& outcome = station.OutcomeOf(i);
        if (!outcome.refusal.empty()) {
            tell("[" + Shown(locations[i]) + "] " + outcome.refusal);
        }
        const bool logWritten = WriteLogFile(logFiles[i], hosts[i]->Document(), tell);
        const int status = outcome.end ? ExitStatusFor(*outcome.end) : kExitFailed;
        const bool ok = status == kExitSucceeded && logWritten;
        passed += ok ? 1 : 0;
        lines[i]->Verdict(ok ? kExitSucceeded : kExitFailed, WhyFailed(outcome));
    }
    const int failed = static_cast<int>(locations.size()) - passed;
    const int status = failed == 0 ? kExitSucceeded : kExitFailed;
    console.Close(console.Format() == OutputFormat::JsonLines
                      ? JsonStationEndLine(status, passed, failed) + "\n"
                      : std::to_string(passed) + " passed, " + std::to_string(failed) +
                            " failed\n");
    return status;
}

}  // namespace

std::string StationLogName(const std::string& path, const std::string& location) {
    const std::size_t nameStart =
        path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1;
    const std::size_t dot = path.rfind('.');
    const std::string tag = "-" + StationFolderName(location);
    if (dot == std::string::npos || dot <= nameStart) {
        return path + tag;
    }
    return path.substr(0, dot) + tag + path.substr(dot);
}

int RunStation(const WorkerRequest& request) {
    std::optional<Inputs> inputs = CheckInputs(request.device, request.firmwareFile);
    if (!inputs) {
        return kExitUsageError;
    }
    // The current directory is the backup folder of a single run, which could drive one of the
    // station's devices: the station holds that folder's lock too, from before it looks for any
    // device to its end, and a single run there holds the station off.
    BackupFolderLock::Result workFolder = BackupFolderLock::Take(kWorkFolder, kHolder);
    if (!workFolder.lock) {
        PrintProgramError(workFolder.error);
        return kExitFailed;
    }

    // Before any thread starts, so that the workers' device reads and pauses are never cut short.
    const std::unique_ptr<InterruptSource> interrupts = CatchInterrupts();

    const OutputFormat format =
        ChooseOutputFormat(request.run.format, StdoutIsTerminal(), std::getenv("NO_COLOR"));
    // No progress bar: the devices' lines say where each one is.
    Console console(format, false);
    const int status = RunStationWithConsole(request, *inputs, console, interrupts.get());
    console.End(status);  // after an early end; the station's own last line closes it otherwise
    AwaitOutput(console, interrupts.get(), [&console](const std::string& message) {
        console.Diagnostic(ProgramErrorLine(message));
    });
    return status;
}

}  // namespace tarnwick::cli
