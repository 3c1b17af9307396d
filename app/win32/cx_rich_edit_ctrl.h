#pragma once

#include <windows.h>

#include <richedit.h>

#include <deque>
#include <string>

#include "log/log_entry.h"

namespace tarnwick::win32 {

// The log pane over the system's "RichEdit20W" control: styled appends, clearing, scrolling and
// the pane's content as rich text. UI thread only.
//
// An upgrade writes a line and scrolls for every page, a few milliseconds apart, and the worker
// waits for each call. Done in the control one by one, with a repaint each (which under Wine
// redraws the scroll bar too), they kept the UI thread busy for most of the programming and the
// worker waiting on it. So the pane takes a line or a scroll at once and hands it to the control
// a moment later, with the ones that came meanwhile: at most kRefreshMs later, in slices of at
// most kSliceMs, so the UI thread keeps answering. Then it brings the screen up to date, only
// where something changed: the lines already on screen are moved with the view, not drawn
// again. Whoever reads the pane's text gets all of it; whatever needs the screen as it is (a
// paint, the operator's keys and clicks, a new size, the focus showing or hiding a selection)
// finds it up to date first.
class CCXRichEditCtrl {
public:
    // The longest a line waits before it is handed to the control and shown.
    static constexpr UINT kRefreshMs = 50;
    // The longest the UI thread spends on handing lines over in one go. The step under way when
    // it runs out still ends (up to a millisecond under Wine), and a slice may fall just before
    // a paint or a call of the worker's: together they stay well inside one frame of 16 ms.
    static constexpr double kSliceMs = 2;

    CCXRichEditCtrl() = default;
    ~CCXRichEditCtrl();
    CCXRichEditCtrl(const CCXRichEditCtrl&) = delete;
    CCXRichEditCtrl& operator=(const CCXRichEditCtrl&) = delete;

    // Takes over the control: black background, no wrapping.
    void Attach(HWND control);
    HWND Hwnd() const { return control_; }

    // Appends the text at the end in the entry's style. The operator's selection and scroll
    // position stay as they were.
    void AppendLog(const LogEntry& entry, const std::u16string& faceName);
    void ClearLog();
    void ScrollToBottom();
    // The control's own rich-text rendering of the whole pane.
    std::string Rtf();
    // The pane's plain text; paragraphs end in "\r".
    std::u16string Text();

    // Whether lines or drawing wait; Refresh does it all now.
    bool RefreshPending() const { return !steps_.empty() || held_; }
    void Refresh();
    // How many lines, scrolls and clears wait for the control.
    std::size_t Waiting() const { return steps_.size(); }

private:
    struct Step {
        enum class Kind { Append, Scroll, Clear } kind;
        LogEntry entry;
        std::u16string faceName;
    };

    // Marks the pane's own messages to the control while it lives: they need no hand-over.
    class OwnCalls {
    public:
        explicit OwnCalls(CCXRichEditCtrl& pane) : pane_(pane) { ++pane_.ownCalls_; }
        ~OwnCalls() { --pane_.ownCalls_; }
        OwnCalls(const OwnCalls&) = delete;
        OwnCalls& operator=(const OwnCalls&) = delete;

    private:
        CCXRichEditCtrl& pane_;
    };

    static LRESULT CALLBACK PaneProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    void Queue(Step step);
    void OnRefreshTimer();
    // Hands the waiting steps to the control, all of them, or as many as fit in kSliceMs.
    void HandOver(bool all);
    // Puts the caret at the end of the text, where the next line goes.
    void MoveCaretToEnd();
    void ScrollToEnd();
    // Puts the operator's selection and the view back after lines went in.
    void GiveBack();
    void Append(const Step& step);
    // Stops the control drawing until ShowChanges.
    void Hold();
    void ShowChanges();
    POINT ScrollPosition() const;

    HWND control_ = nullptr;
    std::deque<Step> steps_;  // not yet in the control
    int scrollsQueued_ = 0;   // the scrolls among steps_
    bool timerSet_ = false;
    bool showDue_ = false;     // the next tick brings the screen up to date
    bool away_ = false;        // the caret and the view are the pane's, not the operator's
    CHARRANGE kept_{};         // while away_: the operator's selection
    POINT view_{};             // while away_: where the view goes back to
    bool caretAtEnd_ = false;  // while away_: the caret stands at the end of the text
    bool scrollOwed_ = false;  // while away_: a scroll was left to a later one
    bool held_ = false;        // the control holds its drawing: the screen lags behind it
    int ownCalls_ = 0;         // the pane is talking to the control itself
    POINT shownScroll_{};      // the scroll position of what is on screen
    LARGE_INTEGER shownAt_{};  // when the screen was last brought up to date
    LONG firstNew_ = -1;       // the first character appended since then
    bool redrawAll_ = false;   // something other than appends and scrolling changed
};

}  // namespace tarnwick::win32
