#include "cli/log_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <utility>

#include "device/wide_text_win32.h"

namespace tarnwick::cli {

namespace {

std::string Failure(const std::string& path, int error) {
    return path + ": cannot write the log file: " + std::strerror(error);
}

// "<path>.tmp-" and six random letters and digits.
std::string TemporaryName(const std::string& path, std::mt19937& random) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string name = path + kLogTemporaryInfix;
    for (int i = 0; i < 6; ++i) {
        name.push_back(kLetters[pick(random)]);
    }
    return name;
}

}  // namespace

LogFile::OpenResult LogFile::Open(const std::string& path) {
    // The path is UTF-8; the wide call takes any name, whatever the ANSI code page holds.
    const std::wstring widePath = WideFromUtf8(path);
    if (widePath.empty()) {
        return {std::nullopt, Failure(path, ENOENT)};
    }
    // What is at the path is only ever replaced by the rename; it must be a file this user may
    // write (a rename would get round its protection), not a device name (NUL, CON, COM1) or a
    // pipe, which open like files but are none.
    const int existing = ::_wopen(widePath.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (existing >= 0) {
        struct _stat64 info {};
        const bool regular =
            ::_fstat64(existing, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
        ::_close(existing);
        if (!regular) {
            return {std::nullopt, path + ": cannot write the log file: not a regular file"};
        }
    } else if (errno != ENOENT) {
        return {std::nullopt, Failure(path, errno)};
    }

    // Binary, created here and nowhere else, and not handed to child processes.
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = TemporaryName(path, random);
        const int fd = ::_wopen(WideFromUtf8(temporary).c_str(),
                                _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            return {LogFile(path, std::move(temporary), fd), {}};
        }
        if (errno != EEXIST) {
            return {std::nullopt, Failure(path, errno)};
        }
    }
    return {std::nullopt, Failure(path, EEXIST)};
}

LogFile::LogFile(LogFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      fd_(std::exchange(other.fd_, -1)) {}

LogFile::~LogFile() {
    if (fd_ >= 0) {
        ::_close(fd_);
    }
    if (!temporary_.empty()) {
        ::_wunlink(WideFromUtf8(temporary_).c_str());
    }
}

std::string LogFile::Write(const std::string& content) {
    if (fd_ < 0 || temporary_.empty()) {
        return path_ + ": cannot write the log file: written already";
    }
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const unsigned chunk = left > INT_MAX ? INT_MAX : static_cast<unsigned>(left);
        const int written = ::_write(fd_, data, chunk);
        if (written <= 0) {
            return Failure(path_, written < 0 ? errno : ENOSPC);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // FlushFileBuffers under the C runtime's descriptor; closed before the rename, which Windows
    // refuses on a file that is open without delete sharing.
    const bool committed = ::_commit(fd_) == 0;
    const int commitError = errno;
    ::_close(fd_);
    fd_ = -1;
    if (!committed) {
        return Failure(path_, commitError);
    }
    if (!::MoveFileExW(WideFromUtf8(temporary_).c_str(), WideFromUtf8(path_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Failure(path_, ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO);
    }
    temporary_.clear();
    return {};
}

}  // namespace tarnwick::cli
