#include "cli/log_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "device/wide_text_win32.h"

namespace tarnwick::cli {

namespace {

std::string Failure(const std::string& path, const char* what, int error) {
    return path + ": " + what + ": " + std::strerror(error);
}

}  // namespace

LogFile::OpenResult LogFile::Open(const std::string& path) {
    // The path is UTF-8; the wide call takes any name, whatever the ANSI code page holds.
    const std::wstring widePath = WideFromUtf8(path);
    if (widePath.empty()) {
        return {std::nullopt, Failure(path, "cannot write the log file", ENOENT)};
    }
    // Not truncated yet: a run that never gets going leaves an existing log as it was. Binary,
    // and not handed to child processes.
    const int fd = ::_wopen(widePath.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return {std::nullopt, Failure(path, "cannot write the log file", errno)};
    }
    // A device name (NUL, CON, COM1) or a pipe opens like a file but is none.
    struct _stat64 info {};
    if (::_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        ::_close(fd);
        return {std::nullopt, path + ": cannot write the log file: not a regular file"};
    }
    return {LogFile(path, fd), {}};
}

LogFile::LogFile(LogFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

LogFile::~LogFile() {
    if (fd_ >= 0) {
        ::_close(fd_);
    }
}

std::string LogFile::Write(const std::string& content) {
    if (::_chsize_s(fd_, 0) != 0 || ::_lseeki64(fd_, 0, SEEK_SET) != 0) {
        return Failure(path_, "cannot write the log file", errno);
    }
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const unsigned chunk = left > INT_MAX ? INT_MAX : static_cast<unsigned>(left);
        const int written = ::_write(fd_, data, chunk);
        if (written <= 0) {
            return Failure(path_, "cannot write the log file", written < 0 ? errno : ENOSPC);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // FlushFileBuffers under the C runtime's descriptor.
    if (::_commit(fd_) != 0) {
        return Failure(path_, "cannot write the log file", errno);
    }
    return {};
}

}  // namespace tarnwick::cli
