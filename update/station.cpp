#include "update/station.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "device/utf8_path.h"

namespace tarnwick {

namespace {

bool KeptInFolderName(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == '#' || c == '(' || c == ')';
}

}  // namespace

std::string StationFolderName(std::string_view location) {
    std::string name;
    for (const char c : location) {
        name += KeptInFolderName(c) ? c : '_';
    }
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; })) {
        name.insert(name.begin(), '_');
    }
    return name;
}

Station::Station(Setup setup) : setup_(std::move(setup)) {}

Station::~Station() {
    Join();
}

void Station::Add(const std::string& location, WorkerHost& host) {
    devices_.push_back(std::make_unique<Device>(
        DeviceRun::Shared{setup_.platform, setup_.settings, setup_.clock, setup_.firmware},
        setup_.workFolder / PathFromUtf8(StationFolderName(location)), location, host));
}

std::filesystem::path Station::Folder(std::size_t index) const {
    return setup_.workFolder / PathFromUtf8(StationFolderName(devices_[index]->location));
}

void Station::Start(std::function<void(std::size_t)> ended) {
    // Every worker is counted before the first starts, so that none lives through its pauses
    // alone while the others are still on their way.
    setup_.clock.OpenGroup(static_cast<int>(devices_.size()));
    for (std::size_t index = 0; index < devices_.size(); ++index) {
        Device& device = *devices_[index];
        try {
            device.thread = std::thread([this, &device, index, ended] {
                Work(device, index);
                if (ended) {
                    ended(index);
                }
            });
        } catch (const std::system_error&) {
            // No thread for it: the others must not wait for it on the clock.
            setup_.clock.DisbandGroup();
            device.outcome.refusal = "no thread could be started for this device's worker";
            if (ended) {
                ended(index);
            }
        }
    }
}

void Station::Join() {
    for (const std::unique_ptr<Device>& device : devices_) {
        if (device->thread.joinable()) {
            device->thread.join();
        }
    }
}

void Station::StopTraffic() {
    // A worker held elsewhere (at its closed connection, or behind the operator's interrupt)
    // sleeps no more: the others' pauses must move time on by themselves, or their commands in
    // flight would never end.
    setup_.clock.DisbandGroup();
    for (const std::unique_ptr<Device>& device : devices_) {
        device->run.Connection().StopTraffic();
    }
}

std::string Station::PrepareFolder(Device& device) {
    if (StationFolderName(device.location).empty()) {
        return "the system tells no USB port for this device, so it cannot be told from the "
               "others: update it alone with `tarnwick-cli upgrade`";
    }
    const std::filesystem::path folder =
        setup_.workFolder / PathFromUtf8(StationFolderName(device.location));
    // Only a folder of its own: a link or a file at the name may lead anywhere.
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    const std::filesystem::file_status status = std::filesystem::symlink_status(folder, error);
    if (error || status.type() != std::filesystem::file_type::directory) {
        return Utf8FromPath(folder) + ": cannot be the device's backup folder (" +
               (error ? std::string("it cannot be made") : std::string("not a folder")) + ")";
    }
    BackupFolderLock::Result locked = BackupFolderLock::Take(folder, setup_.holder);
    if (!locked.lock) {
        return locked.error;
    }
    device.folderLock = std::move(locked.lock);
    return {};
}

void Station::Work(Device& device, std::size_t index) {
    // On virtual time the devices take their turns in the station's order.
    const ClockGroupMember member(setup_.clock, static_cast<int>(index));
    device.outcome.refusal = PrepareFolder(device);
    if (!device.outcome.refusal.empty()) {
        return;
    }
    WorkerContext context = device.run.Context(device.host, device.workerLock, device.location);
    device.run.Hold(device.location);
    device.outcome.end = RunUpgrade(context);
}

}  // namespace tarnwick
