#pragma once

#include <windows.h>

#include <string>

#include "log/log_entry.h"

namespace tarnwick::win32 {

// The log pane over the system's "RichEdit20W" control: styled appends, clearing, scrolling and
// the pane's content as rich text. UI thread only.
class CCXRichEditCtrl {
public:
    CCXRichEditCtrl() = default;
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

private:
    HWND control_ = nullptr;
};

}  // namespace tarnwick::win32
