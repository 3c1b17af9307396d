#pragma once

// One run per backup folder. Two runs that update devices from one folder would take each
// other's "membuff.bin": one device would get the other's configuration and the other none. So a
// run that may read or write a backup first takes an exclusive lock on a lock file beside
// "membuff.bin", and holds it to its end. The lock is the system's advisory lock on an open file
// (flock on POSIX, LockFileEx on Windows): the system drops it with the process, however the
// process ends, so it is never left behind. The file itself stays; it holds the process id and
// the program of the run that holds it, for a second run to name.
//
// The lock belongs to the open file, not to the process: two threads of one process that each
// take a folder's lock exclude each other too.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr char kBackupLockName[] = "membuff.bin.lock";

class BackupFolderLock {
public:
    struct Result;

    // Takes the lock of `folder` without waiting. `holder` names this run ("tarnwick-cli
    // upgrade") for a second one to see.
    static Result Take(const std::filesystem::path& folder, std::string_view holder);

    BackupFolderLock(const BackupFolderLock&) = delete;
    BackupFolderLock& operator=(const BackupFolderLock&) = delete;
    // Releases the lock.
    ~BackupFolderLock();

private:
    struct Handle;
    explicit BackupFolderLock(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

struct BackupFolderLock::Result {
    std::unique_ptr<BackupFolderLock> lock;
    // When lock is empty: one line (UTF-8) that names the folder and what holds it, or why the
    // lock could not be taken.
    std::string error;
};

}  // namespace tarnwick
