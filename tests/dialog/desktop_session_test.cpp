// The desktop program's start from its command line: settings, firmware, device side and the
// dialog's setup, or one line for the operator saying why not; a run on what it started.

#include "dialog/desktop_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/virtual_bus.h"
#include "tests/dialog/recording_view.h"
#include "tests/input_files.h"
#include "update/firmware_script.h"

namespace tarnwick::test {
namespace {

using DesktopSessionTest = InputFilesTest;

TEST_F(DesktopSessionTest, SimulationSetsUpTheVirtualDeviceAndItsMenu) {
    dialog::AppOptions options;
    options.simulate = true;
    options.virtualTime = true;
    options.scenarioFile = MakeFile(
        "keyboard.json",
        R"({"unrelated": [{"name": "keyboard", "vendor_id": "0x1209", "product_id": "0x0002",
            "manufacturer": "Generic", "product": "USB Keyboard"}]})");
    const dialog::DesktopSession::Result started =
        dialog::DesktopSession::Start(options, "/scenarios");
    ASSERT_NE(started.session, nullptr) << started.error;

    const dialog::DialogSetup& setup = started.session->Setup();
    ASSERT_NE(setup.virtualBus, nullptr);
    // The scenario names only a keyboard; the device is expected to be there without being
    // mentioned.
    EXPECT_TRUE(setup.virtualBus->DevicePresent());
    // Compares addresses, after the cast to the base class, to show that the platform and the
    // virtual bus are one object.
    EXPECT_EQ(&setup.platform, static_cast<HidPlatform*>(setup.virtualBus));
    EXPECT_EQ(setup.unrelatedAtStart, 1);
    EXPECT_EQ(setup.scenarioFolder, "/scenarios");
    ASSERT_TRUE(setup.firmware.has_value());
    EXPECT_EQ(*setup.firmware, EmbeddedFirmwareScript());
    // The virtual clock: a pause takes no real time.
    const auto before = setup.clock.Now();
    setup.clock.SleepFor(std::chrono::hours(1));
    // Exact equality holds only because nothing but SleepFor moves this clock; a real one would
    // show slightly more than the hour.
    EXPECT_EQ(setup.clock.Now() - before, std::chrono::hours(1));
}

// --firmware FILE: the file's image is the one "Upgrade" programs on the device.
TEST_F(DesktopSessionTest, UpgradeProgramsTheFirmwareFilesImage) {
    dialog::AppOptions options;
    options.simulate = true;
    options.virtualTime = true;
    options.firmwareFile = MakeFile("fw.txt", kOnePageImage);
    const dialog::DesktopSession::Result started = dialog::DesktopSession::Start(options, "");
    ASSERT_NE(started.session, nullptr) << started.error;
    dialog::DialogSetup setup = started.session->Setup();
    setup.backupDir = folder_;
    sim::VirtualBus& bus = *setup.virtualBus;
    ASSERT_NE(bus.FirmwareVersion(), 0);

    RecordingView view;
    dialog::DialogLogic logic(view, setup);
    logic.OnInitDialog();
    ASSERT_TRUE(view.RunUntil([&] { return !logic.LookingForDevice(); }));
    logic.OnUpgrade();
    int total = 0;
    ASSERT_TRUE(view.RunUntil([&] {
        total = std::max(total, view.progressTotal);
        return !logic.WorkerRunning() && !logic.LookingForDevice();
    }));
    EXPECT_TRUE(view.Shows(u"\r\nUpdate your device OK\r\n"));
    EXPECT_EQ(total, 1);  // the file's one page, not the built-in image's
    EXPECT_EQ(bus.FirmwareVersion(), 0);
}

// --trace: every report of a run on stderr, a line each, as the command line prints them.
TEST_F(DesktopSessionTest, TraceSendsEveryReportToStderr) {
    dialog::AppOptions options;
    options.simulate = true;
    options.virtualTime = true;
    options.trace = true;
    const dialog::DesktopSession::Result started = dialog::DesktopSession::Start(options, "");
    ASSERT_NE(started.session, nullptr) << started.error;
    dialog::DialogSetup setup = started.session->Setup();
    setup.backupDir = folder_;

    ::testing::internal::CaptureStderr();
    {
        RecordingView view;
        dialog::DialogLogic logic(view, setup);
        logic.OnInitDialog();
        EXPECT_TRUE(view.RunUntil([&] { return !logic.LookingForDevice(); }));
        logic.OnGetFirmwareVersion();
        EXPECT_TRUE(
            view.RunUntil([&] { return !logic.WorkerRunning() && !logic.LookingForDevice(); }));
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(err.empty());
    EXPECT_NE(err.find("> "), std::string::npos) << err;
    EXPECT_NE(err.find("\n< "), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
}

struct StartFailure {
    const char* name;
    const char* settingsText;  // a settings file with this text; none when null
    const char* scenarioText;  // a scenario file with this text; a missing file when null
    const char* errorHas;      // what the operator's line must say
    // A firmware file with this text; kNoFile: a path where there is none; null: no --firmware.
    const char* firmwareText = nullptr;
};

void PrintTo(const StartFailure& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from DesktopSessionTest.
class DesktopSessionFailureTest : public DesktopSessionTest,
                                  public ::testing::WithParamInterface<StartFailure> {};

TEST_P(DesktopSessionFailureTest, SaysWhyInOneLineAndStartsNothing) {
    const StartFailure& c = GetParam();
    dialog::AppOptions options;
    options.simulate = true;
    options.virtualTime = true;
    options.scenarioFile = c.scenarioText != nullptr ? MakeFile("scenario.json", c.scenarioText)
                                                     : (folder_ / "missing.json").string();
    if (c.settingsText != nullptr) {
        options.settingsFile = MakeFile("settings.json", c.settingsText);
    }
    if (c.firmwareText != nullptr) {
        options.firmwareFile = MakeFileOrNone("fw.txt", c.firmwareText);
    }
    const dialog::DesktopSession::Result started = dialog::DesktopSession::Start(options, "");
    EXPECT_EQ(started.session, nullptr);
    EXPECT_NE(started.error.find(c.errorHas), std::string::npos) << started.error;
    EXPECT_EQ(started.error.find('\n'), std::string::npos) << started.error;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, DesktopSessionFailureTest,
    ::testing::Values(StartFailure{"MissingScenario", nullptr, nullptr, "missing.json"},
                      StartFailure{"ScenarioNotJson", nullptr, "not json", "scenario.json"},
                      StartFailure{"SettingsNotJson", "{", "{}", "settings.json"},
                      // The firmware file is refused as the command line refuses it, with the
                      // same line, before the device side exists.
                      StartFailure{"FirmwareMissing", nullptr, "{}",
                                   "fw.txt: cannot read the firmware file", kNoFile},
                      StartFailure{"FirmwareNotAnImage", nullptr, "{}",
                                   "fw.txt: line 2: ", kBrokenImage}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::test
