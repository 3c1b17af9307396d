#pragma once

#include <memory>

#include <CLI/CLI.hpp>

#include "cli/command.h"

namespace tarnwick::cli {

// `tarnwick-cli version`: the version query worker.
std::unique_ptr<Command> MakeVersionCommand(CLI::App& app);

}  // namespace tarnwick::cli
