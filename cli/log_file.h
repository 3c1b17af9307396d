#pragma once

#include <optional>
#include <string>

namespace tarnwick::cli {

// The --log file. Checked before the run, so an unwritable path is reported before the device is
// touched; written when the run ends. It is written under a temporary name in the same folder and
// renamed over the path once it is on the disk, so the path holds a whole log or what it held
// before, never a cut one, whenever the process ends: an existing file stays as it was until then,
// and a run that never writes its log leaves nothing behind.
class LogFile {
public:
    struct OpenResult;
    static OpenResult Open(const std::string& path);

    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&&) = delete;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    // Removes the temporary file unless it was renamed into place.
    ~LogFile();

    // Puts `content` at the path, whole; an empty result means it went through, else one line.
    // Once only.
    std::string Write(const std::string& content);

    const std::string& Path() const { return path_; }

private:
    LogFile(std::string path, std::string temporary, int fd)
        : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd) {}

    std::string path_;
    std::string temporary_;  // empty once renamed into place
    int fd_ = -1;
};

struct LogFile::OpenResult {
    std::optional<LogFile> file;
    std::string error;  // one line when file is empty
};

// The temporary name of a log at `path`: "<path>.tmp-" and six random letters or digits. It never
// ends like a configuration backup (".bin", ".bin.new"), so it can never be taken for one.
inline constexpr char kLogTemporaryInfix[] = ".tmp-";

}  // namespace tarnwick::cli
