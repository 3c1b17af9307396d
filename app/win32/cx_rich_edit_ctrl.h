#pragma once

#include <windows.h>

#include <string>

#include "log/log_entry.h"

namespace tarnwick::win32 {

// The log pane over the system's "RichEdit20W" control: styled appends, clearing, scrolling and
// the pane's content as rich text. UI thread only.
//
// The text changes at once; the screen follows a moment later. An upgrade writes a line and
// scrolls for every page, and a repaint per line (the control updates its scroll bars with
// each one) kept the UI thread, and the worker waiting on it, busy for most of the programming.
// Changes are therefore drawn together, at most every kRefreshMs, and only where something
// changed: the lines already on screen are moved, not drawn again, and only the new lines and
// the strip scrolled into view are painted. Anything that needs the screen as it is (a paint, a
// key, the mouse, the focus, a resize) brings the screen up to date first.
class CCXRichEditCtrl {
public:
    // The longest the screen lags behind the text.
    static constexpr UINT kRefreshMs = 50;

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
    std::string Rtf() const;
    // The pane's plain text; paragraphs end in "\r".
    std::u16string Text() const;

    // Whether changes wait to be drawn; Refresh draws them now.
    bool RefreshPending() const { return held_; }
    void Refresh();

private:
    static LRESULT CALLBACK PaneProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    // Stops the control drawing until the next refresh, which is scheduled.
    void Hold();
    POINT ScrollPosition() const;

    HWND control_ = nullptr;
    bool held_ = false;
    bool ownCall_ = false;    // the pane's own messages to the control, which need no refresh
    POINT shownScroll_{};     // the scroll position of what is on screen
    LONG firstNew_ = -1;      // the first character appended since then
    bool redrawAll_ = false;  // something other than appends and scrolling changed
};

}  // namespace tarnwick::win32
