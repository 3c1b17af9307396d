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
    : format_(format), progressBar_(progressBar), out_(out), err_(err) {}

Console::~Console() {
    std::scoped_lock lock(mutex_);
    HideBar();
}

void Console::Show(const LogOp& op) {
    std::string text;
    if (format_ == OutputFormat::JsonLines) {
        text = ToJsonLine(op) + "\n";
    } else if (const auto* append = std::get_if<AppendOp>(&op)) {
        text = format_ == OutputFormat::Ansi ? ToAnsi(append->entry) : ToPlainText(append->entry);
    }
    if (text.empty()) {
        return;
    }
    std::scoped_lock lock(mutex_);
    if (ended_) {
        return;
    }
    HideBar();
    WriteText(out_, text);
    std::fflush(out_);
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
    std::scoped_lock lock(mutex_);
    HideBar();
    WriteText(err_, shown);
    std::fflush(err_);
    DrawBar();
}

void Console::End(int status) {
    std::scoped_lock lock(mutex_);
    if (ended_) {
        return;
    }
    ended_ = true;
    HideBar();
    total_ = 0;
    if (format_ == OutputFormat::JsonLines) {
        WriteText(out_, JsonEndLine(status) + "\n");
    }
    std::fflush(out_);
}

void Console::HideBar() {
    if (progressBar_ && total_ > 0) {
        WriteText(err_, kClearLine);
        std::fflush(err_);
    }
}

void Console::DrawBar() {
    if (progressBar_ && total_ > 0) {
        WriteText(err_, "\r" + ProgressBarText(programmed_, total_));
        std::fflush(err_);
    }
}

std::string ProgressBarText(int programmed, int total) {
    const int done = std::clamp(programmed, 0, total);
    const int filled = total > 0 ? done * kBarWidth / total : 0;
    const std::string count = std::to_string(done) + "/" + std::to_string(total);
    const std::size_t width = 2 * std::to_string(total).size() + 1;
    const std::string countField =
        std::string(width > count.size() ? width - count.size() : 0, ' ') + count;
    return "Programming [" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') +
           "] " + countField + " pages";
}

}  // namespace tarnwick::cli

namespace tarnwick::cli {

void PrintProgramError(const std::string& message) {
    WriteText(stderr, "tarnwick-cli: " + TerminalSafe(message) + "\n");
    std::fflush(stderr);
}

}  // namespace tarnwick::cli
