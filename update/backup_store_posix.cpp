// The backup's file calls on a POSIX system: no link followed, owner-only files, fsync for the
// file's bytes and for the folder's names.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "device/regular_file.h"
#include "update/backup_store.h"

namespace tarnwick {
namespace {

// Closes the descriptor it holds.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    bool Close() {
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

class PosixNewFile final : public BackupStore::NewFile {
public:
    explicit PosixNewFile(int fd) : file_(fd) {}

    bool Write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            const ssize_t written = ::write(file_.Get(), bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
        return true;
    }

    bool Commit() override {
        const bool synced = ::fsync(file_.Get()) == 0;
        // A close that fails may have lost bytes the sync did not cover (network file systems).
        return file_.Close() && synced;
    }

private:
    Descriptor file_;
};

class PosixBackupStore final : public BackupStore {
public:
    // No hidden mark on POSIX: "membuff.bin" is kept out of others' sight by its mode.
    std::unique_ptr<NewFile> Create(const std::filesystem::path& path, Mark) override {
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            return nullptr;
        }
        return std::make_unique<PosixNewFile>(fd);
    }

    Contents Read(const std::filesystem::path& path, std::size_t limit) override {
        return ContentsOf(ReadRegularFile(path, limit, FileLinks::Refuse));
    }

    bool Replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return std::rename(from.c_str(), to.c_str()) == 0;
    }

    bool Remove(const std::filesystem::path& path) override {
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    }

    bool SyncFolder(const std::filesystem::path& folder) override {
        Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return directory.Valid() && ::fsync(directory.Get()) == 0;
    }
};

}  // namespace

std::unique_ptr<BackupStore> MakePlatformBackupStore() {
    return std::make_unique<PosixBackupStore>();
}

}  // namespace tarnwick
