#pragma once

#include <optional>
#include <string>

namespace tarnwick::cli {

// The --log file. Opened (and created if need be) before the run, so an unwritable path is
// reported before the device is touched; written when the run ends.
class LogFile {
public:
    struct OpenResult;
    static OpenResult Open(const std::string& path);

    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&&) = delete;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Replaces the file's content; an empty result means it went through, else one line.
    std::string Write(const std::string& content);

    const std::string& Path() const { return path_; }

private:
    LogFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::string path_;
    int fd_ = -1;
};

struct LogFile::OpenResult {
    std::optional<LogFile> file;
    std::string error;  // one line when file is empty
};

}  // namespace tarnwick::cli
