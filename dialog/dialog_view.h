#pragma once

// What the main dialog's logic asks of a window toolkit. Each front end (Qt on Linux, Win32 on
// Windows) implements it over its own widgets and forwards its own events to DialogLogic; the
// decisions themselves live in DialogLogic only.

#include <functional>
#include <optional>
#include <string>

#include "log/log_entry.h"

namespace tarnwick::dialog {

// The menu items whose state the logic decides.
enum class MenuItem {
    Recover,  // File > "&Recover boot-loader device"
    PlugDevice,
    UnplugDevice,
    PlugUnrelated,
    UnplugUnrelated,
    SwitchScenario,  // the "Virtual device" items: only under simulation
};

// Notes that do not stop the operator: shown (and raised) or hidden by the logic.
enum class Note {
    NotificationFailed,    // device notifications could not be set up
    CloseRefused,          // a close was asked for while a run goes on
    RecoverHint,           // the device waits in its boot-loader, where only Recover reaches it
    ConfigurationMissing,  // the firmware was programmed, but no backup was there to write back
    SeveralDevices,        // a run was refused: several devices are plugged in
};

// Every call comes on the UI thread. Texts and paths are UTF-8.
class DialogView {
public:
    virtual ~DialogView() = default;

    // The title bar: the device's state.
    virtual void SetTitle(const std::string& text) = 0;

    // The log pane.
    virtual void AppendLog(const LogEntry& entry, const std::u16string& faceName) = 0;
    virtual void ClearLog() = 0;
    virtual void ScrollToBottom() = 0;
    // Keyboard focus to "Upgrade", off the pane, so its colours show without a selection.
    virtual void ReleaseLogFocus() = 0;
    // The focus steps at the end of a worker's run.
    virtual void FocusAfterRun() = 0;
    // The pane's content as RTF, exactly as it shows; what File > Save writes.
    virtual std::string PaneRtf() = 0;

    // "Upgrade", "OK", "Cancel" and "Get Firmware Version" together.
    virtual void SetButtonsEnabled(bool enabled) = 0;
    // Pages programmed out of the image's page count; total 0 hides the progress.
    virtual void ShowProgress(int programmed, int total) = 0;
    // Items the front end does not have (the "Virtual device" menu without simulation) are
    // ignored.
    virtual void SetMenuItemEnabled(MenuItem item, bool enabled) = 0;

    // Non-modal notes; `detail` (may be empty) is shown under the note's own text.
    virtual void ShowNote(Note note, const std::string& detail) = 0;
    virtual void HideNote(Note note) = 0;
    // Changes the text of a note that is up, where it is: it neither comes forward nor takes the
    // focus, so a key the operator meant for it still reaches it. Nothing when it is not up; the
    // next ShowNote shows the note's own text again.
    virtual void SetNoteText(Note note, const std::string& text) = 0;

    // Modal boxes captioned with the program's name.
    virtual void ShowWarning(const std::string& text) = 0;
    virtual bool AskYesNo(const std::string& text) = 0;
    // File choosers; nothing when the operator cancels.
    virtual std::optional<std::string> AskSavePath() = 0;
    virtual std::optional<std::string> AskScenarioPath(const std::string& startFolder) = 0;
    // The About dialog, modal.
    virtual void ShowAbout() = 0;
    // Closes the dialog; the logic calls it only when closing is safe.
    virtual void EndDialog(int result) = 0;

    // Threads. RunOnUiThread runs `call` on the UI thread and returns once it has run (at once
    // when called there); PostToUiThread queues it and returns; ProcessEventsOnce waits for UI
    // events and handles them (used while the dialog waits for its workers to end).
    virtual void RunOnUiThread(const std::function<void()>& call) = 0;
    virtual void PostToUiThread(std::function<void()> call) = 0;
    virtual void ProcessEventsOnce() = 0;
    // A worker's report for the pane or the progress (a line, a scroll, the focus off the pane,
    // the pages programmed), run on the UI thread in its order with every other call. Here the
    // worker waits until it has run, as with RunOnUiThread; a view whose UI thread may be busy
    // drawing for longer than a page takes (Windows under load) queues it and lets the worker
    // go on.
    virtual void ReportOnUiThread(std::function<void()> report) { RunOnUiThread(report); }
};

}  // namespace tarnwick::dialog
