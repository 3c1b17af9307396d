#pragma once

#include "cli/device_options.h"
#include "session/backend.h"

namespace tarnwick::cli {

// What a subcommand's device options ask of the backend.
session::BackendOptions BackendOptionsOf(const DeviceOptions& options);

}  // namespace tarnwick::cli
