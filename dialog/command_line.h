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
    bool virtualTime = false;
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
