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
    // copy runs, 2 for a command-line, settings, scenario or start-up error (the dialog could
    // not be shown included). An exception that ended the dialog is thrown on.
    int Run(const std::vector<std::string>& arguments);

    // Where "Switch scenario..." starts: the scenarios beside the program, else the ones in the
    // source tree.
    static std::string ScenarioFolder();

private:
    HINSTANCE instance_;
};

// A failure the operator must hear of before the program ends: in a box (a program started from
// Explorer has no console) and on standard error, for a script that started it.
void ReportFailure(const std::string& text);

// The process's command line as UTF-8 words, the program first.
std::vector<std::string> CommandLineArguments();

}  // namespace tarnwick::win32
