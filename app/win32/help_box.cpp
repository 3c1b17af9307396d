#include "app/win32/help_box.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "app/win32/dialog_texts_win32.h"
#include "app/win32/resource_ids.h"
#include "app/win32/window_placement.h"
#include "device/wide_text_win32.h"

namespace tarnwick::win32 {
namespace {

struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

struct Shown {
    std::wstring text;  // lines end in "\r\n", as the edit control takes them
    LPCWSTR icon;
    UniqueFont font;
};

// The dialog font's size in a face of fixed pitch: the system picks one it has when the named
// face is missing.
UniqueFont FixedPitchFont(HWND box) {
    LOGFONTW look{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)), sizeof look, &look);
    LOGFONTW fixed{};
    fixed.lfHeight = look.lfHeight;
    fixed.lfWeight = FW_NORMAL;
    fixed.lfCharSet = DEFAULT_CHARSET;
    fixed.lfQuality = look.lfQuality;
    fixed.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lstrcpynW(fixed.lfFaceName, L"Courier New", LF_FACESIZE);
    return UniqueFont(CreateFontIndirectW(&fixed));
}

RECT ItemFrame(HWND box, int id) {
    RECT frame{};
    GetWindowRect(GetDlgItem(box, id), &frame);
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&frame), 2);
    return frame;
}

// The text where the template puts it, as large as it needs; the button under it on the right;
// the box around them with the template's margin.
void Layout(HWND box, Shown& shown) {
    HWND text = GetDlgItem(box, IDC_HELP_TEXT);
    shown.font = FixedPitchFont(box);
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(shown.font.get()), FALSE);
    SendMessageW(text, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    SetWindowTextW(text, shown.text.c_str());
    SendDlgItemMessageW(box, IDC_HELP_ICON, STM_SETICON,
                        reinterpret_cast<WPARAM>(LoadIconW(nullptr, shown.icon)), 0);

    HDC dc = GetDC(text);
    HGDIOBJ previous = SelectObject(dc, shown.font.get());
    RECT needed{};
    DrawTextW(dc, shown.text.c_str(), static_cast<int>(shown.text.size()), &needed,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(text, dc);

    const RECT icon = ItemFrame(box, IDC_HELP_ICON);
    const RECT place = ItemFrame(box, IDC_HELP_TEXT);
    const RECT button = ItemFrame(box, IDOK);
    const int margin = icon.left;
    // One character more than the text: room for the caret at the end of the longest line.
    const int width = needed.right + metrics.tmAveCharWidth;
    const int height = needed.bottom;
    MoveWindow(text, place.left, place.top, width, height, FALSE);
    const int buttonWidth = button.right - button.left;
    const int buttonHeight = button.bottom - button.top;
    const int right = std::max<int>(place.left + width, place.left + buttonWidth);
    const int buttonTop = std::max<int>(place.top + height, icon.bottom) + margin;
    MoveWindow(GetDlgItem(box, IDOK), right - buttonWidth, buttonTop, buttonWidth, buttonHeight,
               FALSE);

    RECT frame{0, 0, right + margin, buttonTop + buttonHeight + margin};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(box, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(box, GWL_EXSTYLE)));
    SetWindowPos(box, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CentreOnScreenOrOwner(box);
}

INT_PTR CALLBACK HelpProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowTextW(box, WideFromUtf8(texts::kAppName).c_str());
        Layout(box, *reinterpret_cast<Shown*>(lParam));
        return TRUE;  // the focus to "OK", the one control that takes it
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(box, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

std::wstring WithWindowsLineEnds(const std::string& text) {
    std::wstring lines;
    for (wchar_t c : WideFromUtf8(text)) {
        if (c == L'\n' && (lines.empty() || lines.back() != L'\r')) {
            lines += L'\r';
        }
        lines += c;
    }
    while (lines.size() >= 2 && lines.ends_with(L"\r\n")) {
        lines.resize(lines.size() - 2);
    }
    return lines;
}

}  // namespace

void CHelpBox::DoModal(HINSTANCE instance, const std::string& text, UINT icon) {
    Shown shown{WithWindowsLineEnds(text), icon == MB_ICONERROR ? IDI_ERROR : IDI_INFORMATION,
                nullptr};
    MessageBeep(icon);
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_HELP_BOX), nullptr, &HelpProc,
                    reinterpret_cast<LPARAM>(&shown));
}

}  // namespace tarnwick::win32
