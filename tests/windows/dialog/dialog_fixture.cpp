#include "tests/windows/dialog/dialog_fixture.h"

#include <atomic>
#include <iterator>

#include "device/wide_text_win32.h"
#include "update/firmware_script.h"

namespace tarnwick::test {

void PumpOnce(HWND dialog, DWORD waitMs) {
    // MWMO_INPUTAVAILABLE makes the wait return for input that is already queued but was seen
    // earlier; without it such input could sit there for the full wait.
    MsgWaitForMultipleObjectsEx(0, nullptr, waitMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message{};
    // PeekMessageW also runs the calls other threads sent.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // IsDialogMessageW handles keys such as Tab, Return and Escape. A message it has taken
        // must not be dispatched a second time.
        if (dialog == nullptr || !IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

std::wstring WindowsPath(const std::string& buildPath) {
    std::wstring path = WideFromUtf8(buildPath);
    // "/tmp/a" becomes "Z:\tmp\a"; a relative path gets no drive, only backslashes.
    if (!path.empty() && path.front() == L'/') {
        path.insert(0, L"Z:");
    }
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

StyledRun FindRun(const RtfDocument& document, const std::u16string& text) {
    StyledRun run;
    // An empty text would match at index 0 and read a first character that may not exist.
    if (text.empty() || document.chars.size() < text.size()) {
        return run;
    }
    for (std::size_t start = 0; start + text.size() <= document.chars.size(); ++start) {
        bool same = true;
        for (std::size_t i = 0; i < text.size() && same; ++i) {
            same = document.chars[start + i].ch == text[i];
        }
        if (!same) {
            continue;
        }
        run.found = true;
        run.style = document.chars[start];
        run.uniform = true;
        for (std::size_t i = 0; i < text.size(); ++i) {
            RtfChar c = document.chars[start + i];
            // With the character made equal, the comparison below tells of style alone.
            c.ch = run.style.ch;
            run.uniform = run.uniform && c == run.style;
        }
        return run;
    }
    return run;
}

std::vector<std::u16string> Lines(const RtfDocument& document) {
    // Starting with one line means "a\n" gives "a" and an empty line, and an empty document gives
    // one empty line.
    std::vector<std::u16string> lines(1);
    for (const RtfChar& c : document.chars) {
        if (c.ch == u'\n') {
            lines.emplace_back();
        } else {
            lines.back() += c.ch;
        }
    }
    return lines;
}

void GatedClock::SleepFor(std::chrono::milliseconds duration) {
    if (std::this_thread::get_id() != testThread_) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (passes_ == 0) {
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return passes_ != 0; });
            --held_;
            ++left_;
            changed_.notify_all();
            if (passes_ > 0) {
                --passes_;  // this pause was one of them
            }
        } else if (passes_ > 0) {
            --passes_;
        }
    }
    inner_.SleepFor(duration);
}

void GatedClock::HoldAfter(int pauses) {
    std::lock_guard<std::mutex> lock(mutex_);
    passes_ = pauses;
}

void GatedClock::Step() {
    std::unique_lock<std::mutex> lock(mutex_);
    passes_ = 1;
    const int left = left_;
    changed_.notify_all();
    // Until the worker has gone from the gate: before, WaitUntilHeld would still find it there
    // and the test would look while the worker runs on.
    changed_.wait(lock, [this, left] { return held_ == 0 || left_ != left; });
}

void GatedClock::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    passes_ = -1;
    changed_.notify_all();
}

bool GatedClock::WaitUntilHeld(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return held_ > 0; });
}

void DialogFixture::Start(sim::Scenario scenario) {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    // Process id and counter keep directories apart between test processes and between tests in
    // one process.
    workDir_ = std::filesystem::path(temp) /
               (L"tarnwick-dialog-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter++));
    std::filesystem::create_directories(workDir_);

    // Counted before the scenario is moved into the bus.
    const int unrelated = static_cast<int>(scenario.unrelated.size());
    bus_ = std::make_unique<sim::VirtualBus>(clock_, std::move(scenario), settings_);
    dialog::DialogSetup setup(*bus_, gate_, settings_);
    setup.firmware = EmbeddedFirmwareScript();
    setup.backupDir = workDir_;
    setup.virtualBus = bus_.get();
    setup.unrelatedAtStart = unrelated;
    if (startThread_) {
        setup.startThread = startThread_;
    }
    dialog_ = std::make_unique<win32::CTarnwickDlg>(GetModuleHandleW(nullptr), std::move(setup));
    ASSERT_NE(dialog_->Create(false), nullptr);
    PumpOnce(Window(), 0);
    ASSERT_TRUE(AwaitLooks());
}

void DialogFixture::TearDown() {
    // A worker held at the gate could never finish, so the gate opens before the wait below.
    gate_.Release();
    if (dialog_ && dialog_->Hwnd() != nullptr) {
        EXPECT_TRUE(WaitForWorkers());
    }
    // The dialog was set up with a reference to the bus, so it goes first.
    dialog_.reset();
    bus_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(workDir_, ignored);
}

void DialogFixture::Settle() {
    clock_.Advance(std::chrono::milliseconds(5000));
    bus_->Poll();
    for (int i = 0; i < 3; ++i) {
        PumpOnce(Window(), 0);
    }
    EXPECT_TRUE(AwaitLooks());
}

std::string DialogFixture::Title() const {
    wchar_t text[256] = {};
    GetWindowTextW(Window(), text, static_cast<int>(std::size(text)));
    return Utf8FromWide(text);
}

std::u16string DialogFixture::PaneText() const {
    // The control keeps one "\r" per paragraph; the log's lines end in "\r\n".
    std::u16string text;
    for (char16_t c : dialog_->LogPane().Text()) {
        text += c;
        if (c == u'\r') {
            text += u'\n';
        }
    }
    return text;
}

bool DialogFixture::ButtonsEnabled(bool enabled) const {
    for (int id : {IDC_UPGRADE, IDOK, IDCANCEL, IDC_GET_FIRMWARE_VERSION}) {
        // With some buttons enabled and some not, this function returns false for either argument.
        if ((IsWindowEnabled(Item(id)) != FALSE) != enabled) {
            return false;
        }
    }
    return true;
}

POINT CentreOf(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    return {(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
}

RECT WorkAreaOf(HWND window) {
    MONITORINFO monitor{};
    // GetMonitorInfoW needs the size filled in before the call.
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}

void DialogFixture::PlaceMainDialog(double share) {
    const RECT work = WorkAreaOf(Window());
    RECT frame{};
    GetWindowRect(Window(), &frame);
    const LONG width = frame.right - frame.left;
    const LONG height = frame.bottom - frame.top;
    // The share applies to the room left over: in a work area from 0 to 1000, a frame 400 wide
    // starts at 300 for 0.5 and at 600 for 1.
    const auto along = [share](LONG from, LONG to, LONG size) {
        return from + static_cast<LONG>(share * (to - from - size));
    };
    SetWindowPos(Window(), nullptr, along(work.left, work.right, width),
                 along(work.top, work.bottom, height), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND DialogFixture::VisibleNote() const {
    struct Search {
        HWND found = nullptr;
    } search;
    // Searches the calling thread's windows, so it must run on the thread that owns the dialog.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            if (IsWindowVisible(window) && GetDlgItem(window, IDC_NOTE_TEXT) != nullptr) {
                reinterpret_cast<Search*>(data)->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace tarnwick::test
