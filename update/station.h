#pragma once

// A station: every Velmora device present upgraded at once, each by a worker of its own on a
// thread of its own, with a connection of its own kept to the device's USB port, and a backup
// folder of its own named after that port. One device's failure, or its absence, never stops
// the others: nothing is shared between the workers but the bus and the clock.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/clock.h"
#include "device/device_settings.h"
#include "device/hid_platform.h"
#include "update/backup_folder_lock.h"
#include "update/device_run.h"
#include "update/worker_host.h"
#include "update/workers.h"

namespace tarnwick {

// The name of a device's backup folder (and the part of its log file's name) for its USB port
// location. A location from the system is letters, digits and ". - _ # ( )"; anything else, which
// could climb out of the working folder or name something else, becomes "_", and a name of dots
// alone gets a "_" in front. Empty for a device whose location is unknown.
std::string StationFolderName(std::string_view location);

class Station {
public:
    struct Setup {
        HidPlatform& platform;
        DeviceSettings settings;
        Clock& clock;
        std::optional<std::string_view> firmware;
        // The folder the devices' backup folders are made in.
        std::filesystem::path workFolder;
        // Names the station in each folder's lock, for a second run to see.
        std::string holder;
    };

    // How a device's worker ended.
    struct Outcome {
        // Nothing when the worker never ran (see refusal).
        std::optional<RunEnd> end;
        // Why the device was not updated before anything was sent to it: its folder cannot be
        // made or locked, its location is unknown. One line.
        std::string refusal;
        bool Passed() const { return end == RunEnd::Succeeded; }
    };

    explicit Station(Setup setup);
    // Waits for the workers still running.
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Adds the device at `location`, whose log goes to `host` (which outlives the station).
    // Before Start only.
    void Add(const std::string& location, WorkerHost& host);

    // Starts every worker; `ended` runs on a worker's thread as it ends, with its index.
    void Start(std::function<void(std::size_t)> ended = nullptr);
    // Waits until every worker has ended.
    void Join();

    // Stops the traffic of every device once its command in flight is whole, and lets no further
    // command start: what a process does before it ends in the middle of the workers' runs.
    void StopTraffic();

    std::size_t Size() const { return devices_.size(); }
    const std::string& Location(std::size_t index) const { return devices_[index]->location; }
    std::filesystem::path Folder(std::size_t index) const;
    // After Join, or after `ended` was called for the device.
    const Outcome& OutcomeOf(std::size_t index) const { return devices_[index]->outcome; }

private:
    struct Device {
        Device(const DeviceRun::Shared& shared, std::filesystem::path folder, std::string at,
               WorkerHost& log)
            : location(std::move(at)), host(log), run(shared, std::move(folder)) {}
        std::string location;
        WorkerHost& host;
        DeviceRun run;
        std::recursive_mutex workerLock;
        std::unique_ptr<BackupFolderLock> folderLock;
        Outcome outcome;
        std::thread thread;
    };

    // The worker of the device at `index`.
    void Work(Device& device, std::size_t index);
    // Makes the device's folder and takes its lock; empty when done, else why not.
    std::string PrepareFolder(Device& device);

    Setup setup_;
    std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace tarnwick
