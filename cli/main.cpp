/*
 * Builds the command line, parses it and runs the one command it selects. Each Make function
 * registers a subcommand on the parser and returns the object that will carry it out, so all of
 * them are called before parsing. What Run() returns becomes the process's exit status, while
 * parsing that ends early is answered here.
 */
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/list_command.h"
#include "cli/programming_commands.h"
#include "cli/terminal.h"
#include "cli/version_command.h"
#include "log/terminal_text.h"

int main(int argc, char** argv) {
    using namespace tarnwick::cli;

    SetUpStandardStreams();
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    // These point into the strings of `arguments`, which must stay alive and unchanged until
    // parsing is over.
    std::vector<const char*> argumentPointers;
    for (const std::string& argument : arguments) {
        argumentPointers.push_back(argument.c_str());
    }

    CLI::App app{"Firmware update, version and type of Velmora USB devices", "tarnwick-cli"};
    app.set_version_flag("--version", "tarnwick-cli " TARNWICK_VERSION);
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 success (list: a device found), 1 the run ended early or failed "
        "(list: no device), 2 usage error or bad settings, scenario or firmware file, or several "
        "devices present and no --device.\n");

    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(MakeListCommand(app));
    commands.push_back(MakeVersionCommand(app));
    commands.push_back(MakeUpgradeCommand(app));
    commands.push_back(MakeRecoverCommand(app));

    try {
        app.parse(static_cast<int>(argumentPointers.size()), argumentPointers.data());
    } catch (const CLI::ParseError& error) {
        // --help and --version end here too, with status 0. A usage error quotes what was
        // typed, which may hold anything: it is shown line by line, neutralised.
        std::ostringstream out;
        std::ostringstream err;
        // CLI11 has failure codes of its own, such as 106 for a missing required subcommand;
        // anything but 0 becomes the usage status, so callers see only the documented values.
        const int cliStatus = app.exit(error, out, err);
        WriteText(stdout, out.str());
        WriteText(stderr, tarnwick::TerminalSafeLines(err.str()));
        std::fflush(stdout);
        std::fflush(stderr);
        return cliStatus == 0 ? kExitSucceeded : kExitUsageError;
    }

    for (const auto& command : commands) {
        if (command->Selected()) {
            return command->Run();
        }
    }
    return kExitUsageError;
}
