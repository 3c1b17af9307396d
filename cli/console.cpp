/*
 * Queues a run's output under one mutex and lets two writer threads carry it to stdout and stderr.
 * Out and Diagnostic take the bar off, queue their text and draw the bar again under one lock, so
 * no other call's text lands between those pieces. A writer takes one piece at a time and drops
 * the lock while it writes, so a blocked stream does not hold up callers that queue text. Close
 * ends log text and progress but not diagnostics; the destructor lets both writers drain their
 * queues, then joins them.
 */
#include "cli/console.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "cli/terminal.h"
#include "log/terminal_text.h"
#include "log/writers.h"

namespace tarnwick::cli {

namespace {

constexpr int kBarWidth = 30;
constexpr char kClearLine[] = "\r\033[K";

}  // namespace

Console::Console(OutputFormat format, bool progressBar, std::FILE* out, std::FILE* err)
    : format_(format), progressBar_(progressBar), out_(out), err_(err) {
    for (Writer& writer : writers_) {
        writer.thread = std::thread([this, &writer] { WriteOut(writer); });
    }
}

Console::~Console() {
    {
        std::scoped_lock lock(mutex_);
        HideBar();
        closing_ = true;
        changed_.notify_all();
    }
    // The writers write out what is left first; a run that must not wait for its output ends
    // the process before it gets here.
    for (Writer& writer : writers_) {
        writer.thread.join();
    }
}

void Console::Queue(std::FILE* stream, std::string text) {
    // With the bar on, both streams share writer 0, which keeps bar and text in queue order, and
    // writer 1 stays idle. The caller must hold mutex_.
    Writer& writer = writers_[progressBar_ || stream == out_ ? 0 : 1];
    writer.queue.emplace_back(stream, std::move(text));
    changed_.notify_all();
}

void Console::WriteOut(Writer& writer) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !writer.queue.empty() || closing_; });
        if (writer.queue.empty()) {
            return;
        }
        auto [stream, text] = std::move(writer.queue.front());
        writer.queue.pop_front();
        // The piece has left the queue but is not on the stream yet; this flag keeps AllWritten
        // false until the flush is done.
        writer.writing = true;
        lock.unlock();
        WriteText(stream, text);
        std::fflush(stream);
        lock.lock();
        writer.writing = false;
        if (AllWritten()) {
            changed_.notify_all();
            // Runs with mutex_ held, so the callback must not call back into a Console method that
            // locks.
            if (onWritten_) {
                onWritten_();
            }
        }
    }
}

bool Console::AllWritten() const {
    for (const Writer& writer : writers_) {
        if (!writer.queue.empty() || writer.writing) {
            return false;
        }
    }
    return true;
}

bool Console::Written() {
    std::scoped_lock lock(mutex_);
    return AllWritten();
}

bool Console::WaitUntilWritten(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return AllWritten(); });
}

void Console::OnWritten(std::function<void()> call) {
    std::scoped_lock lock(mutex_);
    onWritten_ = std::move(call);
    if (onWritten_ && AllWritten()) {
        onWritten_();
    }
}

void Console::Show(const LogOp& op) {
    std::string text;
    if (format_ == OutputFormat::JsonLines) {
        text = ToJsonLine(op) + "\n";
    } else if (const auto* append = std::get_if<AppendOp>(&op)) {
        text = format_ == OutputFormat::Ansi ? ToAnsi(append->entry) : ToPlainText(append->entry);
    }
    // In text and ANSI an operation other than an append leaves the text empty, and Out drops it.
    Out(std::move(text));
}

void Console::Out(std::string text) {
    if (text.empty()) {
        return;
    }
    std::scoped_lock lock(mutex_);
    if (ended_) {
        return;
    }
    HideBar();
    Queue(out_, std::move(text));
    DrawBar();
}

void Console::Progress(int programmed, int total) {
    if (!progressBar_) {
        return;
    }
    std::scoped_lock lock(mutex_);
    if (ended_) {
        return;
    }
    HideBar();
    programmed_ = programmed;
    total_ = std::max(total, 0);
    DrawBar();
}

void Console::Diagnostic(const std::string& line) {
    std::string shown = line;
    if (!shown.empty() && shown.back() == '\n') {
        shown.pop_back();
    }
    shown = TerminalSafe(shown) + "\n";
    // ended_ is not checked here: diagnostics still go out after Close.
    std::scoped_lock lock(mutex_);
    HideBar();
    Queue(err_, std::move(shown));
    DrawBar();
}

void Console::End(int status) {
    Close(format_ == OutputFormat::JsonLines ? JsonEndLine(status) + "\n" : std::string());
}

void Console::Close(std::string lastText) {
    std::scoped_lock lock(mutex_);
    if (ended_) {
        return;
    }
    ended_ = true;
    HideBar();
    // Must follow HideBar, which needs the old total to know that a bar is up; with 0 a later
    // Diagnostic draws none.
    total_ = 0;
    if (!lastText.empty()) {
        Queue(out_, std::move(lastText));
    }
}

void Console::HideBar() {
    if (progressBar_ && total_ > 0) {
        Queue(err_, kClearLine);
    }
}

void Console::DrawBar() {
    if (progressBar_ && total_ > 0) {
        Queue(err_, "\r" + ProgressBarText(programmed_, total_));
    }
}

std::string ProgressBarText(int programmed, int total) {
    const int done = std::clamp(programmed, 0, total);
    const int filled = total > 0 ? done * kBarWidth / total : 0;
    const std::string count = std::to_string(done) + "/" + std::to_string(total);
    // The width of the longest count, so the line keeps its length as the count grows. At 80 of
    // 161, 80 * 30 / 161 fills 14 cells, and "80/161" gets one space to reach 2 * 3 + 1 = 7
    // characters.
    const std::size_t width = 2 * std::to_string(total).size() + 1;
    const std::string countField =
        std::string(width > count.size() ? width - count.size() : 0, ' ') + count;
    return "Programming [" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') +
           "] " + countField + " pages";
}

}  // namespace tarnwick::cli

namespace tarnwick::cli {

std::string ProgramErrorLine(const std::string& message) {
    return "tarnwick-cli: " + message;
}

void PrintProgramError(const std::string& message) {
    WriteText(stderr, ProgramErrorLine(TerminalSafe(message)) + "\n");
    std::fflush(stderr);
}

}  // namespace tarnwick::cli
