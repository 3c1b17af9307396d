#pragma once

// The desktop program's command line, the same on every platform.

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::dialog {

struct AppOptions {
    bool simulate = false;
    std::string scenarioFile;  // with --simulate=FILE or --simulate FILE
    std::optional<std::string> settingsFile;
    // With --firmware FILE: programmed in place of the built-in image.
    std::optional<std::string> firmwareFile;
    bool virtualTime = false;
    bool trace = false;  // every report to and from the device on stderr
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    std::optional<AppOptions> options;
    std::string error;     // when options is empty
    std::string helpText;  // the usage text
};

// `arguments[0]` is the program; the rest UTF-8.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace tarnwick::dialog
