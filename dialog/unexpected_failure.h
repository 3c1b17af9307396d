#pragma once

#include <functional>
#include <string>

namespace tarnwick::dialog {

// The exit status of a desktop program that an unexpected error stopped.
inline constexpr int kExitUnexpectedFailure = 3;

// The program's last stop: runs `body` and returns its exit status. An exception that nothing
// else caught is told through `report` (the whole text) and ends the program with
// kExitUnexpectedFailure, where it would otherwise end the process without a word.
int RunReportingFailures(const std::function<int()>& body,
                         const std::function<void(const std::string&)>& report);

}  // namespace tarnwick::dialog
