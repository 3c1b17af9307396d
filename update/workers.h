#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "device/clock.h"
#include "device/usb_hardware.h"
#include "update/worker_host.h"

namespace tarnwick {

class BackupStore;

// What a worker runs on. The front end owns all of it and keeps it alive until the worker ends.
struct WorkerContext {
    CUSBHardWare& usb;
    WorkerHost& host;
    Clock& clock;
    std::recursive_mutex& workerLock;  // UpgradeWorkerLock or VersionWorkerLock
    // The firmware image; nothing stands for a program without one.
    std::optional<std::string_view> firmware;
    // Folder of "membuff.bin": the current directory unless a test says otherwise.
    std::filesystem::path backupDir = ".";
    // The backup's file calls; nothing means the platform's own.
    BackupStore* backupStore = nullptr;
    // The date in the names of kept configurations; nothing means the system clock.
    std::function<std::chrono::system_clock::time_point()> wallClock = nullptr;
    // The USB port location the run keeps to (see HidInterface::location): every open of the run
    // looks there only, and a device anywhere else is never opened. Nothing: the run keeps to
    // the port of the device the connection holds when it starts, else of the first device it
    // opens.
    std::optional<std::string> deviceLocation = std::nullopt;
};

enum class RunEnd {
    // The query showed a version; the upgrade wrote "Update your device OK"; the recovery did
    // too, or found the image complete and the device back in application mode.
    Succeeded,
    EndedEarly,  // a mode entry failed, the firmware was missing, or nothing was found
    Failed,      // the upgrade wrote "Update your device failed"
    // "Update your device OK", but a post-upgrade setting did not reach the device (told in red)
    SettingsNotApplied,
    // "Update your device failed": the new firmware runs, but the configuration owed to the
    // device could not be written back, there being no backup file to take it from
    NoBackupToRestore,
};

RunEnd RunVersionQuery(WorkerContext& context);
RunEnd RunUpgrade(WorkerContext& context);

}  // namespace tarnwick
