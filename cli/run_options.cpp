#include "cli/run_options.h"

#include <map>

namespace tarnwick::cli {

void AddRunOptions(CLI::App& command, RunOptions& options)
{
    const std::map<std::string, OutputFormat> formats{
        {"text", OutputFormat::Text},
        {"ansi", OutputFormat::Ansi},
        {"jsonl", OutputFormat::JsonLines},
    };
    command
        .add_option("--format", options.format,
                    "Output: text, ansi (colour) or jsonl (one JSON object per log operation); "
                    "default: ansi on a terminal unless NO_COLOR is set, else text")
        ->transform(CLI::CheckedTransformer(formats))
        ->type_name("FORMAT");
    command
        .add_option("--log", options.logFile,
                    "Write the log as rich text (RTF) to FILE when the run ends, also after a "
                    "failure")
        ->type_name("FILE");
}

OutputFormat DefaultOutputFormat(bool stdoutIsTerminal, const char* noColor)
{
    const bool colourRefused = noColor != nullptr && noColor[0] != '\0';
    return stdoutIsTerminal && !colourRefused ? OutputFormat::Ansi : OutputFormat::Text;
}

}  // namespace tarnwick::cli
