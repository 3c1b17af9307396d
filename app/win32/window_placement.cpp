#include "app/win32/window_placement.h"

#include <algorithm>
#include <optional>

#include "dialog/placement.h"

namespace tarnwick::win32 {
namespace {

// Moves `window` so that the middle of its frame is at `centre`, kept inside `work` when there
// is one. The top-left corner wins when the window is larger than the work area: its title bar
// stays reachable.
void PlaceMiddleAt(HWND window, POINT centre, const std::optional<RECT>& work) {
    RECT frame{};
    if (!GetWindowRect(window, &frame)) {
        return;
    }
    const LONG width = frame.right - frame.left;
    const LONG height = frame.bottom - frame.top;
    LONG left = centre.x - width / 2;
    LONG top = centre.y - height / 2;
    if (work) {
        left = std::max(work->left, std::min(left, work->right - width));
        top = std::max(work->top, std::min(top, work->bottom - height));
    }
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

POINT Middle(const RECT& area) {
    return {area.left + (area.right - area.left) / 2, area.top + (area.bottom - area.top) / 2};
}

std::optional<RECT> WorkArea(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) {
        return std::nullopt;
    }
    return info.rcWork;
}

}  // namespace

void CentreOverOwner(HWND window) {
    HWND owner = GetWindow(window, GW_OWNER);
    RECT ownerFrame{};
    if (owner == nullptr || !GetWindowRect(owner, &ownerFrame)) {
        return;
    }
    PlaceMiddleAt(window, Middle(ownerFrame),
                  WorkArea(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST)));
}

void CentreOnScreenOrOwner(HWND window) {
    if (GetWindow(window, GW_OWNER) != nullptr) {
        CentreOverOwner(window);
        return;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    const std::optional<RECT> work = WorkArea(MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY));
    if (work) {
        PlaceMiddleAt(window, Middle(*work), work);
    }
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
