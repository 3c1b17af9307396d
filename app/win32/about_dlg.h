#pragma once

#include <windows.h>

namespace tarnwick::win32 {

// The About dialog: the program's name, its version and its version history. Modal.
class CAboutDlg {
public:
    static void DoModal(HINSTANCE instance, HWND owner);
};

}  // namespace tarnwick::win32
