#include "device/regular_file.h"

#include <windows.h>

#include "device/system_reason_win32.h"
#include "device/unique_handle_win32.h"

namespace tarnwick {
namespace {

bool NothingThere(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

RegularFileText ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                                FileLinks links) {
    RegularFileText result;
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS: it is refused below, by its
    // attributes, and so is a link when links are refused (FILE_FLAG_OPEN_REPARSE_POINT opens the
    // link itself).
    // Others may read it meanwhile; a file that another program is writing is not read at all
    // (a backup half written by it would pass for a whole one).
    const DWORD flags = links == FileLinks::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
    const UniqueHandle opened(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags, nullptr));
    if (!opened.Valid()) {
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        result.missing = NothingThere(error);
        result.error =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                ? "not a regular file (a folder)"
                : SystemReason(error);
        return result;
    }
    const HANDLE file = opened.Get();
    // A device name (NUL, CON, COM1) or a pipe opens like a file but is none.
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        result.error = "not a regular file";
    } else if (!::GetFileInformationByHandle(file, &info)) {
        result.error = SystemReason(::GetLastError());
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.error = "not a regular file (a folder)";
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
               links == FileLinks::Refuse) {
        result.error = "not a regular file (a symbolic link)";
    } else if (((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) >
               limit) {
        result.tooLarge = true;
        result.error = regular_file::LargerThan(limit);
    }
    if (!result.error.empty()) {
        return result;
    }
    // One byte more than the limit allows: a file that grew since the check is refused.
    std::string text(limit + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const std::size_t want = text.size() - filled;
        DWORD got = 0;
        if (!::ReadFile(file, text.data() + filled,
                        want > MAXDWORD ? MAXDWORD : static_cast<DWORD>(want), &got, nullptr)) {
            result.error = SystemReason(::GetLastError());
            return result;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return regular_file::Finish(std::move(text), filled, limit);
}

}  // namespace tarnwick
