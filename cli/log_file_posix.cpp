#include "cli/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace tarnwick::cli {

namespace {

std::string Failure(const std::string& path, int error) {
    return path + ": cannot write the log file: " + std::strerror(error);
}

std::string FolderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// Brings the rename to the disk; a log that is there but not yet on the disk is no failure.
void SyncFolder(const std::string& path) {
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
}

}  // namespace

LogFile::OpenResult LogFile::Open(const std::string& path) {
    // Whatever is at the path is only ever replaced by the rename: a FIFO or a device is never
    // opened (it could block, or take the log somewhere else), and a file this user may not
    // write is refused, as a rename would get round its protection.
    struct stat existing {};
    const bool exists = ::lstat(path.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        return {std::nullopt, Failure(path, errno)};
    }
    if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        return {std::nullopt, path + ": cannot write the log file: not a regular file"};
    }
    if (exists && S_ISREG(existing.st_mode) && ::access(path.c_str(), W_OK) != 0) {
        return {std::nullopt, Failure(path, errno)};
    }

    std::string temporary = path + kLogTemporaryInfix + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return {std::nullopt, Failure(path, errno)};
    }
    // The log gets the mode the file it replaces had, or a new file's.
    mode_t mode = 0644;
    if (exists && S_ISREG(existing.st_mode)) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    (void)::fchmod(fd, mode);
    return {LogFile(path, std::move(temporary), fd), {}};
}

LogFile::LogFile(LogFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      fd_(std::exchange(other.fd_, -1)) {}

LogFile::~LogFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
}

std::string LogFile::Write(const std::string& content) {
    if (fd_ < 0 || temporary_.empty()) {
        return path_ + ": cannot write the log file: written already";
    }
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failure(path_, errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd_) != 0) {
        return Failure(path_, errno);
    }
    ::close(fd_);
    fd_ = -1;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        return Failure(path_, errno);
    }
    temporary_.clear();
    SyncFolder(path_);
    return {};
}

}  // namespace tarnwick::cli
