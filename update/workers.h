#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "device/clock.h"
#include "device/usb_hardware.h"
#include "update/worker_host.h"

namespace tarnwick {

// The file calls of the configuration backup that can fail after the file was created. The
// default makes the plain POSIX calls; tests put a failing or recording one in its place.
class BackupFileIo {
public:
    virtual ~BackupFileIo() = default;
    // Writes every byte (short writes continued); false on any failure.
    virtual bool WriteAll(int fd, std::span<const std::uint8_t> bytes);
    // Brings the written bytes to the disk.
    virtual bool Sync(int fd);
};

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
    // The backup's file calls; nothing means the plain POSIX ones.
    BackupFileIo* backupIo = nullptr;
};

enum class RunEnd {
    Succeeded,   // the query showed a version; the upgrade wrote "Update your device OK"
    EndedEarly,  // a mode entry failed, the firmware was missing, or nothing was found
    Failed,      // the upgrade reached its end but wrote "Update your device failed"
};

RunEnd RunVersionQuery(WorkerContext& context);
RunEnd RunUpgrade(WorkerContext& context);

}  // namespace tarnwick
