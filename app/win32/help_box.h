#pragma once

#include <windows.h>

#include <string>

namespace tarnwick::win32 {

// The answer to --help, and to a command line the program cannot take: a text laid out in
// columns for a terminal, shown as a terminal shows it (a fixed-pitch font), which a message
// box's proportional font puts out of line. The text can be selected and copied. Modal, in the
// middle of the screen.
class CHelpBox {
public:
    // `icon`: MB_ICONINFORMATION or MB_ICONERROR, with the system's sound for it.
    static void DoModal(HINSTANCE instance, const std::string& text, UINT icon);
};

}  // namespace tarnwick::win32
