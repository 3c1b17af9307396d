#pragma once

#include <windows.h>

#include <string>

#include "app/win32/win32_handles.h"

namespace tarnwick::win32 {

// What one WM_DEVICECHANGE asks of the dialog.
enum class DeviceChange {
    None,              // another event, or another kind of device
    InterfaceArrived,  // some HID interface came: the logic looks for the device
    InterfaceRemoved,  // some HID interface went: the logic looks whether the device went
    OemDevice,         // an OEM device event: told to the operator as it is
};

// Reads the event's header only for arrivals and completed removals: the other events may carry
// no data at all.
DeviceChange ClassifyDeviceChange(WPARAM event, LPARAM data);

struct NotificationRegistration {
    DeviceNotification notification;  // empty when it failed
    std::string error;                // why, for the operator
};

// Asks for arrivals and removals of HID interfaces, sent to `window` as WM_DEVICECHANGE.
NotificationRegistration RegisterHidNotifications(HWND window);

// The system's text for an error code, with the code: "text (error N)".
std::string SystemErrorText(DWORD error);

}  // namespace tarnwick::win32
