#pragma once

#include <optional>
#include <string>

#include "cli/device_options.h"
#include "cli/run_options.h"

namespace tarnwick::cli {

enum class WorkerKind { VersionQuery, Upgrade, Recovery };

struct WorkerRequest {
    WorkerKind kind = WorkerKind::VersionQuery;
    DeviceOptions device;
    RunOptions run;
    std::optional<std::string> firmwareFile;    // the upgrade's and the recovery's --firmware
    std::optional<std::string> deviceLocation;  // --device
    bool all = false;                           // --all: every device present (the upgrade)
    std::optional<int> wait;                    // --wait N, with --all
};

// Checks every input (settings, firmware, scenario, log path) before the device is opened, runs
// the worker on this thread with its log streamed to the terminal, writes the --log file, and
// returns the exit status.
int RunWorker(const WorkerRequest& request);

}  // namespace tarnwick::cli
