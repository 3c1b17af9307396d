#include "app/win32/tarnwick_dlg.h"

#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "app/win32/about_dlg.h"
#include "app/win32/device_notifications.h"
#include "app/win32/dialog_texts_win32.h"
#include "app/win32/resource_ids.h"
#include "app/win32/window_placement.h"
#include "device/wide_text_win32.h"
#include "dialog/placement.h"

namespace tarnwick::win32 {
namespace {

// A call from a worker, run on the UI thread while the worker waits (lParam: the function).
constexpr UINT kRunCallMessage = WM_APP + 1;
// Calls are queued for the UI thread: run them (they wait in the dialog's queue of calls).
constexpr UINT kPostedCallMessage = WM_APP + 2;
// The same, when the UI thread queued a call and could not post the message.
constexpr UINT_PTR kPostedCallTimer = 3;
// The log pane's focus came or went: show where it is, once the dialog manager is done.
constexpr UINT kPaneFocusMessage = WM_APP + 3;
// The ring around the log pane while it has the focus: its width, and its distance from the pane.
constexpr int kFocusRingWidth = 2;
constexpr int kFocusRingGap = 1;
// The virtual device's timed events happen when time is looked at.
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollIntervalMs = 50;
// The progress bar's next drawing.
constexpr UINT_PTR kProgressTimer = 2;
// Room a push button needs beside its caption: its frame and a little air.
constexpr int kCaptionPadding = 12;

const std::wstring& AppName() {
    static const std::wstring name = WideFromUtf8(texts::kAppName);
    return name;
}

int MenuCommand(dialog::MenuItem item) {
    switch (item) {
    case dialog::MenuItem::Recover:
        return ID_FILE_RECOVER;
    case dialog::MenuItem::PlugDevice:
        return ID_VIRTUAL_PLUG_DEVICE;
    case dialog::MenuItem::UnplugDevice:
        return ID_VIRTUAL_UNPLUG_DEVICE;
    case dialog::MenuItem::PlugUnrelated:
        return ID_VIRTUAL_PLUG_UNRELATED;
    case dialog::MenuItem::UnplugUnrelated:
        return ID_VIRTUAL_UNPLUG_UNRELATED;
    case dialog::MenuItem::SwitchScenario:
        return ID_VIRTUAL_SWITCH_SCENARIO;
    }
    return 0;
}

struct NoteLook {
    const char* text;
    LPCWSTR icon;
};

NoteLook LookOf(dialog::Note note) {
    switch (note) {
    case dialog::Note::NotificationFailed:
        return {texts::kNotificationFailed, IDI_WARNING};
    case dialog::Note::CloseRefused:
        return {texts::kCloseRefused, IDI_INFORMATION};
    case dialog::Note::RecoverHint:
        return {texts::kRecoverHint, IDI_INFORMATION};
    case dialog::Note::ConfigurationMissing:
        return {texts::kConfigurationMissing, IDI_WARNING};
    case dialog::Note::SeveralDevices:
        return {texts::kSeveralDevices, IDI_WARNING};
    }
    return {"", IDI_INFORMATION};
}

// A window's rectangle in the coordinates of `parent`'s client area (the screen's for none).
RECT RectIn(HWND window, HWND parent) {
    RECT box{};
    GetWindowRect(window, &box);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&box), 2);
    return box;
}

// A note goes out of sight when the operator has read it; the logic shows it again when needed.
INT_PTR CALLBACK NoteProc(HWND note, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        // No focus yet: a note that comes up of itself leaves it where the operator has it. A
        // note that is activated gives it to its button then.
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ShowWindow(note, SW_HIDE);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        ShowWindow(note, SW_HIDE);
        return TRUE;
    default:
        return FALSE;
    }
}

std::optional<std::string> PathFromChooser(BOOL chosen, const std::vector<wchar_t>& buffer) {
    if (!chosen) {
        return std::nullopt;
    }
    return Utf8FromWide(buffer.data());
}

}  // namespace

CTarnwickDlg::CTarnwickDlg(HINSTANCE instance, dialog::DialogSetup setup)
    : instance_(instance), setup_(std::move(setup)), simulated_(setup_->virtualBus != nullptr) {
    const auto load = [&](int metricX, int metricY) {
        return static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_TARNWICK), IMAGE_ICON,
                                             GetSystemMetrics(metricX), GetSystemMetrics(metricY),
                                             LR_DEFAULTCOLOR));
    };
    icon_ = load(SM_CXICON, SM_CYICON);
    smallIcon_ = load(SM_CXSMICON, SM_CYSMICON);
}

CTarnwickDlg::~CTarnwickDlg() {
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
    for (HICON icon : {icon_, smallIcon_}) {
        if (icon != nullptr) {
            DestroyIcon(icon);
        }
    }
}

INT_PTR CTarnwickDlg::DoModal() {
    modal_ = true;
    uiThread_ = GetCurrentThreadId();
    const INT_PTR result =
        DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_TARNWICK_DIALOG), nullptr,
                        &CTarnwickDlg::DialogProc, reinterpret_cast<LPARAM>(this));
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    return result;
}

HWND CTarnwickDlg::Create(bool registerNotifications) {
    modal_ = false;
    registerNotifications_ = registerNotifications;
    uiThread_ = GetCurrentThreadId();
    return CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_TARNWICK_DIALOG), nullptr,
                              &CTarnwickDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CTarnwickDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CTarnwickDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CTarnwickDlg*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->window_ = window;
    }
    if (self == nullptr) {
        return FALSE;
    }
    INT_PTR handled = TRUE;
    // No exception may cross the system's code between here and the message loop (on 64-bit
    // Windows it can vanish there, or end the process without a word): it is kept, the dialog
    // ends, and DoModal throws it again to the program's last stop.
    try {
        handled = self->HandleMessage(message, wParam, lParam);
    } catch (...) {
        if (!self->failure_) {
            self->failure_ = std::current_exception();
            self->EndDialog(-1);
        }
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        self->window_ = nullptr;
    }
    return handled;
}

INT_PTR CTarnwickDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_LOG_PANE) {
            if (HIWORD(wParam) == EN_SETFOCUS || HIWORD(wParam) == EN_KILLFOCUS) {
                PostMessageW(window_, kPaneFocusMessage, 0, 0);
            }
            return TRUE;
        }
        OnCommand(LOWORD(wParam));
        return TRUE;
    case kPaneFocusMessage:
        ShowFocus();
        return TRUE;
    case WM_CLOSE:
        OnCommand(IDCANCEL);
        return TRUE;
    case WM_SYSCOMMAND:
        return OnSysCommand(wParam);
    case WM_PAINT:
        return OnPaint();
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(icon_);
    case WM_DEVICECHANGE:
        OnDeviceChange(wParam, lParam);
        return FALSE;
    case WM_QUERYENDSESSION:
        return OnQueryEndSession();
    case WM_ENDSESSION:
        OnEndSession(wParam != FALSE);
        return TRUE;
    case WM_TIMER:
        if (wParam == kPollTimer && logic_) {
            logic_->Poll();
        } else if (wParam == kPostedCallTimer) {
            RunPostedCalls();
        } else if (wParam == kProgressTimer) {
            ApplyProgress();
        }
        return TRUE;
    case kRunCallMessage:
        // A call that waits would overtake the ones queued before it (the system hands over
        // sent messages first): those run first, in their order.
        RunPostedCalls();
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return TRUE;
    case kPostedCallMessage:
        RunPostedCalls();
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CTarnwickDlg::OnInitDialog() {
    AddSystemMenuAbout();
    FitControlsToCaptions();
    // Where a dialog opens, now that its size is known (the template puts it in the corner).
    CentreOnScreenOrOwner(window_);
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    pane_.Attach(Item(IDC_LOG_PANE));

    dialog::DialogSetup setup = std::move(*setup_);
    setup_.reset();
    if (simulated_) {
        // The virtual device is the whole world of this run: the logic hears its arrivals and
        // removals from the virtual bus itself.
        AddVirtualDeviceMenu();
        SetTimer(window_, kPollTimer, kPollIntervalMs, nullptr);
    } else if (registerNotifications_) {
        NotificationRegistration registration = RegisterHidNotifications(window_);
        notification_ = std::move(registration.notification);
        setup.notificationsActive = static_cast<bool>(notification_);
        setup.notificationError = std::move(registration.error);
    }
    setup.inhibitor = &sessionBlock_;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
        FitToWorkArea(monitor.rcWork);
    }
    logic_ = std::make_unique<dialog::DialogLogic>(*this, std::move(setup));
    logic_->OnInitDialog();

    // The dialog manager would give the focus to the pane, which then selects all its text and
    // hides the colours: "Upgrade" takes it, and FALSE tells the manager it is done.
    SetFocus(Item(IDC_UPGRADE));
    return FALSE;
}

int CTarnwickDlg::CaptionShortfall(HWND button, HDC dc) {
    const int length = GetWindowTextLengthW(button);
    std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(button, caption.data(), length + 1);
    SIZE text{};
    GetTextExtentPoint32W(dc, caption.c_str(), length, &text);
    RECT box{};
    GetWindowRect(button, &box);
    return text.cx + kCaptionPadding - (box.right - box.left);
}

void CTarnwickDlg::FitControlsToCaptions() {
    // The template's sizes are in dialog units of the dialog font; where the system has another
    // face under that name, a caption can be wider than its button. The whole layout then grows
    // evenly until the widest caption fits.
    HDC dc = GetDC(window_);
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0)));
    double scale = 1.0;
    for (int id : {IDOK, IDCANCEL, IDC_UPGRADE, IDC_GET_FIRMWARE_VERSION}) {
        RECT box{};
        GetWindowRect(Item(id), &box);
        const int width = box.right - box.left;
        const int shortfall = CaptionShortfall(Item(id), dc);
        if (width > 0 && shortfall > 0) {
            scale = std::max(scale, static_cast<double>(width + shortfall) / width);
        }
    }
    SelectObject(dc, previous);
    ReleaseDC(window_, dc);
    if (scale <= 1.0) {
        return;
    }
    const auto scaled = [scale](LONG value) { return static_cast<int>(value * scale + 0.5); };
    for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        RECT box{};
        GetWindowRect(child, &box);
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&box), 2);
        MoveWindow(child, scaled(box.left), scaled(box.top), scaled(box.right) - scaled(box.left),
                   scaled(box.bottom) - scaled(box.top), FALSE);
    }
    RECT client{};
    GetClientRect(window_, &client);
    RECT frame{0, 0, scaled(client.right), scaled(client.bottom)};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)), TRUE,
                       static_cast<DWORD>(GetWindowLongW(window_, GWL_EXSTYLE)));
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTarnwickDlg::AddSystemMenuAbout() {
    HMENU system = GetSystemMenu(window_, FALSE);
    if (system == nullptr) {
        return;
    }
    wchar_t text[128] = {};
    if (LoadStringW(instance_, IDS_ABOUTBOX, text, static_cast<int>(std::size(text))) > 0) {
        AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(system, MF_STRING, IDM_ABOUTBOX, text);
    }
}

void CTarnwickDlg::AddVirtualDeviceMenu() {
    HMENU device = CreatePopupMenu();
    const auto item = [device](UINT id, const char* text) {
        AppendMenuW(device, MF_STRING, id, WideFromUtf8(text).c_str());
    };
    item(ID_VIRTUAL_PLUG_DEVICE, texts::kMenuPlugDevice);
    item(ID_VIRTUAL_UNPLUG_DEVICE, texts::kMenuUnplugDevice);
    item(ID_VIRTUAL_PLUG_UNRELATED, texts::kMenuPlugUnrelated);
    item(ID_VIRTUAL_UNPLUG_UNRELATED, texts::kMenuUnplugUnrelated);
    AppendMenuW(device, MF_SEPARATOR, 0, nullptr);
    item(ID_VIRTUAL_SWITCH_SCENARIO, texts::kMenuSwitchScenario);
    AppendMenuW(GetMenu(window_), MF_POPUP, reinterpret_cast<UINT_PTR>(device),
                WideFromUtf8(texts::kMenuVirtualDevice).c_str());
    DrawMenuBar(window_);
}

void CTarnwickDlg::OnCommand(int id) {
    if (!logic_) {
        return;
    }
    switch (id) {
    case IDOK:
    case IDCANCEL:
        logic_->OnCloseRequested(id);
        break;
    case IDC_UPGRADE:
        logic_->OnUpgrade();
        break;
    case IDC_GET_FIRMWARE_VERSION:
        logic_->OnGetFirmwareVersion();
        break;
    case IDC_BOOTLOADER_MODE:
        logic_->OnBootLoaderMode();
        break;
    case ID_FILE_SAVE:
        logic_->OnFileSave();
        break;
    case ID_FILE_SAVE_FOR_PRINTING:
        logic_->OnFileSaveForPrinting();
        break;
    case ID_FILE_RECOVER:
        logic_->OnRecover();
        break;
    case ID_ABOUT_INFO:
        logic_->OnAboutInfo();
        break;
    case ID_VIRTUAL_PLUG_DEVICE:
        logic_->OnPlugDevice();
        break;
    case ID_VIRTUAL_UNPLUG_DEVICE:
        logic_->OnUnplugDevice();
        break;
    case ID_VIRTUAL_PLUG_UNRELATED:
        logic_->OnPlugUnrelated();
        break;
    case ID_VIRTUAL_UNPLUG_UNRELATED:
        logic_->OnUnplugUnrelated();
        break;
    case ID_VIRTUAL_SWITCH_SCENARIO:
        logic_->OnSwitchScenario();
        break;
    default:
        break;
    }
}

bool CTarnwickDlg::OnSysCommand(WPARAM command) {
    if ((command & 0xFFF0) != IDM_ABOUTBOX) {
        return false;  // the system's own handling
    }
    if (logic_) {
        logic_->OnAboutInfo();
    }
    return true;
}

bool CTarnwickDlg::OnPaint() {
    if (!IsIconic(window_)) {
        return PaintFocusRing();
    }
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window_, &paint);
    SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT client{};
    GetClientRect(window_, &client);
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    DrawIcon(dc, x, y, icon_);
    EndPaint(window_, &paint);
    return true;
}

RECT CTarnwickDlg::FocusRing() const {
    RECT ring = RectIn(pane_.Hwnd(), window_);
    InflateRect(&ring, kFocusRingGap + kFocusRingWidth, kFocusRingGap + kFocusRingWidth);
    return ring;
}

bool CTarnwickDlg::PaintFocusRing() {
    if (GetFocus() != pane_.Hwnd()) {
        return false;  // the dialog's own painting
    }
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window_, &paint);
    RECT ring = FocusRing();
    HBRUSH highlight = GetSysColorBrush(COLOR_HIGHLIGHT);
    for (int i = 0; i < kFocusRingWidth; ++i) {
        FrameRect(dc, &ring, highlight);
        InflateRect(&ring, -1, -1);
    }
    EndPaint(window_, &paint);
    return true;
}

void CTarnwickDlg::ShowFocus() {
    if (window_ == nullptr) {
        return;
    }
    HWND focus = GetFocus();
    // In the pane, Return does nothing: no button wears the default frame. On a button, that
    // button does, as the dialog manager shows it after a Tab.
    if (focus == pane_.Hwnd() || (focus != nullptr && GetParent(focus) == window_)) {
        for (int id : {IDOK, IDCANCEL, IDC_UPGRADE, IDC_GET_FIRMWARE_VERSION}) {
            HWND button = Item(id);
            const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
            const bool framed = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
            if (framed != (button == focus)) {
                SendMessageW(button, BM_SETSTYLE,
                             button == focus ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
            }
        }
    }
    // Only the band around the pane: the dialog's background would be painted over the pane.
    const RECT ring = FocusRing();
    const RECT pane = RectIn(pane_.Hwnd(), window_);
    HRGN band = CreateRectRgnIndirect(&ring);
    HRGN inside = CreateRectRgnIndirect(&pane);
    CombineRgn(band, band, inside, RGN_DIFF);
    InvalidateRgn(window_, band, TRUE);
    DeleteObject(inside);
    DeleteObject(band);
}

void CTarnwickDlg::FitToWorkArea(const RECT& work) {
    RECT frame{};
    GetWindowRect(window_, &frame);
    RECT client{};
    GetClientRect(window_, &client);
    const RECT pane = RectIn(Item(IDC_LOG_PANE), window_);
    const RECT progress = RectIn(Item(IDC_PROGRESS), window_);
    // The pane keeps a few lines, the progress bar a stub.
    RECT least{0, 0, 24, 40};
    MapDialogRect(window_, &least);

    dialog::FitNeed need;
    need.frameWidth = frame.right - frame.left;
    need.frameHeight = frame.bottom - frame.top;
    need.areaWidth = work.right - work.left;
    need.areaHeight = work.bottom - work.top;
    need.paneHeightSpare = (pane.bottom - pane.top) - least.bottom;
    need.rowWidthSpare = (progress.right - progress.left) - least.right;
    const dialog::PaneCut cut = dialog::CutToFit(need);
    if (cut.width != 0 || cut.height != 0) {
        for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            RECT box = RectIn(child, window_);
            const int id = GetDlgCtrlID(child);
            if (id == IDC_LOG_PANE) {
                box.right -= cut.width;
                box.bottom -= cut.height;
            } else {
                // Everything below the pane moves up with its bottom edge; the group at the
                // right moves left, and the progress bar between the groups gives up the width.
                OffsetRect(&box, 0, -cut.height);
                if (id == IDC_PROGRESS) {
                    box.right -= cut.width;
                } else if (box.left >= progress.right) {
                    OffsetRect(&box, -cut.width, 0);
                }
            }
            MoveWindow(child, box.left, box.top, box.right - box.left, box.bottom - box.top, FALSE);
        }
        frame.right -= cut.width;
        frame.bottom -= cut.height;
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    const dialog::Rect kept =
        dialog::KeepInside(dialog::Rect{frame.left, frame.top, frame.right, frame.bottom},
                           dialog::Rect{work.left, work.top, work.right, work.bottom});
    SetWindowPos(window_, nullptr, kept.left, kept.top, kept.Width(), kept.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTarnwickDlg::OnDeviceChange(WPARAM event, LPARAM data) {
    if (!logic_) {
        return;
    }
    switch (ClassifyDeviceChange(event, data)) {
    case DeviceChange::InterfaceArrived:
        logic_->OnDeviceArrival();
        break;
    case DeviceChange::InterfaceRemoved:
        logic_->OnDeviceRemoval();
        break;
    case DeviceChange::OemDevice:
        MessageBoxW(window_, L"DBT_DEVTYP_OEM", AppName().c_str(), MB_OK);
        break;
    case DeviceChange::None:
        break;
    }
}

std::string CTarnwickDlg::SessionBlock::Hold() {
    std::string refused;
    if (!ShutdownBlockReasonCreate(window_, WideFromUtf8(session::kInhibitReason).c_str())) {
        refused = "the session's end cannot be refused";
    }
    // Its result is the state before, which may be none at all: nothing to tell a failure by.
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    return refused;
}

void CTarnwickDlg::SessionBlock::Release() {
    ShutdownBlockReasonDestroy(window_);
    SetThreadExecutionState(ES_CONTINUOUS);
}

// Logoff, restart or shutdown asks first: refused while a run has the device at risk (Windows
// shows the reason and lets the operator decide), granted otherwise.
INT_PTR CTarnwickDlg::OnQueryEndSession() {
    const bool refuse = logic_ && logic_->DeviceAtRisk();
    SetWindowLongPtrW(window_, DWLP_MSGRESULT, refuse ? FALSE : TRUE);
    return TRUE;
}

// The session ends all the same (the operator chose to, or the device was not at risk): the
// process ends once this returns. A run still going stops its traffic first, so the device is
// never left in the middle of a command.
void CTarnwickDlg::OnEndSession(bool ending) {
    if (ending && logic_ && logic_->WorkerRunning()) {
        logic_->Connection().StopTraffic();
    }
}

void CTarnwickDlg::OnDestroy() {
    KillTimer(window_, kPollTimer);
    KillTimer(window_, kProgressTimer);
    notification_.Reset();
    // The logic waits here for running workers, handling their calls meanwhile: the window
    // still exists to receive them.
    logic_.reset();
    // Calls queued for a logic that is gone are dropped unrun.
    KillTimer(window_, kPostedCallTimer);
    {
        std::scoped_lock lock(postedMutex_);
        posted_.clear();
    }
    for (auto& [note, window] : notes_) {
        DestroyWindow(window);
    }
    notes_.clear();
}

void CTarnwickDlg::SetTitle(const std::string& text) {
    SetWindowTextW(window_, WideFromUtf8(text).c_str());
}

void CTarnwickDlg::AppendLog(const LogEntry& entry, const std::u16string& faceName) {
    pane_.AppendLog(entry, faceName);
}

void CTarnwickDlg::ClearLog() {
    pane_.ClearLog();
}

void CTarnwickDlg::ScrollToBottom() {
    pane_.ScrollToBottom();
}

void CTarnwickDlg::ReleaseLogFocus() {
    HWND upgrade = Item(IDC_UPGRADE);
    // During a run every button is disabled and the pane keeps the focus: the dialog would hand
    // it straight back, after a round of focus messages for every line.
    if (IsWindowEnabled(upgrade)) {
        // Through the dialog manager, so the default-button frame follows the focus.
        SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(upgrade), TRUE);
    }
}

void CTarnwickDlg::FocusAfterRun() {
    // Directly, not through the dialog manager, which would select all the pane's text.
    SetFocus(pane_.Hwnd());
}

std::string CTarnwickDlg::PaneRtf() {
    return pane_.Rtf();
}

void CTarnwickDlg::SetButtonsEnabled(bool enabled) {
    const int ids[] = {IDC_UPGRADE, IDOK, IDCANCEL, IDC_GET_FIRMWARE_VERSION};
    // A button draws itself at once when it is enabled, disabled or loses the focus; four of them
    // in a row held the click that starts a run for several frames. With their drawing held,
    // each is only marked for painting and draws in its own paint message, a moment later.
    for (int id : ids) {
        SendMessageW(Item(id), WM_SETREDRAW, FALSE, 0);
    }
    if (!enabled) {
        // A disabled control keeps no keyboard focus: the pane takes it, so keys still work.
        HWND focus = GetFocus();
        for (int id : ids) {
            if (focus == Item(id)) {
                SetFocus(pane_.Hwnd());
                break;
            }
        }
    }
    for (int id : ids) {
        EnableWindow(Item(id), enabled ? TRUE : FALSE);
        SendMessageW(Item(id), WM_SETREDRAW, TRUE, 0);
        InvalidateRect(Item(id), nullptr, TRUE);
    }
}

void CTarnwickDlg::ShowProgress(int programmed, int total) {
    // A page a few milliseconds: the bar is drawn at the pane's pace, not at every page.
    progress_ = {programmed, total};
    if (total <= 0 || !IsWindowVisible(Item(IDC_PROGRESS))) {
        ApplyProgress();
    } else if (!progressPending_) {
        progressPending_ =
            SetTimer(window_, kProgressTimer, CCXRichEditCtrl::kRefreshMs, nullptr) != 0;
    }
}

void CTarnwickDlg::ApplyProgress() {
    if (progressPending_) {
        KillTimer(window_, kProgressTimer);
        progressPending_ = false;
    }
    HWND progress = Item(IDC_PROGRESS);
    const auto [programmed, total] = progress_;
    if (total <= 0) {
        ShowWindow(progress, SW_HIDE);
        return;
    }
    if (SendMessageW(progress, PBM_GETRANGE, FALSE, 0) != total) {
        SendMessageW(progress, PBM_SETRANGE32, 0, total);
    }
    SendMessageW(progress, PBM_SETPOS, static_cast<WPARAM>(programmed), 0);
    ShowWindow(progress, SW_SHOWNA);
}

void CTarnwickDlg::SetMenuItemEnabled(dialog::MenuItem item, bool enabled) {
    EnableMenuItem(GetMenu(window_), static_cast<UINT>(MenuCommand(item)),
                   MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void CTarnwickDlg::ShowNote(dialog::Note note, const std::string& detail) {
    HWND& window = notes_[note];
    const NoteLook look = LookOf(note);
    if (window == nullptr) {
        window = CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_NOTE), window_, &NoteProc, 0);
        SendDlgItemMessageW(window, IDC_NOTE_ICON, STM_SETICON,
                            reinterpret_cast<WPARAM>(LoadIconW(nullptr, look.icon)), 0);
    }
    // Its own text again, should the last run's end have changed it.
    SetDlgItemTextW(window, IDC_NOTE_TEXT, WideFromUtf8(look.text).c_str());
    SetDlgItemTextW(window, IDC_NOTE_DETAIL, WideFromUtf8(detail).c_str());
    if (!IsWindowVisible(window)) {
        // Beside the log, not over the lines being written; where the operator moved a note
        // that is up, it stays.
        PlaceBesideOwner(window, pane_.Hwnd());
    }
    // A refused close answers the operator's own action and takes the focus; advice that comes
    // of itself (a device found, a run's end) does not take it from what the operator is doing.
    const bool activate = note == dialog::Note::CloseRefused;
    ShowWindow(window, activate ? SW_SHOW : SW_SHOWNOACTIVATE);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | (activate ? 0 : SWP_NOACTIVATE));
}

void CTarnwickDlg::HideNote(dialog::Note note) {
    if (auto found = notes_.find(note); found != notes_.end()) {
        ShowWindow(found->second, SW_HIDE);
    }
}

void CTarnwickDlg::SetNoteText(dialog::Note note, const std::string& text) {
    if (auto found = notes_.find(note); found != notes_.end() && IsWindowVisible(found->second)) {
        SetDlgItemTextW(found->second, IDC_NOTE_TEXT, WideFromUtf8(text).c_str());
    }
}

void CTarnwickDlg::ShowWarning(const std::string& text) {
    MessageBoxW(window_, WideFromUtf8(text).c_str(), AppName().c_str(), MB_OK | MB_ICONWARNING);
}

bool CTarnwickDlg::AskYesNo(const std::string& text) {
    return MessageBoxW(window_, WideFromUtf8(text).c_str(), AppName().c_str(),
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::optional<std::string> CTarnwickDlg::AskSavePath() {
    std::wstring filter = WideFromUtf8(texts::kSaveFilter);
    filter += L'\0';
    filter += L"*.rtf";
    filter += L'\0';
    std::vector<wchar_t> path(32768, L'\0');
    OPENFILENAMEW chooser{};
    chooser.lStructSize = sizeof(chooser);
    chooser.hwndOwner = window_;
    chooser.lpstrFilter = filter.c_str();  // the string's own terminator ends the list
    chooser.lpstrFile = path.data();
    chooser.nMaxFile = static_cast<DWORD>(path.size());
    chooser.lpstrDefExt = L"rtf";
    chooser.Flags =
        OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    return PathFromChooser(GetSaveFileNameW(&chooser), path);
}

std::optional<std::string> CTarnwickDlg::AskScenarioPath(const std::string& startFolder) {
    std::wstring filter = L"Scenarios (*.json)";
    filter += L'\0';
    filter += L"*.json";
    filter += L'\0';
    const std::wstring folder = WideFromUtf8(startFolder);
    std::vector<wchar_t> path(32768, L'\0');
    OPENFILENAMEW chooser{};
    chooser.lStructSize = sizeof(chooser);
    chooser.hwndOwner = window_;
    chooser.lpstrFilter = filter.c_str();
    chooser.lpstrFile = path.data();
    chooser.nMaxFile = static_cast<DWORD>(path.size());
    chooser.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    chooser.lpstrTitle = L"Switch scenario";
    chooser.Flags =
        OFN_EXPLORER | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    return PathFromChooser(GetOpenFileNameW(&chooser), path);
}

void CTarnwickDlg::ShowAbout() {
    CAboutDlg::DoModal(instance_, window_);
}

void CTarnwickDlg::EndDialog(int result) {
    if (modal_) {
        ::EndDialog(window_, result);
        return;
    }
    // A modeless dialog is destroyed by its owner, outside the logic's own call.
    ended_ = result;
    ShowWindow(window_, SW_HIDE);
}

void CTarnwickDlg::RunOnUiThread(const std::function<void()>& call) {
    if (GetCurrentThreadId() == uiThread_) {
        call();
        return;
    }
    SendMessageW(window_, kRunCallMessage, 0, reinterpret_cast<LPARAM>(&call));
}

void CTarnwickDlg::PostToUiThread(std::function<void()> call) {
    bool wake = false;
    {
        std::scoped_lock lock(postedMutex_);
        // One wake-up for all that waits: a message for every line of a run would keep the
        // queue full of posted messages, which the system hands over before the operator's
        // input, the paint and the timers. The calls queued behind the first run with it.
        wake = posted_.empty();
        posted_.push_back(std::move(call));
    }
    if (!wake) {
        return;
    }
    // The message only wakes the UI thread; the call itself waits in posted_. When it cannot be
    // posted (a thread's queue holds 10000 messages at most), the thread is woken another way
    // that no full queue refuses: a lost wake-up could be the end of a run, and then new runs
    // and every close would be refused and the dialog's end would wait forever.
    if (post_(window_, kPostedCallMessage, 0, 0)) {
        return;
    }
    if (GetCurrentThreadId() == uiThread_) {
        // A timer message is made when the queue is read, never stored in it.
        SetTimer(window_, kPostedCallTimer, 0, nullptr);
    } else {
        // A sent message waits outside the posted queue; this one does not wait for its answer.
        SendNotifyMessageW(window_, kPostedCallMessage, 0, 0);
    }
}

void CTarnwickDlg::RunPostedCalls() {
    KillTimer(window_, kPostedCallTimer);
    std::deque<std::function<void()>> calls;
    {
        std::scoped_lock lock(postedMutex_);
        calls.swap(posted_);
    }
    for (const std::function<void()>& call : calls) {
        call();
    }
}

void CTarnwickDlg::ReportOnUiThread(std::function<void()> report) {
    // A worker's line and what goes with it are queued: under Wine a single repaint of the pane
    // can take longer than programming a page, and a worker waiting for each line took a fifth
    // longer over an upgrade than the command line. The calls that wait are handled after the
    // queued ones (see kRunCallMessage), so the order stays as the worker made it.
    if (GetCurrentThreadId() != uiThread_) {
        PostToUiThread(std::move(report));
        return;
    }
    report();
}

void CTarnwickDlg::ProcessEventsOnce() {
    // Waits for anything, a worker's sent call included (GetMessageW would run that call and go
    // on waiting for a posted message), then handles what is there.
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));  // for the loop that owns it
            return;
        }
        if (window_ == nullptr || !IsDialogMessageW(window_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

}  // namespace tarnwick::win32
