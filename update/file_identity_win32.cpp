#include "update/file_identity.h"

#include <windows.h>

#include "device/unique_handle_win32.h"

namespace tarnwick {

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
    // No access asked for: only the file's information is read, and a file that others hold
    // open without sharing can still be looked at. A folder opens with backup semantics.
    const UniqueHandle file(
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Valid() || !::GetFileInformationByHandle(file.Get(), &info)) {
        return std::nullopt;
    }
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace tarnwick
