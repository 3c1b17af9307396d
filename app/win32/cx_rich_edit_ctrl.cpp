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

DWORD CALLBACK CollectRtf(DWORD_PTR cookie, LPBYTE buffer, LONG count, LONG* written) {
    auto* out = reinterpret_cast<std::string*>(cookie);
    out->append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
    *written = count;
    return 0;
}

// The pane's subclass, and its refresh timer, which runs on the control under an id far from
// the small ones a control picks for its own timers.
constexpr UINT_PTR kSubclassId = 1;
constexpr UINT_PTR kRefreshTimer = 0x7461;

// What someone other than the pane itself may send the control that needs the screen as the
// text is: painting, the operator's keys and mouse clicks, a new size, scrolling, changes of the
// text, its styles or the selection, and the focus when it shows or hides a selection (the
// caret is no part of the painting; during a run the focus comes and goes with every line).
// While lines go in, `kept` is the operator's selection, which the control does not hold then.
bool NeedsCurrentScreen(HWND control, UINT message, const CHARRANGE* kept) {
    if ((message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
        (message > WM_MOUSEMOVE && message <= WM_MOUSELAST)) {
        return true;
    }
    switch (message) {
    case WM_PAINT:
    case WM_NCPAINT:
    case WM_ERASEBKGND:
    case WM_PRINT:
    case WM_PRINTCLIENT:
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        const CHARRANGE selection = kept != nullptr ? *kept : Selection(control);
        return selection.cpMin != selection.cpMax;
    }
    case WM_SIZE:
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_CONTEXTMENU:
    case WM_SETTEXT:
    case WM_SETFONT:
    case EM_SETSEL:
    case EM_EXSETSEL:
    case EM_HIDESELECTION:
    case EM_SCROLL:
    case EM_LINESCROLL:
    case EM_SCROLLCARET:
    case EM_SETSCROLLPOS:
    case EM_REPLACESEL:
    case EM_SETCHARFORMAT:
    case EM_SETBKGNDCOLOR:
    case EM_SETTEXTEX:
    case EM_STREAMIN:
        return true;
    default:
        return false;
    }
}

// What someone other than the pane itself may send the control to read its text, or the
// selection and the positions in it, or to copy the selection.
bool ReadsText(UINT message) {
    switch (message) {
    case EM_GETSEL:
    case EM_EXGETSEL:
    case EM_GETSCROLLPOS:
    case EM_GETFIRSTVISIBLELINE:
    case EM_LINEINDEX:
    case EM_LINELENGTH:
    case EM_LINEFROMCHAR:
    case EM_EXLINEFROMCHAR:
    case EM_POSFROMCHAR:
    case EM_CHARFROMPOS:
    case EM_GETCHARFORMAT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case EM_GETLINE:
    case EM_GETLINECOUNT:
    case EM_GETTEXTEX:
    case EM_GETTEXTLENGTHEX:
    case EM_GETTEXTRANGE:
    case EM_STREAMOUT:
    case EM_FINDTEXT:
    case EM_FINDTEXTEX:
    case EM_FINDTEXTW:
    case EM_FINDTEXTEXW:
    case EM_GETSELTEXT:
    case EM_SELECTIONTYPE:
    case WM_COPY:
        return true;
    default:
        return false;
    }
}

bool IsReturn(UINT message, WPARAM key) {
    return ((message == WM_KEYDOWN || message == WM_KEYUP) && key == VK_RETURN) ||
           (message == WM_CHAR && key == L'\r');
}

double MillisecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

// Whether the region a WM_NCPAINT asks to paint (screen coordinates; 1 for the whole window) lies
// inside the client area. Every line appended asks for one with the new lines' strip: the frame
// and scroll bar drawn clipped to nothing, which under Wine took longer than the lines
// themselves.
bool OnlyClientArea(HWND control, WPARAM region) {
    if (region <= 1) {
        return false;
    }
    RECT box{};
    if (GetRgnBox(reinterpret_cast<HRGN>(region), &box) == ERROR || IsRectEmpty(&box)) {
        return false;
    }
    RECT client{};
    GetClientRect(control, &client);
    MapWindowPoints(control, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return box.left >= client.left && box.top >= client.top && box.right <= client.right &&
           box.bottom <= client.bottom;
}

}  // namespace

// The dialog manager selects all of a control's text when it gives it the focus, if the control
// says it takes selections that way: in the log that hides every colour under the highlight,
// each time the window is activated again. The pane keeps the operator's own selection instead.
//
// Return stops in the pane. A read-only log has nothing to do with it, and the control would pass
// it on to the dialog's default button: a run started by a key meant for something else.
LRESULT CALLBACK CCXRichEditCtrl::PaneProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR id, DWORD_PTR self) {
    auto* pane = reinterpret_cast<CCXRichEditCtrl*>(self);
    if (IsReturn(message, wParam)) {
        return 0;
    }
    switch (message) {
    case WM_GETDLGCODE: {
        LRESULT code = DefSubclassProc(control, message, wParam, lParam) & ~DLGC_HASSETSEL;
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        if (key != nullptr && IsReturn(key->message, key->wParam)) {
            code |= DLGC_WANTMESSAGE;  // the dialog manager hands it here, not to a button
        }
        return code;
    }
    case WM_NCPAINT:
        if (OnlyClientArea(control, wParam)) {
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kRefreshTimer) {
            pane->OnRefreshTimer();
            return 0;
        }
        break;
    case WM_NCDESTROY:
        pane->steps_.clear();
        pane->scrollsQueued_ = 0;
        pane->away_ = false;
        pane->showDue_ = false;
        pane->held_ = false;
        pane->timerSet_ = false;
        pane->control_ = nullptr;
        RemoveWindowSubclass(control, &CCXRichEditCtrl::PaneProc, id);
        return DefSubclassProc(control, message, wParam, lParam);
    default: {
        if (pane->ownCalls_ > 0 || !pane->RefreshPending()) {
            break;
        }
        bool needsScreen = false;
        {
            const OwnCalls own(*pane);  // the selection it may look at is the operator's, as is
            needsScreen =
                NeedsCurrentScreen(control, message, pane->away_ ? &pane->kept_ : nullptr);
        }
        if (needsScreen) {
            pane->Refresh();
        } else if (ReadsText(message)) {
            pane->HandOver(true);
        }
        break;
    }
    }
    return DefSubclassProc(control, message, wParam, lParam);
}

CCXRichEditCtrl::~CCXRichEditCtrl() {
    if (control_ != nullptr && IsWindow(control_)) {
        Refresh();
        RemoveWindowSubclass(control_, &CCXRichEditCtrl::PaneProc, kSubclassId);
    }
}

void CCXRichEditCtrl::Attach(HWND control) {
    control_ = control;
    const OwnCalls own(*this);
    SetWindowSubclass(control_, &CCXRichEditCtrl::PaneProc, kSubclassId,
                      reinterpret_cast<DWORD_PTR>(this));
    SendMessageW(control_, EM_SETBKGNDCOLOR, 0, RGB(0, 0, 0));
    // One log line stays one line on screen, as in the saved file; the banner's rules stay
    // straight. A null device with a line width of 1 means "no wrapping".
    SendMessageW(control_, EM_SETTARGETDEVICE, 0, 1);
    // Long runs write far more than the control's default limit of 32767 characters.
    SendMessageW(control_, EM_EXLIMITTEXT, 0, 0x7FFFFFFF);
}

POINT CCXRichEditCtrl::ScrollPosition() const {
    POINT scroll{};
    SendMessageW(control_, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll));
    return scroll;
}

void CCXRichEditCtrl::Hold() {
    if (held_) {
        return;
    }
    shownScroll_ = ScrollPosition();
    SendMessageW(control_, WM_SETREDRAW, FALSE, 0);
    held_ = true;
}

void CCXRichEditCtrl::Queue(Step step) {
    if (step.kind == Step::Kind::Scroll) {
        ++scrollsQueued_;
    }
    steps_.push_back(std::move(step));
    if (!timerSet_) {
        timerSet_ = SetTimer(control_, kRefreshTimer, kRefreshMs, nullptr) != 0;
    }
}

void CCXRichEditCtrl::OnRefreshTimer() {
    // Handing lines over and bringing the screen up to date each cost the UI thread a few
    // milliseconds under Wine: they take turns, one per tick, so that no single tick holds it
    // for both.
    if (showDue_) {
        ShowChanges();
    } else {
        HandOver(false);
        // The screen once the lines are all in, and while more come than one slice takes, no
        // more often than every kRefreshMs.
        showDue_ = held_ && (steps_.empty() || MillisecondsSince(shownAt_) >= kRefreshMs);
    }
    if (steps_.empty() && !showDue_) {
        KillTimer(control_, kRefreshTimer);
        timerSet_ = false;
        return;
    }
    SetTimer(control_, kRefreshTimer, USER_TIMER_MINIMUM, nullptr);
}

void CCXRichEditCtrl::Refresh() {
    HandOver(true);
    ShowChanges();
    if (timerSet_) {
        KillTimer(control_, kRefreshTimer);
        timerSet_ = false;
    }
}

void CCXRichEditCtrl::HandOver(bool all) {
    if (steps_.empty()) {
        if (all) {
            GiveBack();
        }
        return;
    }
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    const OwnCalls own(*this);
    // The lines go in at the caret, at the end of the text; the operator's selection and view
    // come back once the lines that wait are in, or when someone else looks at the control
    // (see PaneProc). With the drawing held, the view does not jump meanwhile. Moving the
    // selection costs a layout of the view, so it is not done for every line, nor every slice.
    Hold();
    if (!away_) {
        view_ = ScrollPosition();
        kept_ = Selection(control_);
        away_ = true;
    }
    while (!steps_.empty() && (all || MillisecondsSince(start) < kSliceMs)) {
        const Step& step = steps_.front();
        switch (step.kind) {
        case Step::Kind::Append:
            if (!caretAtEnd_) {
                MoveCaretToEnd();
                caretAtEnd_ = true;
            }
            Append(step);
            break;
        case Step::Kind::Scroll:
            // Only the last of the queued scrolls decides where the view ends; each one done
            // costs a layout of the scroll bar.
            --scrollsQueued_;
            scrollOwed_ = true;
            if (scrollsQueued_ == 0) {
                ScrollToEnd();
            }
            break;
        case Step::Kind::Clear:
            SetWindowTextW(control_, L"");
            redrawAll_ = true;
            firstNew_ = -1;
            view_ = POINT{};
            kept_ = CHARRANGE{};
            caretAtEnd_ = false;
            scrollOwed_ = false;
            break;
        }
        steps_.pop_front();
    }
    if (all || steps_.empty()) {
        GiveBack();
    }
}

void CCXRichEditCtrl::ScrollToEnd() {
    SendMessageW(control_, WM_VSCROLL, SB_BOTTOM, 0);
    view_ = ScrollPosition();
    scrollOwed_ = false;
}

void CCXRichEditCtrl::GiveBack() {
    if (!away_) {
        return;
    }
    const OwnCalls own(*this);
    // A scroll left to a later one that is not in yet: the view goes to the lines so far.
    if (scrollOwed_) {
        ScrollToEnd();
    }
    Select(control_, kept_.cpMin, kept_.cpMax);
    SendMessageW(control_, EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&view_));
    away_ = false;
    caretAtEnd_ = false;
}

void CCXRichEditCtrl::ShowChanges() {
    showDue_ = false;
    if (!held_) {
        return;
    }
    GiveBack();
    held_ = false;
    QueryPerformanceCounter(&shownAt_);
    const OwnCalls own(*this);
    const POINT scroll = ScrollPosition();
    SendMessageW(control_, WM_SETREDRAW, TRUE, 0);

    // The control draws its text inside its formatting rectangle; what lies outside stays as it
    // is and must not be moved.
    RECT view{};
    SendMessageW(control_, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&view));
    const LONG height = view.bottom - view.top;
    RECT pending{};
    const LONG moved = shownScroll_.y - scroll.y;
    // Lines only ever come at the end, so what was on screen is still right where it moved to.
    // Anything else (a clear, a sideways scroll, a jump of a whole view, an area already waiting
    // to be painted) is drawn whole.
    if (redrawAll_ || scroll.x != shownScroll_.x || moved >= height || -moved >= height ||
        GetUpdateRect(control_, &pending, FALSE)) {
        InvalidateRect(control_, nullptr, TRUE);
    } else {
        if (moved != 0) {
            ScrollWindowEx(control_, 0, moved, &view, &view, nullptr, nullptr, SW_INVALIDATE);
        }
        if (firstNew_ >= 0) {
            POINTL at{};
            SendMessageW(control_, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), firstNew_);
            const RECT added{view.left, std::max(at.y, view.top), view.right, view.bottom};
            if (added.top < added.bottom) {
                InvalidateRect(control_, &added, TRUE);
            }
        }
    }
    firstNew_ = -1;
    redrawAll_ = false;
}

void CCXRichEditCtrl::MoveCaretToEnd() {
    // The text's length ends before the control's final paragraph mark, where nothing can be
    // inserted; the caret put there says where the text goes.
    GETTEXTLENGTHEX lengthQuery{GTL_NUMCHARS | GTL_PRECISE, 1200};
    const auto length = static_cast<LONG>(
        SendMessageW(control_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&lengthQuery), 0));
    Select(control_, length, length);
    const LONG start = Selection(control_).cpMin;
    firstNew_ = firstNew_ < 0 ? start : std::min(firstNew_, start);
}

void CCXRichEditCtrl::Append(const Step& step) {
    // The entry's style, face included, goes to the empty selection at the end: the control
    // gives it to exactly the text typed there next, and nothing before it changes. The caret
    // ends after the new text, where the next line goes.
    const LogEntry& entry = step.entry;
    CHARFORMATW format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_COLOR | CFM_SIZE | CFM_FACE;
    format.dwEffects = (entry.bold ? CFE_BOLD : 0) | (entry.italic ? CFE_ITALIC : 0) |
                       (entry.underline ? CFE_UNDERLINE : 0);
    format.crTextColor = entry.colour;
    format.yHeight = entry.height;
    const std::size_t faceLength =
        std::min<std::size_t>(step.faceName.size(), std::size(format.szFaceName) - 1);
    std::copy_n(step.faceName.begin(), faceLength, format.szFaceName);
    format.szFaceName[faceLength] = L'\0';
    SendMessageW(control_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    const std::wstring text(entry.text.begin(), entry.text.end());
    SendMessageW(control_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void CCXRichEditCtrl::AppendLog(const LogEntry& entry, const std::u16string& faceName) {
    Queue({Step::Kind::Append, entry, faceName});
}

void CCXRichEditCtrl::ClearLog() {
    Queue({Step::Kind::Clear, {}, {}});
}

void CCXRichEditCtrl::ScrollToBottom() {
    Queue({Step::Kind::Scroll, {}, {}});
}

std::string CCXRichEditCtrl::Rtf() {
    HandOver(true);
    const OwnCalls own(*this);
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

std::u16string CCXRichEditCtrl::Text() {
    HandOver(true);
    const OwnCalls own(*this);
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
