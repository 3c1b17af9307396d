#pragma once

// The dialog's logic on the recording view, the virtual device and the virtual clock: pauses
// take no real time, so a whole upgrade runs in a blink.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "device/device_settings.h"
#include "dialog/dialog_logic.h"
#include "dialog/dialog_texts.h"
#include "log/log_document.h"
#include "session/session_inhibitor.h"
#include "sim/scenario.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_clock.h"
#include "tests/bench_scenarios.h"
#include "tests/dialog/recording_view.h"
#include "tests/test_platform.h"
#include "update/firmware_script.h"

namespace tarnwick::test {

// A path as the UTF-8 text the dialog is given and shows.
inline std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::vector<AppendOp> Appends(const std::vector<LogEntry>& lines) {
    std::vector<AppendOp> appends;
    for (const LogEntry& line : lines) {
        appends.push_back(AppendOp{line, kArial});
    }
    return appends;
}

inline std::vector<AppendOp> BannerAndReadyLines() {
    std::vector<LogEntry> lines = NoticeBannerLines();
    lines.push_back(PlainGreen(dialog::kLineConnected));
    lines.push_back(PlainYellow(dialog::kLineGetReady));
    return Appends(lines);
}

inline std::vector<AppendOp> BootloaderLines() {
    return Appends({PlainYellow(dialog::kLineBootloader), PlainWhite(dialog::kLineReplug)});
}

class DialogRig : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = MakeUniqueTempDir("tarnwick-dialog");
        ASSERT_FALSE(folder_.empty());
    }

    // The logic as a front end starts it; `simulate` false: the bus stands in for hardware and
    // the logic is not told it is virtual.
    void Start(sim::Scenario scenario, bool simulate = true) {
        const int unrelated = static_cast<int>(scenario.unrelated.size());
        bus_ = std::make_unique<sim::VirtualBus>(clock_, std::move(scenario), settings_);
        dialog::DialogSetup setup(PlatformOver(*bus_), clock_, settings_);
        setup.firmware = EmbeddedFirmwareScript();
        setup.backupDir = folder_;
        setup.inhibitor = inhibitor_;
        if (startThread_) {
            setup.startThread = startThread_;
        }
        if (simulate) {
            setup.virtualBus = bus_.get();
            setup.unrelatedAtStart = unrelated;
            setup.scenarioFolder = "/scenarios";
        }
        logic_ = std::make_unique<dialog::DialogLogic>(view_, std::move(setup));
        logic_->OnInitDialog();
        AwaitLooks();
    }

    // The platform the dialog sees: the bus itself, unless a test watches its calls.
    virtual HidPlatform& PlatformOver(sim::VirtualBus& bus) { return bus; }

    void TearDown() override {
        if (logic_) {
            WaitForWorkers();
        }
        logic_.reset();
        bus_.reset();
        // A file a test made read-only would stay behind on Windows.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(folder_, ignored);
    }

    // Until the run has ended and the dialog has looked where the device is now.
    void WaitForWorkers() {
        ASSERT_TRUE(view_.RunUntil(
            [this] { return !logic_->WorkerRunning() && !logic_->LookingForDevice(); }));
    }

    // Runs the UI thread until the log shows `text`: the worker then waits for the UI thread
    // for its next line, so the test acts in the middle of the run.
    void RunUntilShown(const std::u16string& text) {
        ASSERT_TRUE(view_.RunUntil([&] { return view_.Shows(text); }));
        ASSERT_TRUE(logic_->WorkerRunning());
    }

    // Runs the UI thread until the dialog has seen what its looks for the device found: they
    // run on a thread of their own.
    void AwaitLooks() {
        ASSERT_TRUE(view_.RunUntil([this] { return !logic_->LookingForDevice(); }));
    }

    // Lets the device's pending events happen and the dialog handle them.
    void Settle() {
        clock_.Advance(std::chrono::milliseconds(5000));
        bus_->Poll();
        view_.Drain();
        AwaitLooks();
    }

    std::filesystem::path folder_;
    sim::VirtualClock clock_;
    DeviceSettings settings_ = DeviceSettings::Defaults();
    std::unique_ptr<sim::VirtualBus> bus_;
    RecordingView view_;
    session::SessionInhibitor* inhibitor_ = nullptr;  // set before Start
    dialog::ThreadStarter startThread_;               // set before Start: how runs' threads start
    std::unique_ptr<dialog::DialogLogic> logic_;
};

}  // namespace tarnwick::test
