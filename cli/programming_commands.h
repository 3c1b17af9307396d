#pragma once

#include <memory>

#include <CLI/CLI.hpp>

#include "cli/command.h"

namespace tarnwick::cli {

// `tarnwick-cli upgrade`: the upgrade worker, with the built-in image or a --firmware file.
std::unique_ptr<Command> MakeUpgradeCommand(CLI::App& app);

// `tarnwick-cli recover`: the recovery worker for a device left in its boot-loader, with the
// built-in image or a --firmware file.
std::unique_ptr<Command> MakeRecoverCommand(CLI::App& app);

}  // namespace tarnwick::cli
