#pragma once

#include <memory>

#include <CLI/CLI.hpp>

#include "cli/command.h"

namespace tarnwick::cli {

// `tarnwick-cli list`.
std::unique_ptr<Command> MakeListCommand(CLI::App& app);

}  // namespace tarnwick::cli
