#pragma once

// Where the dialog's windows go on the screen, in pixels, apart from the toolkit that moves them:
// the main dialog fitted to the screen's free area, and the notes placed where they hide least of
// the log.

namespace tarnwick::dialog {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;  // exclusive
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// What the main dialog gives up to fit into an area: its log pane shrinks, the buttons stay
// whole. Sizes in pixels; `frameWidth` and `frameHeight` are the whole window's, title bar
// and borders included.
struct FitNeed {
    int frameWidth = 0;
    int frameHeight = 0;
    int areaWidth = 0;
    int areaHeight = 0;
    // How far the pane may shrink: its height down to a few lines; its width as far as the free
    // stretch between the two groups of buttons allows.
    int paneHeightSpare = 0;
    int rowWidthSpare = 0;
};

struct PaneCut {
    int width = 0;   // pixels taken off the pane's width (and the row's free stretch)
    int height = 0;  // pixels taken off the pane's height; the buttons move up as much
    bool operator==(const PaneCut&) const = default;
};

// Just enough to fit, never more than the spare. A dialog that still does not fit after the whole
// spare is cut keeps its top-left corner on screen (see KeepInside).
PaneCut CutToFit(const FitNeed& need);

// `window` moved as little as possible to lie inside `area`; where it is larger, its top-left
// corner stays inside, so the title bar and the menu stay reachable.
Rect KeepInside(const Rect& window, const Rect& area);

// Where a note of `width` x `height` opens beside the main dialog `owner`: right of it, else left
// of it, else below, else above, whichever first fits in `area`. On a screen with no room beside
// the dialog it covers the top of the log pane `pane`, whose oldest lines matter least: the newest
// lines are written at the bottom. Always inside `area`.
Rect PlaceNote(const Rect& owner, const Rect& pane, int width, int height, const Rect& area);

}  // namespace tarnwick::dialog
