#include "app/win32/window_placement.h"

#include <algorithm>

#include "dialog/placement.h"

namespace tarnwick::win32 {

void CentreOverOwner(HWND window) {
    HWND owner = GetWindow(window, GW_OWNER);
    RECT ownerFrame{};
    RECT frame{};
    if (owner == nullptr || !GetWindowRect(owner, &ownerFrame) || !GetWindowRect(window, &frame)) {
        return;
    }
    const LONG width = frame.right - frame.left;
    const LONG height = frame.bottom - frame.top;
    LONG left = ownerFrame.left + (ownerFrame.right - ownerFrame.left - width) / 2;
    LONG top = ownerFrame.top + (ownerFrame.bottom - ownerFrame.top - height) / 2;

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        // The top-left corner wins when the window is larger than the work area: its title bar
        // stays reachable.
        left = std::max(work.left, std::min(left, work.right - width));
        top = std::max(work.top, std::min(top, work.bottom - height));
    }
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PlaceBesideOwner(HWND note, HWND pane) {
    HWND owner = GetWindow(note, GW_OWNER);
    RECT ownerFrame{};
    RECT paneFrame{};
    RECT frame{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (owner == nullptr || !GetWindowRect(owner, &ownerFrame) ||
        !GetWindowRect(pane, &paneFrame) || !GetWindowRect(note, &frame) ||
        !GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
        return;
    }
    const auto toRect = [](const RECT& r) {
        return dialog::Rect{r.left, r.top, r.right, r.bottom};
    };
    const dialog::Rect place =
        dialog::PlaceNote(toRect(ownerFrame), toRect(paneFrame), frame.right - frame.left,
                          frame.bottom - frame.top, toRect(monitor.rcWork));
    SetWindowPos(note, nullptr, place.left, place.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace tarnwick::win32
