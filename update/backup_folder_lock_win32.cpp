#include <windows.h>

#include "device/system_reason_win32.h"
#include "device/unique_handle_win32.h"
#include "update/backup_folder_lock.h"
#include "update/folder_lock_texts.h"

namespace tarnwick {
namespace {

// The locked byte lies far past anything the file holds: a region locked with LockFileEx cannot
// be read through another handle, and the holder line at its start must stay readable.
constexpr DWORD kLockedOffsetHigh = 1;  // 4 GiB

OVERLAPPED LockedRegion() {
    OVERLAPPED region{};
    region.OffsetHigh = kLockedOffsetHigh;
    return region;
}

}  // namespace

struct BackupFolderLock::Handle {
    explicit Handle(HANDLE file) : file(file) {}
    ~Handle() {
        if (locked) {
            // Closing the handle would release the lock too, but Windows may take its time.
            OVERLAPPED region = LockedRegion();
            ::UnlockFileEx(file.Get(), 0, 1, 0, &region);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    UniqueHandle file;
    bool locked = false;
};

BackupFolderLock::BackupFolderLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

BackupFolderLock::~BackupFolderLock() = default;

BackupFolderLock::Result BackupFolderLock::Take(const std::filesystem::path& folder,
                                                std::string_view holder) {
    const std::filesystem::path path = folder / kBackupLockName;
    // Others may open the file to try the lock and read the holder line; nobody may delete or
    // rename it while it is open. A link planted at the name is opened itself, then refused.
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    bool writable = true;
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
        // Another user's lock file: a lock needs no write access, only the holder line does.
        writable = false;
        file = ::CreateFileW(path.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        return {nullptr, folder_lock::FailureMessage(folder, SystemReason(::GetLastError()))};
    }
    auto handle = std::make_unique<Handle>(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return {nullptr, folder_lock::FailureMessage(folder, "not a regular file")};
    }

    // The lock belongs to this handle: another handle, in this process or another, is refused.
    OVERLAPPED region = LockedRegion();
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &region)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            return {nullptr, folder_lock::FailureMessage(folder, SystemReason(error))};
        }
        std::string content(folder_lock::kHolderMax, '\0');
        DWORD got = 0;
        if (!::ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &got, nullptr)) {
            got = 0;
        }
        content.resize(got);
        return {nullptr, folder_lock::BusyMessage(folder, content)};
    }
    handle->locked = true;

    // Ours now. The holder line is a courtesy to a second run.
    if (writable) {
        const std::string line =
            folder_lock::HolderLine(static_cast<unsigned long>(::GetCurrentProcessId()), holder);
        DWORD written = 0;
        if (::SetEndOfFile(file)) {
            (void)::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written,
                              nullptr);
        }
    }
    return {std::unique_ptr<BackupFolderLock>(new BackupFolderLock(std::move(handle))), {}};
}

}  // namespace tarnwick
