#pragma once

#include <memory>

#include <CLI/CLI.hpp>

#include "cli/command.h"

namespace tarnwick::cli {

// What `list` shows for a device whose location the system does not tell.
inline constexpr char kUnknownLocation[] = "(unknown)";

// `tarnwick-cli list`.
std::unique_ptr<Command> MakeListCommand(CLI::App& app);

}  // namespace tarnwick::cli
