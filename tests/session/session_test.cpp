// The session: the settings, the firmware file and the scenario checked before anything is
// opened, the device side started from them, and a device's run on it.

#include "session/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "tests/input_files.h"
#include "update/device_run.h"
#include "update/document_host.h"
#include "update/firmware_script.h"
#include "update/workers.h"

namespace tarnwick::test {
namespace {

class SessionTest : public InputFilesTest {
protected:
    // The built-in virtual device on the virtual clock.
    static session::SessionOptions Simulated() {
        session::SessionOptions options;
        options.backend.simulate = true;
        options.backend.virtualTime = true;
        return options;
    }
};

TEST_F(SessionTest, StartsTheVirtualDeviceWithTheBuiltInImage) {
    session::Session::Checked checked = session::Session::Check(Simulated());
    ASSERT_NE(checked.session, nullptr) << checked.error;
    session::Session& session = *checked.session;
    EXPECT_EQ(session.Firmware(), EmbeddedFirmwareScript());
    ASSERT_TRUE(session.Scenario().has_value());
    EXPECT_EQ(session.Settings().manufacturer, DeviceSettings::Defaults().manufacturer);

    ASSERT_EQ(session.Start(), "");
    ASSERT_NE(session.Bus(), nullptr);
    EXPECT_EQ(&session.Platform(), static_cast<HidPlatform*>(session.Bus()));
    EXPECT_TRUE(session.Bus()->DevicePresent());
}

TEST_F(SessionTest, OnTheHardwareThereIsNoScenario) {
    const session::Session::Checked checked = session::Session::Check({});
    ASSERT_NE(checked.session, nullptr) << checked.error;
    EXPECT_FALSE(checked.session->Scenario().has_value());
}

// The file's image is what a device's run programs, and under --trace every report of the run
// reaches the sink.
TEST_F(SessionTest, AFirmwareFileIsProgrammedAndTheTraceSeesEveryReport) {
    session::SessionOptions options = Simulated();
    options.firmwareFile = MakeFile("fw.txt", kOnePageImage);
    options.backend.trace = true;
    session::Session::Checked checked = session::Session::Check(options);
    ASSERT_NE(checked.session, nullptr) << checked.error;
    session::Session& session = *checked.session;
    EXPECT_EQ(session.Firmware(), kOnePageImage);

    std::mutex mutex;
    std::vector<std::string> traced;
    ASSERT_EQ(session.Start([&](const std::string& line) {
        std::scoped_lock lock(mutex);
        traced.push_back(line);
    }),
              "");
    const std::uint16_t before = session.Bus()->FirmwareVersion();
    ASSERT_NE(before, 0);

    DeviceRun run(session.ForDevices(), folder_);
    DocumentHost host;
    std::recursive_mutex workerLock;
    WorkerContext context = run.Context(host, workerLock, std::nullopt);
    run.Hold(std::nullopt);
    EXPECT_EQ(RunUpgrade(context), RunEnd::Succeeded);
    EXPECT_EQ(session.Bus()->FirmwareVersion(), 0);

    std::scoped_lock lock(mutex);
    ASSERT_FALSE(traced.empty());
    const auto sent = [&](const char* start) {
        return std::count_if(traced.begin(), traced.end(),
                             [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    };
    EXPECT_GT(sent("> "), 0);
    EXPECT_GT(sent("< "), 0);
}

struct CheckFailure {
    const char* name;
    const char* settingsText;  // a settings file with this text; none when null
    const char* firmwareText;  // a firmware file with this text; kNoFile: a path with none
    const char* scenarioText;  // a scenario file with this text
    const char* fileAtFault;   // the file the error names
    const char* errorHas;
};

void PrintTo(const CheckFailure& c, std::ostream* os) {
    *os << c.name;
}

class SessionCheckTest : public SessionTest, public ::testing::WithParamInterface<CheckFailure> {};

// Each wrong input is named on one line, the first wrong one in the order settings, firmware,
// scenario; nothing is started.
TEST_P(SessionCheckTest, NamesTheFirstWrongInput) {
    const CheckFailure& c = GetParam();
    session::SessionOptions options = Simulated();
    if (c.settingsText != nullptr) {
        options.settingsFile = MakeFile("settings.json", c.settingsText);
    }
    if (c.firmwareText != nullptr) {
        options.firmwareFile = MakeFileOrNone("fw.txt", c.firmwareText);
    }
    options.backend.scenarioFile = MakeFile("scenario.json", c.scenarioText);
    const session::Session::Checked checked = session::Session::Check(options);
    EXPECT_EQ(checked.session, nullptr);
    EXPECT_NE(checked.error.find((folder_ / c.fileAtFault).string()), std::string::npos)
        << checked.error;
    EXPECT_NE(checked.error.find(c.errorHas), std::string::npos) << checked.error;
    EXPECT_EQ(checked.error.find('\n'), std::string::npos) << checked.error;
}

INSTANTIATE_TEST_SUITE_P(Inputs, SessionCheckTest,
                         ::testing::Values(CheckFailure{"SettingsFirst", "{", "not firmware",
                                                        "not json", "settings.json", ""},
                                           CheckFailure{"FirmwareMissing", nullptr, kNoFile, "{}",
                                                        "fw.txt", "cannot read the firmware file"},
                                           CheckFailure{"FirmwareNotAnImage", nullptr, kBrokenImage,
                                                        "not json", "fw.txt", "line 2: "},
                                           CheckFailure{"ScenarioLast", nullptr, kOnePageImage,
                                                        "not json", "scenario.json", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::test
