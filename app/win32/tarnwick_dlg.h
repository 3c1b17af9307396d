#pragma once

#include <windows.h>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/win32/cx_rich_edit_ctrl.h"
#include "app/win32/win32_handles.h"
#include "dialog/dialog_logic.h"
#include "dialog/dialog_view.h"
#include "session/session_inhibitor.h"

namespace tarnwick::win32 {

// The main dialog over template 102: the Win32 side of the dialog's logic. It turns the
// dialog's messages into the logic's events and the logic's calls into controls; it decides
// nothing itself. The logic lives from WM_INITDIALOG to WM_DESTROY, so the window exists for as
// long as a worker may send it a call.
class CTarnwickDlg final : public dialog::DialogView {
public:
    CTarnwickDlg(HINSTANCE instance, dialog::DialogSetup setup);
    ~CTarnwickDlg() override;

    CTarnwickDlg(const CTarnwickDlg&) = delete;
    CTarnwickDlg& operator=(const CTarnwickDlg&) = delete;

    // Runs the dialog until it is closed.
    INT_PTR DoModal();
    // Creates the dialog without a loop of its own (the caller runs one) and without the
    // platform's device notifications unless `registerNotifications`.
    HWND Create(bool registerNotifications);
    // Modeless only: the result the logic ended the dialog with, once it did.
    std::optional<int> Ended() const { return ended_; }
    // What ended the dialog when nothing else caught it: an exception that met a message
    // handler is kept here and the dialog ends (DoModal throws it again once the window is
    // gone); nothing when none did.
    std::exception_ptr Failure() const { return failure_; }

    // How the UI thread is woken for a queued call: PostMessageW, or a test's stand-in that
    // fails as PostMessageW does when the thread's queue is full.
    using PostFunction = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
    void UsePostMessage(PostFunction post) { post_ = post; }

    HWND Hwnd() const { return window_; }
    dialog::DialogLogic& Logic() { return *logic_; }
    CCXRichEditCtrl& LogPane() { return pane_; }
    // How many pixels the button's caption lacks to show whole in `dc`'s font (0 or less: it
    // fits).
    static int CaptionShortfall(HWND button, HDC dc);
    // Fits the dialog into `work` (the screen's free area, in pixels): the log pane shrinks, the
    // buttons stay whole, and the window moves inside. Done for its monitor at start-up.
    void FitToWorkArea(const RECT& work);
    // The ring drawn around the log pane while it has the focus, in client coordinates.
    RECT FocusRing() const;

    // DialogView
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
    void ReportOnUiThread(std::function<void()> report) override;

private:
    // While a run has the device at risk: the session's end refused with a reason Windows shows,
    // and the system kept awake. Held and let go on the UI thread, which owns the window.
    class SessionBlock final : public session::SessionInhibitor {
    public:
        explicit SessionBlock(const HWND& window) : window_(window) {}
        std::string Hold() override;
        void Release() override;

    private:
        const HWND& window_;
    };

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL OnInitDialog();
    void FitControlsToCaptions();
    void AddSystemMenuAbout();
    void AddVirtualDeviceMenu();
    void OnCommand(int id);
    bool OnSysCommand(WPARAM command);
    bool OnPaint();
    bool PaintFocusRing();
    void ShowFocus();
    void OnDeviceChange(WPARAM event, LPARAM data);
    INT_PTR OnQueryEndSession();
    void OnEndSession(bool ending);
    void OnDestroy();
    void RunPostedCalls();
    void ApplyProgress();
    HWND Item(int id) const { return GetDlgItem(window_, id); }

    HINSTANCE instance_;
    std::optional<dialog::DialogSetup> setup_;  // until the logic takes it
    bool simulated_;
    bool modal_ = true;
    bool registerNotifications_ = true;
    std::optional<int> ended_;
    DWORD uiThread_ = 0;
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    HICON smallIcon_ = nullptr;
    CCXRichEditCtrl pane_;
    DeviceNotification notification_;
    std::map<dialog::Note, HWND> notes_;
    SessionBlock sessionBlock_{window_};
    std::exception_ptr failure_;
    PostFunction post_ = &::PostMessageW;
    // Calls queued for the UI thread, in order; the posted message only wakes it.
    std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
    std::pair<int, int> progress_{0, 0};  // pages programmed, of the image's pages
    bool progressPending_ = false;
    std::unique_ptr<dialog::DialogLogic> logic_;
};

}  // namespace tarnwick::win32
