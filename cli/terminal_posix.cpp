#include "cli/terminal.h"

#include <unistd.h>

#include <csignal>

namespace tarnwick::cli {

void SetUpStandardStreams() {
    // A reader that goes away (`| head`) must not kill an upgrade halfway through programming:
    // output then fails quietly and the run goes on to its end.
    std::signal(SIGPIPE, SIG_IGN);
}

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) != 0;
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

void WriteText(std::FILE* stream, std::string_view utf8) {
    // A terminal here takes the bytes as UTF-8.
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // The arguments reach us as the bytes the caller passed; UTF-8 in every locale we support.
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace tarnwick::cli
