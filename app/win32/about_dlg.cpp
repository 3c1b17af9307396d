/*
 * Runs the About box as a modal dialog from a resource template: DoModal blocks until AboutProc
 * ends it, and AboutProc fills in the history text and centres the box before it is first shown.
 */
#include "app/win32/about_dlg.h"

#include "app/win32/dialog_texts_win32.h"
#include "app/win32/resource_ids.h"
#include "app/win32/window_placement.h"
#include "device/wide_text_win32.h"

namespace tarnwick::win32 {
namespace {

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextW(dialog, IDC_HISTORY, WideFromUtf8(texts::kAboutHistory).c_str());
        CentreOverOwner(dialog);
        return TRUE;
    case WM_COMMAND:
        // Esc and the close box arrive as IDCANCEL, so they end the dialog too.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

void CAboutDlg::DoModal(HINSTANCE instance, HWND owner) {
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), owner, &AboutProc, 0);
}

}  // namespace tarnwick::win32
