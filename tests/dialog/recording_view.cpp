#include "tests/dialog/recording_view.h"

#include <algorithm>

#include "log/writers.h"

namespace tarnwick::test {

RecordingView::RecordingView() : uiThread_(std::this_thread::get_id()) {}

bool RecordingView::MenuItemEnabled(dialog::MenuItem item) const {
    const auto found = menuItems.find(item);
    return found != menuItems.end() && found->second;
}

bool RecordingView::Shows(const std::u16string& text) const {
    return log.Text().find(text) != std::u16string::npos;
}

std::size_t RecordingView::QueuedCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void RecordingView::Drain() {
    while (RunNext(std::chrono::milliseconds(0))) {
    }
}

bool RecordingView::RunUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        RunNext(std::chrono::milliseconds(100));
    }
    return true;
}

bool RecordingView::RunPostedUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        RunNext(std::chrono::milliseconds(100), true);
    }
    return true;
}

bool RecordingView::RunNext(std::chrono::milliseconds wait, bool postedOnly) {
    Queued next;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        auto found = queue_.end();
        const auto ready = [&] {
            found = std::find_if(queue_.begin(), queue_.end(), [postedOnly](const Queued& q) {
                return !postedOnly || q.done == nullptr;
            });
            return found != queue_.end();
        };
        if (!changed_.wait_for(lock, wait, ready)) {
            return false;
        }
        next = std::move(*found);
        queue_.erase(found);
    }
    next.call();
    if (next.done != nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        *next.done = true;
        changed_.notify_all();
    }
    return true;
}

void RecordingView::SetTitle(const std::string& text) {
    title = text;
    titles.push_back(text);
}

void RecordingView::AppendLog(const LogEntry& entry, const std::u16string& faceName) {
    log.Append(entry, faceName);
}

void RecordingView::ClearLog() {
    log.Clear();
}

void RecordingView::ScrollToBottom() {
    log.Scroll();
}

void RecordingView::ReleaseLogFocus() {
    log.ReleaseFocus();
    focus = "Upgrade";
}

void RecordingView::FocusAfterRun() {
    focus = "LogPane";
}

std::string RecordingView::PaneRtf() {
    return ToRtf(log.Visible());
}

void RecordingView::SetButtonsEnabled(bool enabled) {
    buttonsEnabled = enabled;
}

void RecordingView::ShowProgress(int programmed, int total) {
    progressProgrammed = programmed;
    progressTotal = total;
}

void RecordingView::SetMenuItemEnabled(dialog::MenuItem item, bool enabled) {
    menuItems[item] = enabled;
}

void RecordingView::ShowNote(dialog::Note note, const std::string& detail) {
    notes[note] = detail;
    noteTexts.erase(note);  // its own text again
}

void RecordingView::HideNote(dialog::Note note) {
    notes.erase(note);
    noteTexts.erase(note);
}

void RecordingView::SetNoteText(dialog::Note note, const std::string& text) {
    if (NoteShown(note)) {
        noteTexts[note] = text;
    }
}

void RecordingView::ShowWarning(const std::string& text) {
    warnings.push_back(text);
}

bool RecordingView::AskYesNo(const std::string& text) {
    questions.push_back(text);
    if (answers.empty()) {
        return false;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::string> RecordingView::AskSavePath() {
    if (savePaths.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> path = savePaths.front();
    savePaths.pop_front();
    return path;
}

std::optional<std::string> RecordingView::AskScenarioPath(const std::string& startFolder) {
    scenarioFolders.push_back(startFolder);
    if (scenarioPaths.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> path = scenarioPaths.front();
    scenarioPaths.pop_front();
    return path;
}

void RecordingView::ShowAbout() {
    ++aboutShown;
}

void RecordingView::EndDialog(int result) {
    endedWith = result;
}

void RecordingView::RunOnUiThread(const std::function<void()>& call) {
    if (std::this_thread::get_id() == uiThread_) {
        call();
        return;
    }
    bool done = false;
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(Queued{[&call] { call(); }, &done});
    changed_.notify_all();
    changed_.wait(lock, [&done] { return done; });
}

void RecordingView::PostToUiThread(std::function<void()> call) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(Queued{std::move(call), nullptr});
    changed_.notify_all();
}

void RecordingView::ProcessEventsOnce() {
    RunNext(std::chrono::milliseconds(100));
}

}  // namespace tarnwick::test
