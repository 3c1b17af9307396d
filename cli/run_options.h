#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace tarnwick::cli {

enum class OutputFormat { Text, Ansi, JsonLines };

// How a worker's run is shown and kept: the options of `version` and `upgrade`.
struct RunOptions {
    std::string format;  // "text", "ansi", "jsonl"; empty: chosen by the terminal
    std::optional<std::string> logFile;
};

void AddRunOptions(CLI::App& command, RunOptions& options);

// The --format asked for; without one, ANSI colour on a terminal unless NO_COLOR is set to
// something, plain text otherwise.
OutputFormat ChooseOutputFormat(const std::string& asked, bool stdoutIsTerminal,
                                const char* noColor);

}  // namespace tarnwick::cli
