// Saving configuration blocks 255 down to 249 to "membuff.bin" before the device is erased, and
// writing them back afterwards. The file is seven 64-byte records, block 255 first.
//
// There is no hidden attribute here: the name stays "membuff.bin".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "update/phases.h"

namespace tarnwick {

bool BackupFileIo::WriteAll(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool BackupFileIo::Sync(int fd)
{
    return ::fsync(fd) == 0;
}

namespace {

constexpr char16_t kSaveHeading[] = u"Save your device configuration:\r\n";
constexpr char16_t kCreateOk[] = u">Create buffer file is OK.\r\n";
constexpr char16_t kCreateError[] = u">Create buffer file is Error.\r\n";
constexpr char16_t kSaveOk[] = u">Save MCU flash block memory is OK\r\n";
constexpr char16_t kSaveError[] = u">Save MCU flash block memory is Error\r\n";

constexpr char16_t kRestoreHeading[] = u"Recovery your device configuration:\r\n";
constexpr char16_t kReadOk[] = u">Read buffer file is OK.\r\n";
constexpr char16_t kReadError[] = u">Read buffer file is Error.\r\n";
constexpr char16_t kRestoreOk[] = u">Recovery MCU flash block memory is OK\r\n";
constexpr char16_t kRestoreError[] = u">Recovery MCU flash block memory is Error\r\n";

using BackupImage = std::array<std::uint8_t, kBackupFileSize>;

std::uint8_t RecordBlock(int record)
{
    return static_cast<std::uint8_t>(kHighestConfigBlock - record);
}

// Closes the descriptor it holds.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    bool Close()
    {
        if (fd_ < 0) {
            return true;
        }
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return closed;
    }

private:
    int fd_;
};

// A block answer carries no block number and no check: an error status, random bytes or a
// straggling answer to an earlier request would pass for the block. Two reads that agree are
// taken as the block; anything else is no block at all.
bool ReadBlockTwice(CUSBHardWare& usb, std::uint8_t number, FlashBlock& block)
{
    FlashBlock again{};
    return usb.ReadFlashBlock(number, block) == Exchange::Ok &&
           usb.ReadFlashBlock(number, again) == Exchange::Ok && block == again;
}

// Reads the seven blocks into the open file and brings it to the disk. False at the first block
// the device did not answer afresh and alike twice, or the first failed file call.
bool StoreBlocks(WorkerContext& context, FileDescriptor& file)
{
    BackupFileIo plainIo;
    BackupFileIo& io = context.backupIo != nullptr ? *context.backupIo : plainIo;
    for (int record = 0; record < kBackupBlockCount; ++record) {
        FlashBlock block{};
        if (!ReadBlockTwice(context.usb, RecordBlock(record), block)) {
            return false;
        }
        if (!io.WriteAll(file.Get(), block)) {
            return false;
        }
    }
    return io.Sync(file.Get()) && file.Close();
}

// A block write has no answer: reports that went through say nothing about the flash (the
// device may have lost the command, or left the bus). The block counts as written back only when
// it reads back as written; one more write is tried before giving up.
bool WriteBlockChecked(CUSBHardWare& usb, std::uint8_t number, const FlashBlock& block)
{
    constexpr int kWriteTries = 2;
    for (int attempt = 0; attempt < kWriteTries; ++attempt) {
        FlashBlock stored{};
        if (!usb.WriteFlashBlock(number, block)) {
            return false;
        }
        if (usb.ReadFlashBlock(number, stored) == Exchange::Ok && stored == block) {
            return true;
        }
    }
    return false;
}

// The whole file, or nothing when it is not a regular file of exactly 448 bytes.
std::optional<BackupImage> ReadBackupFile(const std::filesystem::path& path)
{
    // O_NONBLOCK: a FIFO planted at the name must not hang the run; a regular file ignores it.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.Valid()) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != static_cast<off_t>(kBackupFileSize)) {
        return std::nullopt;
    }
    BackupImage image{};
    std::size_t filled = 0;
    while (filled < image.size()) {
        const ssize_t got = ::read(file.Get(), image.data() + filled, image.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(got);
    }
    // A file that grew while we read it is not the one we checked.
    std::uint8_t extra = 0;
    if (::read(file.Get(), &extra, 1) != 0) {
        return std::nullopt;
    }
    return image;
}

}  // namespace

bool SaveConfiguration(WorkerContext& context)
{
    WorkerHost& host = context.host;
    const std::filesystem::path path = context.backupDir / kBackupFileName;

    Log(host, PlainGreen(kSaveHeading));
    ScrollLogToEnd(host);

    // Remove the old name first and create exclusively: whatever was planted at the name (a
    // link included) is never followed or written through.
    ::unlink(path.c_str());
    FileDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.Valid()) {
        Log(host, PlainRed(kCreateError));
        return false;
    }
    Log(host, PlainGreen(kCreateOk));

    if (!StoreBlocks(context, file)) {
        file.Close();
        ::unlink(path.c_str());
        Log(host, PlainRed(kSaveError));
        ScrollLogToEnd(host);
        return false;
    }

    Log(host, PlainGreen(kSaveOk));
    ScrollLogToEnd(host);
    return true;
}

RestoreResult RestoreConfiguration(WorkerContext& context)
{
    WorkerHost& host = context.host;
    const std::filesystem::path path = context.backupDir / kBackupFileName;

    Log(host, PlainGreen(kRestoreHeading));
    ScrollLogToEnd(host);

    const std::optional<BackupImage> image = ReadBackupFile(path);
    if (!image) {
        Log(host, PlainRed(kReadError));
        ScrollLogToEnd(host);
        std::error_code ignored;
        const bool present =
            std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
        return present ? RestoreResult::Unusable : RestoreResult::NoBackup;
    }
    Log(host, PlainGreen(kReadOk));
    ScrollLogToEnd(host);

    // Every block is tried even after one failed: each one written back is configuration kept.
    bool allWritten = true;
    for (int record = 0; record < kBackupBlockCount; ++record) {
        FlashBlock block{};
        std::memcpy(block.data(), image->data() + record * block.size(), block.size());
        if (!WriteBlockChecked(context.usb, RecordBlock(record), block)) {
            allWritten = false;
        }
    }

    if (!allWritten) {
        // The file stays for a later run to write back.
        Log(host, PlainRed(kRestoreError));
        host.ScrollToBottom();
        return RestoreResult::WriteFailed;
    }
    Log(host, PlainGreen(kRestoreOk));
    host.ScrollToBottom();
    ::unlink(path.c_str());
    return RestoreResult::Restored;
}

}  // namespace tarnwick
