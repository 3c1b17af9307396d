#pragma once

#include <windows.h>

namespace tarnwick::win32 {

// Puts `window` over the middle of its owner, kept inside the work area of the owner's monitor:
// the About dialog and the notes open where the operator is looking, not in the owner's corner.
void CentreOverOwner(HWND window);

// Puts a note beside its owner, else over the top of the owner's log pane `pane`, inside the work
// area of the owner's monitor: where it hides least of the lines being written.
void PlaceBesideOwner(HWND note, HWND pane);

// A window of its own (the main dialog, a box shown before it) in the middle of the work area
// of the monitor the operator works on, the one under the mouse; an owned one over its owner.
// Called once the window has its final size.
void CentreOnScreenOrOwner(HWND window);

}  // namespace tarnwick::win32
