#pragma once

// One device's side of a run: the connection to it and the context every run on it works with,
// kept to the device's USB port. A single run holds one; a station holds one per device, all on
// one bus and one clock.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "device/clock.h"
#include "device/device_settings.h"
#include "device/hid_platform.h"
#include "device/usb_hardware.h"
#include "update/worker_host.h"
#include "update/workers.h"

namespace tarnwick {

class DeviceRun {
public:
    // What the devices of one run share; each referenced object outlives the device's run.
    struct Shared {
        HidPlatform& platform;
        const DeviceSettings& settings;
        Clock& clock;
        std::optional<std::string_view> firmware;
    };

    // `backupFolder`: where the device's configuration backup is kept.
    DeviceRun(const Shared& shared, std::filesystem::path backupFolder);

    CUSBHardWare& Connection() { return usb_; }

    // The context of one run on the device, its log to `host`, serialised by `workerLock`. With a
    // location every open of the run looks there only; without one the run keeps to the port of
    // the device it finds first.
    WorkerContext Context(WorkerHost& host, std::recursive_mutex& workerLock,
                          std::optional<std::string> location);

    // Opens the device at `location` (none: anywhere) in either mode, application mode first. The
    // upgrade's first step, the restart request, goes to whatever the connection holds: held so, a
    // device waiting in its boot-loader with a complete image is restarted too.
    void Hold(const std::optional<std::string>& location);

private:
    Clock& clock_;
    std::optional<std::string_view> firmware_;
    std::filesystem::path backupFolder_;
    CUSBHardWare usb_;
};

}  // namespace tarnwick
