#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "update/backup_folder_lock.h"
#include "update/folder_lock_texts.h"

namespace tarnwick {

struct BackupFolderLock::Handle {
    explicit Handle(int descriptor) : fd(descriptor) {}
    ~Handle() {
        if (fd >= 0) {
            ::close(fd);  // releases the lock
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    int fd;
};

BackupFolderLock::BackupFolderLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

BackupFolderLock::~BackupFolderLock() = default;

BackupFolderLock::Result BackupFolderLock::Take(const std::filesystem::path& folder,
                                                std::string_view holder) {
    const std::filesystem::path path = folder / kBackupLockName;
    // Readable by all, so that another user's run can take the same lock and name its holder;
    // not followed through a link, not a pipe to wait on. Not handed to child processes: a
    // child would hold the lock on after this run.
    constexpr int kFlags = O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDWR | kFlags, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        // Another user's lock file: a lock needs no write access, only the holder line does.
        fd = ::open(path.c_str(), O_RDONLY | (kFlags & ~O_CREAT));
    }
    if (fd < 0) {
        const int error = errno;
        return {nullptr, folder_lock::FailureMessage(
                             folder, error == ELOOP ? "a symbolic link" : std::strerror(error))};
    }
    auto handle = std::make_unique<Handle>(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return {nullptr, folder_lock::FailureMessage(folder, "not a regular file")};
    }

    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error != EWOULDBLOCK) {
            return {nullptr, folder_lock::FailureMessage(folder, std::strerror(error))};
        }
        std::string content(folder_lock::kHolderMax, '\0');
        const ssize_t got = ::pread(fd, content.data(), content.size(), 0);
        content.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return {nullptr, folder_lock::BusyMessage(folder, content)};
    }

    // Ours now. The holder line is a courtesy to a second run: a lock file this user may not
    // write keeps the line of an earlier run, which no run holds any more.
    const std::string line =
        folder_lock::HolderLine(static_cast<unsigned long>(::getpid()), holder);
    if (::ftruncate(fd, 0) == 0) {
        // A line that cannot be written only leaves a second run's message without its holder.
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, line.data(), line.size(), 0);
    }
    return {std::unique_ptr<BackupFolderLock>(new BackupFolderLock(std::move(handle))), {}};
}

}  // namespace tarnwick
