#include "dialog/placement.h"

#include <algorithm>

namespace tarnwick::dialog {
namespace {

// Air between the dialog and a note beside it.
constexpr int kGap = 8;

Rect At(int left, int top, int width, int height) {
    return Rect{left, top, left + width, top + height};
}

bool Inside(const Rect& window, const Rect& area) {
    return window.left >= area.left && window.top >= area.top && window.right <= area.right &&
           window.bottom <= area.bottom;
}

}  // namespace

PaneCut CutToFit(const FitNeed& need) {
    const auto cut = [](int size, int room, int spare) {
        return std::clamp(size - room, 0, std::max(spare, 0));
    };
    return PaneCut{cut(need.frameWidth, need.areaWidth, need.rowWidthSpare),
                   cut(need.frameHeight, need.areaHeight, need.paneHeightSpare)};
}

Rect KeepInside(const Rect& window, const Rect& area) {
    // The far edge first, then the near one: where both cannot hold, the near one wins.
    const int left = std::max(area.left, std::min(window.left, area.right - window.Width()));
    const int top = std::max(area.top, std::min(window.top, area.bottom - window.Height()));
    return At(left, top, window.Width(), window.Height());
}

Rect PlaceNote(const Rect& owner, const Rect& pane, int width, int height, const Rect& area) {
    // Beside the dialog, level with the top of the log; below or above it, level with its left.
    const int besideTop = std::clamp(pane.top, area.top, std::max(area.top, area.bottom - height));
    const int alongLeft =
        std::clamp(owner.left, area.left, std::max(area.left, area.right - width));
    const Rect beside[] = {
        At(owner.right + kGap, besideTop, width, height),
        At(owner.left - kGap - width, besideTop, width, height),
        At(alongLeft, owner.bottom + kGap, width, height),
        At(alongLeft, owner.top - kGap - height, width, height),
    };
    for (const Rect& place : beside) {
        if (Inside(place, area)) {
            return place;
        }
    }
    const int paneMiddle = (pane.left + pane.right) / 2;
    return KeepInside(At(paneMiddle - width / 2, pane.top, width, height), area);
}

}  // namespace tarnwick::dialog
