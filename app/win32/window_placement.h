#pragma once

#include <windows.h>

namespace tarnwick::win32 {

// Puts `window` over the middle of its owner, kept inside the work area of the owner's monitor:
// the About dialog and the notes open where the operator is looking, not in the owner's corner.
void CentreOverOwner(HWND window);

}  // namespace tarnwick::win32
