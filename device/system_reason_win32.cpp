/*
 * Gives a few frequent Windows error codes fixed English words and asks the system for the text of
 * the others, adding the number.
 */
#include "device/system_reason_win32.h"

#include <windows.h>

#include "device/wide_text_win32.h"

namespace tarnwick {

std::string SystemReason(unsigned long error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "no such file";
    case ERROR_ACCESS_DENIED:
        return "permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "in use by another program";
    default:
        break;
    }
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, hence LocalFree below; on failure it stays null, which
    // LocalFree accepts.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    ::LocalFree(buffer);
    // System messages usually end in a full stop and line break, which would separate the reason
    // from its number.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    std::string result = Utf8FromWide(text);
    // Without a system text the result is just the number, as in "(error 1234)".
    if (!result.empty()) {
        result += ' ';
    }
    return result + "(error " + std::to_string(error) + ")";
}

}  // namespace tarnwick
