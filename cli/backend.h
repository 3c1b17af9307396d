#pragma once

#include <optional>
#include <string>

#include "cli/device_options.h"
#include "session/session.h"

namespace tarnwick::cli {

// What a subcommand's device options, and its --firmware file if it takes one, ask of the
// session.
session::SessionOptions SessionOptionsOf(const DeviceOptions& options,
                                         const std::optional<std::string>& firmwareFile = {});

}  // namespace tarnwick::cli
