#include "cli/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "device/wide_text_win32.h"

namespace tarnwick::cli {

namespace {

// A console handle answers GetConsoleMode; a file, a pipe or NUL does not (_isatty is true for
// NUL too, so it cannot tell).
bool IsVirtualTerminal(DWORD stdHandle) {
    DWORD mode = 0;
    const HANDLE handle = ::GetStdHandle(stdHandle);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) &&
           (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// Asks a console to interpret ANSI sequences; consoles before Windows 10 refuse, and then count
// as no terminal: plain text and no progress bar.
void EnableVirtualTerminal(DWORD stdHandle) {
    DWORD mode = 0;
    const HANDLE handle = ::GetStdHandle(stdHandle);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
        ::SetConsoleMode(handle,
                         mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

// The console behind a C stream, or nothing when the stream goes to a file, a pipe or NUL.
HANDLE ConsoleOf(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
        return nullptr;
    }
    return handle;
}

}  // namespace

void SetUpStandardStreams() {
    // The C runtime would turn every "\n" into CR LF: the output must be byte for byte what the
    // program writes, the same as on every other system. Consoles take a bare LF.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    EnableVirtualTerminal(STD_OUTPUT_HANDLE);
    EnableVirtualTerminal(STD_ERROR_HANDLE);
}

bool StdoutIsTerminal() {
    return IsVirtualTerminal(STD_OUTPUT_HANDLE);
}

bool StderrIsTerminal() {
    return IsVirtualTerminal(STD_ERROR_HANDLE);
}

void WriteText(std::FILE* stream, std::string_view utf8) {
    const HANDLE console = ConsoleOf(stream);
    if (console == nullptr) {
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
        return;
    }
    // A console reads bytes in its output code page, which is rarely UTF-8: it is given the
    // characters themselves, after what the stream still holds.
    std::fflush(stream);
    const std::wstring wide = WideFromUtf8(utf8);
    std::size_t done = 0;
    while (done < wide.size()) {
        // In pieces (old consoles take at most 64 KiB a call), never between two surrogates.
        std::size_t chunk = std::min<std::size_t>(wide.size() - done, 16384);
        if (done + chunk < wide.size() && IS_HIGH_SURROGATE(wide[done + chunk - 1])) {
            --chunk;
        }
        DWORD written = 0;
        if (!::WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(chunk), &written,
                             nullptr) ||
            written == 0) {
            return;  // a console that takes nothing: as with a stream that fails, output is lost
        }
        done += written;
    }
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // argv is in the ANSI code page, which cannot hold every file name: take the UTF-16 command
    // line instead.
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Utf8FromWide(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

}  // namespace tarnwick::cli
