// The desktop program's start from its command line: settings, device side and the dialog's
// setup, or one line for the operator saying why not.

#include "dialog/desktop_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sim/virtual_bus.h"
#include "tests/test_platform.h"
#include "update/firmware_script.h"

namespace tarnwick::test {
namespace {

// Starts dialog::DesktopSession from hand-made options and checks what comes back: a session with
// its setup filled in, or a null session and one line of error text. Each test works in a folder
// of its own, where MakeFile writes the scenario and settings files whose paths go into the
// options. TearDown removes that folder with all its content.
class DesktopSessionTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeUniqueTempDir("tarnwick-session"); }
    void TearDown() override {
        // With an error_code, remove_all reports a failed removal here instead of throwing, so a
        // folder that can't be deleted doesn't fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string MakeFile(const std::string& name, const std::string& text) {
        const std::filesystem::path path = folder_ / name;
        // The temporary stream is closed at the end of this statement, so the text is written out
        // before the path is returned. Binary mode keeps line feeds as they are on Windows.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    std::filesystem::path folder_;
};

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

struct StartFailure {
    const char* name;
    const char* settingsText;  // a settings file with this text; none when null
    const char* scenarioText;  // a scenario file with this text; a missing file when null
    const char* errorHas;      // what the operator's line must say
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
    // Without a text, the path points into the test's fresh folder, where no such file was
    // written.
    options.scenarioFile = c.scenarioText != nullptr ? MakeFile("scenario.json", c.scenarioText)
                                                     : (folder_ / "missing.json").string();
    if (c.settingsText != nullptr) {
        options.settingsFile = MakeFile("settings.json", c.settingsText);
    }
    const dialog::DesktopSession::Result started = dialog::DesktopSession::Start(options, "");
    EXPECT_EQ(started.session, nullptr);
    // Only a part of the message is searched for, so a row names the file at fault and leaves the
    // rest of the wording open.
    EXPECT_NE(started.error.find(c.errorHas), std::string::npos) << started.error;
    EXPECT_EQ(started.error.find('\n'), std::string::npos) << started.error;
}

// SettingsNotJson pairs the broken "{" with a scenario that is valid JSON, so the line has to name
// settings.json. The names become parts of test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Starts, DesktopSessionFailureTest,
    ::testing::Values(StartFailure{"MissingScenario", nullptr, nullptr, "missing.json"},
                      StartFailure{"ScenarioNotJson", nullptr, "not json", "scenario.json"},
                      StartFailure{"SettingsNotJson", "{", "{}", "settings.json"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::test
