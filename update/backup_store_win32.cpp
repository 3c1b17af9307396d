// The backup's file calls on Windows: wide paths, no link or other reparse point followed,
// hidden files written through to the disk, renames that replace in one step and are written
// through too.

#include <windows.h>

#include "update/backup_store.h"

namespace tarnwick {
namespace {

// Closes the handle it holds.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Close() {
        if (handle_ == INVALID_HANDLE_VALUE) {
            return true;
        }
        const bool closed = ::CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

bool NothingThere(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

class Win32NewFile final : public BackupStore::NewFile {
public:
    explicit Win32NewFile(HANDLE handle) : file_(handle) {}

    bool Write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            const DWORD chunk =
                bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
            DWORD written = 0;
            if (!::WriteFile(file_.Get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
                return false;
            }
            bytes = bytes.subspan(written);
        }
        return true;
    }

    bool Commit() override {
        // Written through already; the flush also covers what the file system keeps about it.
        const bool flushed = ::FlushFileBuffers(file_.Get()) != 0;
        return file_.Close() && flushed;
    }

private:
    FileHandle file_;
};

class Win32BackupStore final : public BackupStore {
public:
    std::unique_ptr<NewFile> Create(const std::filesystem::path& path) override {
        // CREATE_NEW fails on any existing name, a link included, and on a name still pending
        // deletion. Others may read the file while it is written (an indexer, a virus scanner),
        // nobody may write or delete it.
        const HANDLE handle = ::CreateFileW(
            path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT,
            nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        return std::make_unique<Win32NewFile>(handle);
    }

    Contents Read(const std::filesystem::path& path, std::size_t limit) override {
        // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused below; a
        // folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS.
        FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file.Valid()) {
            return {NothingThere(::GetLastError()) ? Found::Nothing : Found::Unusable, {}};
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileType(file.Get()) != FILE_TYPE_DISK ||
            !::GetFileInformationByHandle(file.Get(), &info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
                0) {
            return {Found::Unusable, {}};
        }
        const unsigned long long size =
            (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        if (size > limit) {
            return {Found::Unusable, {}};
        }
        // One byte more than the limit allows: a file that grew since the check is refused.
        std::vector<std::uint8_t> bytes(limit + 1);
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const std::size_t want = bytes.size() - filled;
            DWORD got = 0;
            if (!::ReadFile(file.Get(), bytes.data() + filled,
                            want > MAXDWORD ? MAXDWORD : static_cast<DWORD>(want), &got, nullptr)) {
                return {Found::Unusable, {}};
            }
            if (got == 0) {
                break;
            }
            filled += got;
        }
        if (filled > limit) {
            return {Found::Unusable, {}};
        }
        bytes.resize(filled);
        return {Found::File, std::move(bytes)};
    }

    bool Replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return ::MoveFileExW(from.c_str(), to.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }

    bool Remove(const std::filesystem::path& path) override {
        // A link at the name goes, not what it points to. The name may stay "delete pending"
        // while another process still holds the file open; a later Create then fails.
        return ::DeleteFileW(path.c_str()) != 0 || NothingThere(::GetLastError());
    }

    bool SyncFolder(const std::filesystem::path& folder) override {
        FileHandle directory(::CreateFileW(folder.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                           nullptr));
        if (!directory.Valid()) {
            return false;
        }
        if (::FlushFileBuffers(directory.Get())) {
            return true;
        }
        // File systems that cannot flush a folder refuse the call; the names this store
        // changes were written through when they changed (MOVEFILE_WRITE_THROUGH).
        const DWORD error = ::GetLastError();
        return error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED;
    }
};

}  // namespace

std::unique_ptr<BackupStore> MakePlatformBackupStore() {
    return std::make_unique<Win32BackupStore>();
}

}  // namespace tarnwick
