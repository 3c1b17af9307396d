#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tarnwick::win32 {

// Start-up: the command line, the single-instance guard, the device settings, the device
// backend (SetupAPI and hid.dll, or the virtual device), the window classes, then the main
// dialog until it closes.
class CTarnwickApp {
public:
    explicit CTarnwickApp(HINSTANCE instance) : instance_(instance) {}

    // The exit status: 0 after the dialog closed (or after --help, --version), 1 when another
    // copy runs, 2 for a command-line, settings, scenario or start-up error.
    int Run(const std::vector<std::string>& arguments);

    // Where "Switch scenario..." starts: the scenarios beside the program, else the ones in the
    // source tree.
    static std::string ScenarioFolder();

private:
    HINSTANCE instance_;
};

// The process's command line as UTF-8 words, the program first.
std::vector<std::string> CommandLineArguments();

}  // namespace tarnwick::win32
