#pragma once

#include <cstddef>
#include <string>

#include "update/workers.h"

namespace tarnwick::cli {

// Every exit status of the program comes from here.
enum ExitStatus : int {
    kExitSucceeded = 0,      // the run reached its successful end; `list` found a device
    kExitFailed = 1,         // the run ended early or failed; `list` found nothing
    kExitUsageError = 2,     // bad command line, settings file, scenario or firmware file
    kExitInterrupted = 130,  // stopped by an interrupt (Ctrl-C, SIGTERM, SIGHUP), as shells count
};

// What `list` prints, and a run says as its error, when no Velmora device is found in either mode.
inline constexpr char kNoDevice[] = "No Velmora device found.";
// The same, for a run given a port with --device.
std::string NoDeviceAt(const std::string& location);

int ExitStatusFor(RunEnd end);
int ExitStatusForList(std::size_t devicesFound);

}  // namespace tarnwick::cli
