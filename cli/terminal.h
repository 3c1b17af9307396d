#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::cli {

// Puts standard output and error into the state the program writes them in: every byte goes out
// as written (no line-end translation), a reader that goes away does not end the process, and a
// console that can show colour and redraw a line is asked to. Called once, first thing in main.
void SetUpStandardStreams();

// Whether standard output / error is a terminal that takes ANSI colour and "\r\033[K" redraws.
// A file, a pipe or the null device is none.
bool StdoutIsTerminal();
bool StderrIsTerminal();

// Writes UTF-8 text to stdout or stderr: to a console as the characters it stands for (a Windows
// console would read the bytes in its own code page), to anything else byte for byte. The caller
// flushes, as after fputs.
void WriteText(std::FILE* stream, std::string_view utf8);

// The program's arguments (argv[0] included) as UTF-8, whatever the system's code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace tarnwick::cli
