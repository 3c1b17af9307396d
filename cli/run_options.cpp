/*
 * Declares the output and log options of a run, and settles which output format applies when none
 * was asked for.
 */
#include "cli/run_options.h"

namespace tarnwick::cli {

void AddRunOptions(CLI::App& command, RunOptions& options) {
    command
        .add_option("--format", options.format,
                    "Output: text, ansi (colour) or jsonl (one JSON object per log operation); "
                    "default: ansi on a terminal unless NO_COLOR is set, else text")
        ->check(CLI::IsMember({"text", "ansi", "jsonl"}))
        ->type_name("FORMAT");
    command
        .add_option("--log", options.logFile,
                    "Write the log as rich text (RTF) to FILE when the run ends, also after a "
                    "failure")
        ->type_name("FILE");
}

OutputFormat ChooseOutputFormat(const std::string& asked, bool stdoutIsTerminal,
                                const char* noColor) {
    if (asked == "text") {
        return OutputFormat::Text;
    }
    if (asked == "ansi") {
        return OutputFormat::Ansi;
    }
    if (asked == "jsonl") {
        return OutputFormat::JsonLines;
    }
    // An empty NO_COLOR counts as unset. On a terminal with no --format, NO_COLOR=1 gives plain
    // text and NO_COLOR= still gives colour; an explicit "ansi" has returned above, whatever the
    // variable holds.
    const bool colourRefused = noColor != nullptr && noColor[0] != '\0';
    return stdoutIsTerminal && !colourRefused ? OutputFormat::Ansi : OutputFormat::Text;
}

}  // namespace tarnwick::cli
