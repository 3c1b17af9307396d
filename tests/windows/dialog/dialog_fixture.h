#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "app/win32/resource_ids.h"
#include "app/win32/tarnwick_dlg.h"
#include "device/device_settings.h"
#include "sim/scenario.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_clock.h"
#include "tests/app/rtf_reader.h"
#include "tests/bench_scenarios.h"

namespace tarnwick::test {

// A character's colour as the pane was given it (0x00BBGGRR).
inline ColorRef ColourOf(const RtfChar& c) {
    return static_cast<ColorRef>(c.red) | static_cast<ColorRef>(c.green) << 8 |
           static_cast<ColorRef>(c.blue) << 16;
}

// Handles what is waiting for this thread (sent calls of the workers included), after waiting
// at most `waitMs` for something to arrive.
void PumpOnce(HWND dialog, DWORD waitMs);
// Pumps until `done` holds; false after `timeoutMs` of real time. Workers wait for the UI thread
// on every line, so this waits on the message queue, never on a timer.
template <typename Predicate>
bool PumpUntil(HWND dialog, Predicate done, ULONGLONG timeoutMs = 30000) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() > deadline) {
            return false;
        }
        PumpOnce(dialog, 50);
    }
    return true;
}

// One run of text in the pane with the style of its first character, and whether every
// character of it has that style.
struct StyledRun {
    bool found = false;
    bool uniform = false;
    RtfChar style;
};
StyledRun FindRun(const RtfDocument& document, const std::u16string& text);
// The pane's lines as the saved rich text holds them.
std::vector<std::u16string> Lines(const RtfDocument& document);

// A program or file of this build as Windows names it: a Unix path is reached through Wine's Z:.
std::wstring WindowsPath(const std::string& buildPath);

// The centre of a window's frame, on the screen.
POINT CentreOf(HWND window);
// The work area of the monitor `window` is on.
RECT WorkAreaOf(HWND window);

// The virtual clock as the workers see it, with a gate: a worker does not wait for its lines to
// be shown, so on virtual time it would run through a whole upgrade before the dialog had
// handled its first line. A test that acts during a run holds it at a pause. The test's own
// thread is never held.
class GatedClock final : public Clock {
public:
    explicit GatedClock(sim::VirtualClock& inner) : inner_(inner) {}

    std::chrono::milliseconds Now() const override { return inner_.Now(); }
    void SleepFor(std::chrono::milliseconds duration) override;

    // From now on `pauses` more pauses of the workers pass, then they wait at the next one.
    void HoldAfter(int pauses);
    // Lets a worker waiting at the gate go on to its next pause, where it waits again; returns
    // once it has gone from the gate.
    void Step();
    // Lets every pause pass again.
    void Release();
    // Waits (at most `timeoutMs` of real time) until a worker waits at the gate.
    bool WaitUntilHeld(int timeoutMs = 30000);

private:
    sim::VirtualClock& inner_;
    const std::thread::id testThread_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    int passes_ = -1;  // pauses still to pass before the gate holds; -1: open
    int held_ = 0;     // workers waiting at the gate
    int left_ = 0;     // times a worker went on from the gate
};

// The main dialog, modeless, on the virtual device and the virtual clock: pauses take no real
// time, so a whole upgrade runs in a blink.
class DialogFixture : public ::testing::Test {
protected:
    void Start(sim::Scenario scenario);
    void TearDown() override;

    HWND Window() const { return dialog_->Hwnd(); }
    HWND Item(int id) const { return GetDlgItem(Window(), id); }
    dialog::DialogLogic& Logic() { return dialog_->Logic(); }

    void Click(int id) { SendMessageW(Item(id), BM_CLICK, 0, 0); }
    void Command(int id) { SendMessageW(Window(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    // Until the run has ended and the dialog has looked where the device is now.
    bool WaitForWorkers() {
        return PumpUntil(
            Window(), [this] { return !Logic().WorkerRunning() && !Logic().LookingForDevice(); });
    }
    // Until the dialog has shown what its looks for the device found: they run on a thread of
    // their own.
    bool AwaitLooks() {
        return PumpUntil(Window(), [this] { return !Logic().LookingForDevice(); });
    }
    // Lets the device's pending events happen and the dialog handle them.
    void Settle();

    std::string Title() const;
    RtfDocument Pane() const { return ReadRtf(dialog_->PaneRtf()); }
    std::u16string PaneText() const;
    bool Shows(const std::u16string& text) const {
        return PaneText().find(text) != std::u16string::npos;
    }
    bool ButtonsEnabled(bool enabled) const;
    // The visible note (a close refused, the advice to recover), if one is up.
    HWND VisibleNote() const;
    // Moves the main dialog so that its centre is `share` of the way across the work area's
    // width and height (0: its top-left corner, 0.5: the middle).
    void PlaceMainDialog(double share);

    std::filesystem::path workDir_;
    sim::VirtualClock clock_;
    GatedClock gate_{clock_};  // the workers' clock
    DeviceSettings settings_ = DeviceSettings::Defaults();
    std::unique_ptr<sim::VirtualBus> bus_;
    dialog::ThreadStarter startThread_;  // set before Start: how runs' threads start
    std::unique_ptr<win32::CTarnwickDlg> dialog_;
};

}  // namespace tarnwick::test
