#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "cli/run_options.h"
#include "log/log_document.h"

namespace tarnwick::cli {

// The terminal side of a run: log operations on stdout in the chosen format, and on stderr the
// trace lines and, on a terminal, a progress bar that never gets mixed into a line of text.
class Console {
public:
    Console(OutputFormat format, bool progressBar, std::FILE* out = stdout,
            std::FILE* err = stderr);
    ~Console();

    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // A log-pane operation. Text and ANSI show the appends only; jsonl shows every operation.
    void Show(const LogOp& op);
    // Pages programmed so far; total 0 takes the bar away.
    void Progress(int programmed, int total);
    // One line on stderr (a trace line, a notice), control characters neutralised.
    void Diagnostic(const std::string& line);
    // The closing line of jsonl output; nothing in the other formats. The first call closes the
    // log output: a log operation or a second End after it shows nothing, so the closing line
    // stays last even when a run is stopped while its worker still writes.
    void End(int status);

private:
    void HideBar();
    void DrawBar();

    std::mutex mutex_;
    OutputFormat format_;
    bool progressBar_;
    std::FILE* out_;
    std::FILE* err_;
    int programmed_ = 0;
    int total_ = 0;  // 0: no bar shown
    bool ended_ = false;
};

// Renders the bar without the leading carriage return, e.g. "Programming [#####-----]  80/161".
std::string ProgressBarText(int programmed, int total);

}  // namespace tarnwick::cli

namespace tarnwick::cli {

// An error of the program itself (not of the device): one line on stderr, "tarnwick-cli: ...".
// The message may quote a file or the system; its control characters are neutralised.
void PrintProgramError(const std::string& message);

}  // namespace tarnwick::cli
