#pragma once

#include <optional>
#include <string>

#include "sim/scenario.h"
#include "sim/virtual_device.h"

namespace tarnwick::sim {

struct StateLoad {
    std::optional<DeviceState> state;  // set when the file was read
    bool missing = false;              // no file yet: start from the scenario
    std::string error;                 // the file exists but cannot be used
};

// JSON: {"version": 33, "mode": "application", "image_complete": true, "blocks": [256 hex texts]}.
StateLoad LoadDeviceState(const std::string& path);

// Why the scenario's state file cannot be used; empty when it can (or there is none, or no file
// at its name yet).
std::string StateFileError(const Scenario& scenario);

// Writes a temporary file next to `path`, then renames it over `path`, so a reader never sees half
// a state.
bool SaveDeviceState(const std::string& path, const DeviceState& state);

}  // namespace tarnwick::sim
