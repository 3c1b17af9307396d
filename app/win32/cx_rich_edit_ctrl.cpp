#include "app/win32/cx_rich_edit_ctrl.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace tarnwick::win32 {
namespace {

CHARRANGE Selection(HWND control) {
    CHARRANGE range{};
    SendMessageW(control, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range;
}

void Select(HWND control, LONG from, LONG to) {
    CHARRANGE range{from, to};
    SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

LONG End(HWND control) {
    Select(control, 0, -1);
    return Selection(control).cpMax;
}

DWORD CALLBACK CollectRtf(DWORD_PTR cookie, LPBYTE buffer, LONG count, LONG* written) {
    auto* out = reinterpret_cast<std::string*>(cookie);
    out->append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
    *written = count;
    return 0;
}

bool IsReturn(UINT message, WPARAM key) {
    return ((message == WM_KEYDOWN || message == WM_KEYUP) && key == VK_RETURN) ||
           (message == WM_CHAR && key == L'\r');
}

// The dialog manager selects all of a control's text when it gives it the focus, if the control
// says it takes selections that way: in the log that hides every colour under the highlight,
// each time the window is activated again. The pane keeps the operator's own selection instead.
//
// Return stops in the pane. A read-only log has nothing to do with it, and the control would pass
// it on to the dialog's default button: a run started by a key meant for something else.
LRESULT CALLBACK PaneProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                          DWORD_PTR) {
    switch (message) {
    case WM_GETDLGCODE: {
        LRESULT code = DefSubclassProc(control, message, wParam, lParam) & ~DLGC_HASSETSEL;
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        if (key != nullptr && IsReturn(key->message, key->wParam)) {
            code |= DLGC_WANTMESSAGE;  // the dialog manager hands it here, not to a button
        }
        return code;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
        if (IsReturn(message, wParam)) {
            return 0;
        }
        return DefSubclassProc(control, message, wParam, lParam);
    case WM_NCDESTROY:
        RemoveWindowSubclass(control, &PaneProc, id);
        return DefSubclassProc(control, message, wParam, lParam);
    default:
        return DefSubclassProc(control, message, wParam, lParam);
    }
}

}  // namespace

void CCXRichEditCtrl::Attach(HWND control) {
    control_ = control;
    SetWindowSubclass(control_, &PaneProc, 1, 0);
    SendMessageW(control_, EM_SETBKGNDCOLOR, 0, RGB(0, 0, 0));
    // One log line stays one line on screen, as in the saved file; the banner's rules stay
    // straight. A null device with a line width of 1 means "no wrapping".
    SendMessageW(control_, EM_SETTARGETDEVICE, 0, 1);
    // Long runs write far more than the control's default limit of 32767 characters.
    SendMessageW(control_, EM_EXLIMITTEXT, 0, 0x7FFFFFFF);
}

void CCXRichEditCtrl::AppendLog(const LogEntry& entry, const std::u16string& faceName) {
    // Redrawing stops while the selection moves to the end and back, so the operator's view
    // does not jump to the end on every line.
    SendMessageW(control_, WM_SETREDRAW, FALSE, 0);
    POINT scroll{};
    SendMessageW(control_, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll));
    const CHARRANGE kept = Selection(control_);

    // The whole-text selection ends after the control's final paragraph mark, where nothing can
    // be inserted: the control puts the caret before it, and the caret says where the text goes.
    const LONG last = End(control_);
    Select(control_, last, last);
    const LONG start = Selection(control_).cpMin;
    const std::wstring text(entry.text.begin(), entry.text.end());
    SendMessageW(control_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    // The control turns "\r\n" into one paragraph mark: the caret tells where the text ended.
    const LONG end = Selection(control_).cpMax;

    // Exactly the new text takes the entry's style, face included; nothing before it changes.
    Select(control_, start, end);
    CHARFORMATW format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_COLOR | CFM_SIZE | CFM_FACE;
    format.dwEffects = (entry.bold ? CFE_BOLD : 0) | (entry.italic ? CFE_ITALIC : 0) |
                       (entry.underline ? CFE_UNDERLINE : 0);
    format.crTextColor = entry.colour;
    format.yHeight = entry.height;
    const std::size_t faceLength =
        std::min<std::size_t>(faceName.size(), std::size(format.szFaceName) - 1);
    std::copy_n(faceName.begin(), faceLength, format.szFaceName);
    format.szFaceName[faceLength] = L'\0';
    SendMessageW(control_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));

    Select(control_, kept.cpMin, kept.cpMax);
    SendMessageW(control_, EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll));
    SendMessageW(control_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(control_, nullptr, TRUE);
}

void CCXRichEditCtrl::ClearLog() {
    SetWindowTextW(control_, L"");
}

void CCXRichEditCtrl::ScrollToBottom() {
    SendMessageW(control_, WM_VSCROLL, SB_BOTTOM, 0);
}

std::string CCXRichEditCtrl::Rtf() const {
    std::string rtf;
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&rtf);
    stream.pfnCallback = &CollectRtf;
    SendMessageW(control_, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    // The control ends its stream with a NUL byte after the closing brace. It is no part of the
    // document, and in a saved log it makes text tools take the file for binary data.
    while (!rtf.empty() && rtf.back() == '\0') {
        rtf.pop_back();
    }
    return rtf;
}

std::u16string CCXRichEditCtrl::Text() const {
    GETTEXTLENGTHEX lengthQuery{GTL_NUMCHARS | GTL_PRECISE, 1200};
    const LRESULT length =
        SendMessageW(control_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&lengthQuery), 0);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1);
    GETTEXTEX query{};
    query.cb = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    query.flags = GT_DEFAULT;
    query.codepage = 1200;
    const LRESULT copied = SendMessageW(control_, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&query),
                                        reinterpret_cast<LPARAM>(buffer.data()));
    return std::u16string(buffer.begin(), buffer.begin() + std::max<LRESULT>(copied, 0));
}

}  // namespace tarnwick::win32
