/*
 * Subscribes a window to HID interface events, sorts the WM_DEVICECHANGE messages that follow into
 * DeviceChange values, and words system errors for the operator.
 */
#include "app/win32/device_notifications.h"

#include <dbt.h>

extern "C" {
#include <hidsdi.h>
}

#include "device/wide_text_win32.h"

namespace tarnwick::win32 {

DeviceChange ClassifyDeviceChange(WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) {
        return DeviceChange::None;
    }
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr) {
        return DeviceChange::None;
    }
    switch (header->dbch_devicetype) {
    case DBT_DEVTYP_OEM:
        return DeviceChange::OemDevice;
    case DBT_DEVTYP_DEVICEINTERFACE:
        // Only two events get this far, so what is not an arrival is a completed removal.
        return event == DBT_DEVICEARRIVAL ? DeviceChange::InterfaceArrived
                                          : DeviceChange::InterfaceRemoved;
    default:
        return DeviceChange::None;
    }
}

NotificationRegistration RegisterHidNotifications(HWND window) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    NotificationRegistration result;
    const HDEVNOTIFY handle =
        RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (handle == nullptr) {
        // Read at once, before another system call can replace the code.
        result.error = SystemErrorText(GetLastError());
        return result;
    }
    result.notification = DeviceNotification(handle);
    return result;
}

std::string SystemErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // FormatMessageW returns 0 for a code it has no text for, and `buffer` then stays null, which
    // LocalFree accepts.
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    LocalFree(buffer);
    // System messages usually end in a line break, which would split the text from its code. Code
    // 5 gives "Access is denied. (error 5)" on an English system; without a text only "(error 5)"
    // is left.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    std::string result = Utf8FromWide(text);
    if (!result.empty()) {
        result += ' ';
    }
    return result + "(error " + std::to_string(error) + ")";
}

}  // namespace tarnwick::win32
