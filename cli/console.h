#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "cli/run_options.h"
#include "log/log_document.h"

namespace tarnwick::cli {

// The terminal side of a run: log operations on stdout in the chosen format, and on stderr the
// trace lines and, on a terminal, a progress bar that never gets mixed into a line of text.
//
// Nothing waits for the output but the output itself: every call queues its text and returns,
// and threads of the console's own write the queues out in order, one per stream (one for both
// while the bar is drawn: the bar must never get between the characters of a line). A reader that
// stops reading (a pager left open, a stalled consumer of jsonl) then holds up neither the worker,
// which may be in the middle of a command, nor the thread that acts on interrupts, nor the other
// stream. The queues hold at most one run's output.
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
    // Text for stdout as it is, already in the console's format (the lines of one device of
    // several); nothing once the log output is closed.
    void Out(std::string text);
    // Closes the log output as End does, with `lastText` (if any) as the last of it.
    void Close(std::string lastText);
    OutputFormat Format() const { return format_; }

    // True once everything queued so far is written out.
    bool Written();
    // Waits until everything queued so far is written out, at most `bound`; true when it is.
    bool WaitUntilWritten(std::chrono::milliseconds bound);
    // Calls `call` (on any thread) each time the queue has been written out, and once now if it
    // already is; for a thread that waits for something else as well.
    void OnWritten(std::function<void()> call);

private:
    void HideBar();
    void DrawBar();
    struct Writer {
        std::deque<std::pair<std::FILE*, std::string>> queue;
        bool writing = false;  // holds a piece taken off the queue
        std::thread thread;
    };

    void Queue(std::FILE* stream, std::string text);
    void WriteOut(Writer& writer);
    bool AllWritten() const;

    std::mutex mutex_;
    std::condition_variable changed_;
    OutputFormat format_;
    bool progressBar_;
    std::FILE* out_;
    std::FILE* err_;
    int programmed_ = 0;
    int total_ = 0;  // 0: no bar shown
    bool ended_ = false;
    bool closing_ = false;
    std::function<void()> onWritten_;
    Writer writers_[2];  // stdout's (and both streams' while the bar is drawn), stderr's
};

// Renders the bar without the leading carriage return, e.g. "Programming [#####-----]  80/161".
std::string ProgressBarText(int programmed, int total);

}  // namespace tarnwick::cli

namespace tarnwick::cli {

// An error of the program itself (not of the device): one line on stderr, "tarnwick-cli: ...".
// The message may quote a file or the system; its control characters are neutralised. Once a
// run's Console exists, its Diagnostic keeps such a line in order with the rest of stderr.
void PrintProgramError(const std::string& message);
std::string ProgramErrorLine(const std::string& message);

}  // namespace tarnwick::cli
