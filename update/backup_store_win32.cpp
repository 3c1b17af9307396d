// The backup's file calls on Windows: wide paths, no link or other reparse point followed, files
// written through and flushed before they are renamed, renames that replace in one step.

#include <windows.h>

#include "device/regular_file.h"
#include "device/unique_handle_win32.h"
#include "update/backup_store.h"

namespace tarnwick {
namespace {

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
        // What Windows promises: when FlushFileBuffers returns, the file's bytes and what the
        // file system keeps about the file itself are on the disk. This comes before the file is
        // renamed, so that its final name never stands for bytes still in a cache.
        const bool flushed = ::FlushFileBuffers(file_.Get()) != 0;
        return file_.Close() && flushed;
    }

private:
    UniqueHandle file_;
};

class Win32BackupStore final : public BackupStore {
public:
    std::unique_ptr<NewFile> Create(const std::filesystem::path& path, Mark mark) override {
        // CREATE_NEW fails on any existing name, a link included, and on a name still pending
        // deletion. Others may read the file while it is written (an indexer, a virus scanner),
        // nobody may write or delete it. The hidden mark goes with the file through a rename.
        const DWORD attributes =
            mark == Mark::Hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
        const HANDLE handle = ::CreateFileW(
            path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
            attributes | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        return std::make_unique<Win32NewFile>(handle);
    }

    Contents Read(const std::filesystem::path& path, std::size_t limit) override {
        return ContentsOf(ReadRegularFile(path, limit, FileLinks::Refuse));
    }

    bool Replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // Windows promises nothing about when a rename within one folder reaches the disk:
        // MOVEFILE_WRITE_THROUGH only covers a move that is done as a copy and a delete, from one
        // volume to another. So the file is flushed again under its new name. On NTFS the name
        // is part of the file's own record, so this flush writes the rename with it (the journal
        // is written in order); that is what the file system does, not what the API promises.
        if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            return false;
        }
        UniqueHandle moved(::CreateFileW(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        return moved.Valid() && ::FlushFileBuffers(moved.Get()) && moved.Close();
    }

    bool Remove(const std::filesystem::path& path) override {
        // A link at the name goes, not what it points to. The name may stay "delete pending"
        // while another process still holds the file open; a later Create then fails.
        return ::DeleteFileW(path.c_str()) != 0 || NothingThere(::GetLastError());
    }

    bool SyncFolder(const std::filesystem::path& folder) override {
        UniqueHandle directory(::CreateFileW(folder.c_str(), GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                             nullptr));
        if (!directory.Valid()) {
            return false;
        }
        // NTFS flushes a folder opened for writing; Windows documents no such flush, and other
        // file systems refuse it. Where it is refused, the names this store made are on the disk
        // as far as the flushes of their files took them (Commit, Replace): that is all Windows
        // offers. A removal is not flushed: a file that comes back after a power cut is a
        // leftover backup, which the next run deals with as such.
        if (::FlushFileBuffers(directory.Get())) {
            return true;
        }
        const DWORD error = ::GetLastError();
        return error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED;
    }
};

}  // namespace

std::unique_ptr<BackupStore> MakePlatformBackupStore() {
    return std::make_unique<Win32BackupStore>();
}

}  // namespace tarnwick
