#pragma once

// A view without a toolkit: it records what the dialog's logic shows and answers its questions
// from a script. The thread that constructs it is its UI thread: calls handed over from other
// threads wait in a queue until the test runs them (Drain, RunUntil), as a window's message
// loop would.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dialog/dialog_view.h"
#include "log/log_document.h"

namespace tarnwick::test {

class RecordingView final : public dialog::DialogView {
public:
    RecordingView();

    // What is shown. UI thread only.
    std::string title;
    std::vector<std::string> titles;  // every title set, in order
    LogDocument log;
    std::string focus = "none";  // "Upgrade" or "LogPane": where the logic put the focus last
    bool buttonsEnabled = true;
    int progressProgrammed = 0;
    int progressTotal = 0;
    std::map<dialog::MenuItem, bool> menuItems;     // as last set; unset items are not in it
    std::map<dialog::Note, std::string> notes;      // shown ones, with their detail
    std::map<dialog::Note, std::string> noteTexts;  // text changes of shown notes, the last one
    std::vector<std::string> warnings;
    std::vector<std::string> questions;
    std::vector<std::string> scenarioFolders;  // where each scenario chooser started
    int aboutShown = 0;
    std::optional<int> endedWith;

    // The operator's answers, taken in order; none left: cancel, or "No".
    std::deque<std::optional<std::string>> savePaths;
    std::deque<std::optional<std::string>> scenarioPaths;
    std::deque<bool> answers;

    bool MenuItemEnabled(dialog::MenuItem item) const;
    bool NoteShown(dialog::Note note) const { return notes.count(note) > 0; }
    // What the pane shows now.
    std::vector<AppendOp> Visible() const { return log.Visible(); }
    bool Shows(const std::u16string& text) const;

    // Calls waiting for the UI thread.
    std::size_t QueuedCalls();
    // Runs the calls queued so far, and any they queue, without waiting for more.
    void Drain();
    // Runs queued calls, waiting for more, until `done` holds; false when it still does not
    // after `limit` (a worker that hangs).
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::seconds limit = std::chrono::seconds(60));
    // The same, but runs only posted calls: a worker waiting to show its next line stays
    // waiting, so what the UI thread does meanwhile is seen on its own.
    bool RunPostedUntil(const std::function<bool()>& done,
                        std::chrono::seconds limit = std::chrono::seconds(60));

    // dialog::DialogView
    void SetTitle(const std::string& text) override;
    void AppendLog(const LogEntry& entry, const std::u16string& faceName) override;
    void ClearLog() override;
    void ScrollToBottom() override;
    void ReleaseLogFocus() override;
    void FocusAfterRun() override;
    std::string PaneRtf() override;
    void SetButtonsEnabled(bool enabled) override;
    void ShowProgress(int programmed, int total) override;
    void SetMenuItemEnabled(dialog::MenuItem item, bool enabled) override;
    void ShowNote(dialog::Note note, const std::string& detail) override;
    void HideNote(dialog::Note note) override;
    void SetNoteText(dialog::Note note, const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    std::optional<std::string> AskSavePath() override;
    std::optional<std::string> AskScenarioPath(const std::string& startFolder) override;
    void ShowAbout() override;
    void EndDialog(int result) override;
    void RunOnUiThread(const std::function<void()>& call) override;
    void PostToUiThread(std::function<void()> call) override;
    void ProcessEventsOnce() override;

private:
    struct Queued {
        std::function<void()> call;
        bool* done = nullptr;  // set when a waiting thread handed the call over
    };

    // Takes the next call, waiting at most `wait`; runs it. False when none came.
    bool RunNext(std::chrono::milliseconds wait, bool postedOnly = false);

    const std::thread::id uiThread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Queued> queue_;
};

}  // namespace tarnwick::test
