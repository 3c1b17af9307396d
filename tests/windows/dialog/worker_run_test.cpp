// The two workers clicked through on the virtual device and the virtual clock: the pane read
// back as the control's own rich text, the buttons, the focus, the progress, a refused close.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/win32/dialog_texts_win32.h"
#include "dialog/dialog_texts.h"
#include "device/wide_text_win32.h"
#include "tests/windows/dialog/dialog_fixture.h"
#include "tests/windows/dialog/window_answerer.h"

namespace tarnwick::test {
namespace {

using WorkerRunTest = DialogFixture;

// The click that starts a run must not draw four buttons before it returns: each is only marked
// for painting, stays shown, and is drawn in its own paint message after the click.
TEST_F(WorkerRunTest, TheClickLeavesTheButtonsToTheirOwnPaint) {
    Start(ApplicationScenario());
    ShowWindow(Window(), SW_SHOW);
    SetFocus(Item(IDC_UPGRADE));
    UpdateWindow(Window());
    const int ids[] = {IDC_UPGRADE, IDOK, IDCANCEL, IDC_GET_FIRMWARE_VERSION};
    gate_.HoldAfter(1);
    Click(IDC_UPGRADE);
    EXPECT_TRUE(ButtonsEnabled(false));
    EXPECT_EQ(GetFocus(), Item(IDC_LOG_PANE));
    for (int id : ids) {
        EXPECT_TRUE(IsWindowVisible(Item(id))) << id;
        EXPECT_TRUE(GetUpdateRect(Item(id), nullptr, FALSE)) << id;
    }
    UpdateWindow(Window());
    for (int id : ids) {
        EXPECT_FALSE(GetUpdateRect(Item(id), nullptr, FALSE)) << id;
    }
    gate_.Release();
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_TRUE(ButtonsEnabled(true));
    for (int id : ids) {
        EXPECT_TRUE(IsWindowVisible(Item(id))) << id;
    }
}

TEST_F(WorkerRunTest, VersionQueryShowsVersionAndTypeAndGivesTheButtonsBack) {
    Start(ApplicationScenario());
    gate_.HoldAfter(1);  // at the first attempt to find the device
    Click(IDC_GET_FIRMWARE_VERSION);
    // Disabled by the click itself, before the worker thread had a chance to run.
    EXPECT_TRUE(ButtonsEnabled(false));
    EXPECT_TRUE(Logic().WorkerRunning());
    ASSERT_TRUE(PumpUntil(Window(), [this] { return Shows(u"Enter application mode:\r\n"); }));
    EXPECT_TRUE(ButtonsEnabled(false));
    gate_.Release();
    ASSERT_TRUE(WaitForWorkers());

    const RtfDocument pane = Pane();
    ASSERT_TRUE(pane.ok) << pane.error;
    // The run cleared the start-up lines.
    EXPECT_FALSE(FindRun(pane, u"NOTICE:").found);
    const StyledRun label = FindRun(pane, u"Your device firmware version is ");
    ASSERT_TRUE(label.found);
    EXPECT_TRUE(label.uniform);
    EXPECT_FALSE(label.style.bold);
    // The value right after its label on the same line, in its own style; the label's last
    // character keeps the label's.
    const StyledRun value = FindRun(pane, u"Your device firmware version is 0.0.1.5");
    ASSERT_TRUE(value.found);
    const StyledRun valueOnly = FindRun(pane, u"0.0.1.5");
    ASSERT_TRUE(valueOnly.found);
    EXPECT_TRUE(valueOnly.uniform);
    EXPECT_EQ(ColourOf(valueOnly.style), kCyan);
    EXPECT_TRUE(valueOnly.style.bold);
    EXPECT_EQ(valueOnly.style.halfPoints, 20);
    EXPECT_TRUE(FindRun(pane, u"Your device type is ").found);

    EXPECT_TRUE(ButtonsEnabled(true));
    EXPECT_EQ(GetFocus(), Item(IDC_LOG_PANE));
    EXPECT_EQ(Title(), "USB Connected");
}

// The pages the progress bar showed while it was visible, the most of them.
class ProgressWatch {
public:
    explicit ProgressWatch(HWND bar) : bar_(bar) {
        SetWindowSubclass(bar_, &Watch, kId, reinterpret_cast<DWORD_PTR>(this));
    }
    ~ProgressWatch() { RemoveWindowSubclass(bar_, &Watch, kId); }
    ProgressWatch(const ProgressWatch&) = delete;
    ProgressWatch& operator=(const ProgressWatch&) = delete;
    int MostPages() const { return mostPages_; }

private:
    static constexpr UINT_PTR kId = 0x5057;
    static LRESULT CALLBACK Watch(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR self) {
        const LRESULT result = DefSubclassProc(bar, message, wParam, lParam);
        if (message == WM_PAINT || message == PBM_SETPOS || message == WM_SHOWWINDOW) {
            auto* watch = reinterpret_cast<ProgressWatch*>(self);
            if (IsWindowVisible(bar)) {
                watch->mostPages_ = std::max(watch->mostPages_,
                                             static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)));
            }
        }
        return result;
    }

    HWND bar_;
    int mostPages_ = 0;
};

TEST_F(WorkerRunTest, UpgradeProgramsTheDeviceAndShowsItsProgress) {
    Start(ApplicationScenario());
    const ProgressWatch progress(Item(IDC_PROGRESS));
    Click(IDC_UPGRADE);
    EXPECT_TRUE(ButtonsEnabled(false));
    ASSERT_TRUE(WaitForWorkers());
    const int mostPages = progress.MostPages();

    EXPECT_TRUE(Shows(u"Update your device OK"));
    EXPECT_GT(mostPages, 0);
    EXPECT_FALSE(IsWindowVisible(Item(IDC_PROGRESS)));
    EXPECT_TRUE(ButtonsEnabled(true));
    EXPECT_EQ(bus_->FirmwareVersion(), 0x0021);

    const RtfDocument pane = Pane();
    ASSERT_TRUE(pane.ok) << pane.error;
    const StyledRun ok = FindRun(pane, u"Update your device OK");
    ASSERT_TRUE(ok.found);
    EXPECT_EQ(ColourOf(ok.style), kGreen);
    const StyledRun notice = FindRun(pane, u"NOTICE: Important! Please re-plug USB cable!");
    ASSERT_TRUE(notice.found);
    EXPECT_EQ(ColourOf(notice.style), kRed);
    EXPECT_EQ(notice.style.halfPoints, 20);
}

TEST_F(WorkerRunTest, FailedModeEntryWritesTheLargeBoldRedLine) {
    Start(AbsentScenario());
    Click(IDC_UPGRADE);
    ASSERT_TRUE(WaitForWorkers());
    const RtfDocument pane = Pane();
    ASSERT_TRUE(pane.ok) << pane.error;
    const StyledRun error = FindRun(pane, u"Error,Can not enter application mode.");
    ASSERT_TRUE(error.found);
    EXPECT_TRUE(error.uniform);
    EXPECT_EQ(ColourOf(error.style), kRed);
    EXPECT_TRUE(error.style.bold);
    EXPECT_EQ(error.style.halfPoints, 30);
    const StyledRun detecting = FindRun(pane, u">Try Detecting application mode device");
    ASSERT_TRUE(detecting.found);
    EXPECT_EQ(detecting.style.halfPoints, 20);
    EXPECT_FALSE(detecting.style.bold);
    EXPECT_EQ(Title(), "Disconnected");
}

TEST_F(WorkerRunTest, CloseIsRefusedDuringARunAndAllowedAfterIt) {
    Start(ApplicationScenario());
    PlaceMainDialog(0.5);
    gate_.HoldAfter(1);  // at the first attempt to find the device
    Click(IDC_UPGRADE);
    ASSERT_TRUE(PumpUntil(Window(), [this] { return Shows(u"Enter application mode:\r\n"); }));

    // The title bar's close, Escape / Cancel and OK: each one refused while the run goes on.
    for (const auto& close :
         {std::pair<UINT, WPARAM>{WM_CLOSE, 0}, std::pair<UINT, WPARAM>{WM_COMMAND, IDCANCEL},
          std::pair<UINT, WPARAM>{WM_COMMAND, IDOK},
          std::pair<UINT, WPARAM>{WM_SYSCOMMAND, SC_CLOSE}}) {
        SendMessageW(Window(), close.first, close.second, 0);
        EXPECT_FALSE(dialog_->Ended().has_value()) << close.first << " " << close.second;
        EXPECT_TRUE(IsWindowVisible(Window()));
    }
    HWND note = VisibleNote();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(Utf8FromWide(WindowText(note)), "Tarnwick");
    EXPECT_EQ(Utf8FromWide(ItemText(note, IDC_NOTE_TEXT)), win32::texts::kCloseRefused);

    gate_.Release();
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_TRUE(Shows(u"Update your device OK"));
    // The run is over: the note stays where the operator reads it, and says so.
    EXPECT_EQ(VisibleNote(), note);
    EXPECT_EQ(Utf8FromWide(ItemText(note, IDC_NOTE_TEXT)), win32::texts::kCloseNowSafe);
    SendMessageW(Window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(dialog_->Ended().has_value());
    EXPECT_EQ(*dialog_->Ended(), IDCANCEL);
}

// Logoff, restart and shutdown ask the dialog first: refused only while the run has the device
// at risk, from its boot-loader request until the configuration is back. The worker does not wait
// for its lines to be shown, so it is held at each of its pauses and asked there.
TEST_F(WorkerRunTest, SessionEndRefusedOnlyWhileTheDeviceIsAtRisk) {
    Start(ApplicationScenario());
    const auto sessionMayEnd = [this] {
        return SendMessageW(Window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) != FALSE;
    };
    EXPECT_TRUE(sessionMayEnd());
    gate_.HoldAfter(0);
    Click(IDC_UPGRADE);
    int atRisk = 0;
    int safe = 0;
    for (;;) {
        ASSERT_TRUE(PumpUntil(
            Window(), [this] { return gate_.WaitUntilHeld(0) || !Logic().WorkerRunning(); }));
        if (!Logic().WorkerRunning()) {
            break;
        }
        PumpOnce(Window(), 0);  // the lines queued before the pause
        const bool risk = Shows(u"Enter boot loader mode:\r\n") &&
                          !Shows(u">Recovery MCU flash block memory is OK");
        EXPECT_EQ(sessionMayEnd(), !risk);
        ++(risk ? atRisk : safe);
        gate_.Step();
    }
    gate_.Release();
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_TRUE(Shows(u"Update your device OK"));
    EXPECT_TRUE(sessionMayEnd());
    // Both sides of the boundary were asked.
    EXPECT_GT(atRisk, 0);
    EXPECT_GT(safe, 0);
}

// PostMessageW fails when the UI thread's queue is full. A queued call must not be lost with it:
// the end of a run would never arrive, and new runs, every close and the dialog's own end would
// wait for it for good.
BOOL WINAPI QueueIsFull(HWND, UINT, WPARAM, LPARAM) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
}

TEST_F(WorkerRunTest, NoCallIsLostWhenTheQueueIsFull) {
    Start(ApplicationScenario());
    dialog_->UsePostMessage(&QueueIsFull);
    Click(IDC_UPGRADE);
    // The run's end comes from its worker; the device's comings and goings, queued by whichever
    // thread moved the virtual time, from the worker and from the UI thread's poll.
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_TRUE(Shows(u"\r\nUpdate your device OK\r\n"));
    EXPECT_TRUE(ButtonsEnabled(true));
    // Queued on the UI thread itself, they come with a timer's next tick.
    bus_->UnplugDevice();
    EXPECT_TRUE(PumpUntil(Window(), [this] { return Title() == "Disconnected"; }));
    bus_->PlugDevice();
    Settle();
    EXPECT_TRUE(PumpUntil(Window(), [this] { return Title() == "USB Connected"; }));
}

// The system refuses a run's thread: nothing runs, the buttons come back, the operator is told.
TEST_F(WorkerRunTest, ARefusedThreadGivesTheButtonsBackAndSaysSo) {
    startThread_ = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    Start(ApplicationScenario());
    WindowAnswerer answerer;
    answerer.PressOnBox(L"Tarnwick", IDOK);
    Click(IDC_UPGRADE);
    EXPECT_FALSE(Logic().WorkerRunning());
    EXPECT_TRUE(ButtonsEnabled(true));
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(Utf8FromWide(answerer.Seen()[0].text), dialog::kRunNotStarted);
}

// An exception that meets a message handler (here in a worker's call, run on the UI thread) must
// not cross the system's code: the dialog keeps it and ends, and DoModal throws it on to the
// program's last stop.
TEST_F(WorkerRunTest, AnExceptionInAHandlerEndsTheDialogAndIsKept) {
    Start(ApplicationScenario());
    std::thread worker(
        [this] { dialog_->RunOnUiThread([] { throw std::runtime_error("no more handles"); }); });
    const bool ended = PumpUntil(Window(), [this] { return dialog_->Ended().has_value(); });
    worker.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(dialog_->Ended(), -1);
    ASSERT_TRUE(dialog_->Failure());
    try {
        std::rethrow_exception(dialog_->Failure());
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no more handles");
    }
}

// The worker does not wait for the dialog to show each line: with the UI thread busy elsewhere
// (here: not handling a single message), a whole upgrade goes through to the device's last
// command, and the lines follow in their order once the dialog looks again.
TEST_F(WorkerRunTest, TheWorkerGoesOnWhileTheDialogIsBusy) {
    Start(ApplicationScenario());
    gate_.HoldAfter(1);
    Click(IDC_UPGRADE);
    // The run's start waits for the dialog: the log cleared, the buttons taken.
    ASSERT_TRUE(PumpUntil(Window(), [this] { return Shows(u"Enter application mode:\r\n"); }));
    ASSERT_TRUE(gate_.WaitUntilHeld());
    gate_.Release();
    // Only the worker's calls that wait are handled (the device at risk and back, the buttons at
    // the end): the lines it queues stay queued, so a worker that waited for each of them would
    // never reach the device's last command.
    const ULONGLONG deadline = GetTickCount64() + 30000;
    for (ULONGLONG now = GetTickCount64(); bus_->TextCommands().empty() && now < deadline;
         now = GetTickCount64()) {
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_SENDMESSAGE,
                                    0);
        MSG sent{};
        PeekMessageW(&sent, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    EXPECT_FALSE(bus_->TextCommands().empty()) << "the worker waited for the dialog";

    ASSERT_TRUE(WaitForWorkers());
    const std::u16string text = PaneText();
    const std::size_t heading = text.find(u"Enter application mode:");
    const std::size_t programming = text.find(u">Program page.[");
    const std::size_t done = text.find(u"Update your device OK");
    ASSERT_NE(done, std::u16string::npos);
    EXPECT_LT(heading, programming);
    EXPECT_LT(programming, done);
    EXPECT_EQ(GetFocus(), Item(IDC_LOG_PANE));
}

}  // namespace
}  // namespace tarnwick::test
