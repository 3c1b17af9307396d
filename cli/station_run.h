#pragma once

#include <string>

#include "cli/worker_run.h"

namespace tarnwick::cli {

// `tarnwick-cli upgrade --all`: every Velmora device present upgraded at once, each by its own
// worker, with its backup in a folder named after its USB port (see StationFolderName), its lines
// on stdout behind its port, and one verdict each; then "N passed, N failed". Returns the exit
// status: 0 only when every device passed.
int RunStation(const WorkerRequest& request);

// The --log file of the device at `location` for `--log path`: the device's folder name put
// before the name's extension, "run.rtf" -> "run-1-2.3.rtf", "run" -> "run-1-2.3".
std::string StationLogName(const std::string& path, const std::string& location);

}  // namespace tarnwick::cli
