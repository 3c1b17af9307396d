// The campaign through the command-line program: a scenario file holds the fault and a state
// file carries the device from one run to the next. The exit status agrees with the verdict, and
// a second run (no fault) recovers.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "device/device_settings.h"
#include "sim/virtual_clock.h"
#include "tests/campaign/campaign_rig.h"
#include "tests/cli/cli_process.h"

namespace tarnwick::campaign {
namespace {

using cli_test::RunCli;
using cli_test::RunResult;
using cli_test::Simulated;

constexpr char kStateFile[] = "bench-unit.json";

struct CliCase {
    const char* name;
    const char* fault;  // one item of "faults"
    int firstStatus;
    const char* firstLine;  // in the first run's output
    bool needsRecovery;     // the first run leaves only the boot-loader
};

void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

std::string ScenarioText(const std::string& fault) {
    std::string text = std::string(R"({"state_file": ")") + kStateFile + "\"";
    if (!fault.empty()) {
        text += R"(, "faults": [)" + fault + "]";
    }
    return text + "}";
}

struct DeviceState {
    int version = 0;
    std::string mode;
    bool imageComplete = false;
    Blocks config;
};

DeviceState ReadState(const cli_test::TempDir& dir) {
    const nlohmann::json state = nlohmann::json::parse(dir.Read(kStateFile));
    DeviceState device;
    device.version = state.at("version").get<int>();
    device.mode = state.at("mode").get<std::string>();
    device.imageComplete = state.at("image_complete").get<bool>();
    for (int number = 249; number <= 255; ++number) {
        const std::string hex = state.at("blocks").at(number).get<std::string>();
        FlashBlock& block = device.config[number];
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        }
    }
    return device;
}

bool Upgraded(const DeviceState& device, const Blocks& originals) {
    return device.version == kNewVersion && device.mode == "application" && device.imageComplete &&
           SameConfiguration(device.config, originals);
}

// The configuration of the device every scenario here starts with.
Blocks DefaultConfiguration() {
    sim::VirtualClock clock;
    const sim::VirtualBus bus(clock, sim::Scenario{}, DeviceSettings::Defaults());
    return ConfigOf(bus);
}

class CliFaultCampaign : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliFaultCampaign, ExitStatusAgreesAndASecondRunRecovers) {
    const CliCase& c = GetParam();
    const Blocks originals = DefaultConfiguration();
    cli_test::TempDir dir;
    dir.Write("fault.json", ScenarioText(c.fault));
    dir.Write("clean.json", ScenarioText(""));

    const RunResult first = RunCli(dir.Path(), {Simulated({"upgrade"}, "fault.json")});
    ASSERT_EQ(first.status, c.firstStatus) << first.out << first.err;
    EXPECT_NE(first.out.find(c.firstLine), std::string::npos) << first.out;
    const DeviceState afterFirst = ReadState(dir);
    const bool okShown = first.out.find("Update your device OK") != std::string::npos;
    const bool settingsSkipped = first.out.find("Device settings not applied") != std::string::npos;
    EXPECT_EQ(okShown && !settingsSkipped, first.status == 0);
    if (okShown) {
        EXPECT_TRUE(Upgraded(afterFirst, originals));
    }
    EXPECT_TRUE(SameConfiguration(afterFirst.config, originals) ||
                BackupHolds(dir / "membuff.bin", originals))
        << "configuration lost";
    EXPECT_EQ(afterFirst.mode == "bootloader", c.needsRecovery);

    const RunResult second =
        RunCli(dir.Path(), {Simulated({c.needsRecovery ? "recover" : "upgrade"}, "clean.json")});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("Update your device OK"), std::string::npos) << second.out;
    EXPECT_TRUE(Upgraded(ReadState(dir), originals));
    EXPECT_FALSE(std::filesystem::exists(dir / "membuff.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CliFaultCampaign,
    ::testing::Values(
        // Ends at the save, before anything is erased.
        CliCase{"backup_read_status",
                R"({"kind": "status", "command": "0x21", "block": 252, "status": 2})", 1,
                ">Save MCU flash block memory is Error", false},
        // The first information answer is random: the run must not call the old device new.
        CliCase{"version_read_garbage", R"({"kind": "garbage", "command": "0xFF"})", 1,
                "Update your device failed", false},
        // Programmed, but the device never shows up again: the backup waits for the next run.
        CliCase{
            "reentry_refused",
            R"({"kind": "refuse_enumerate", "mode": "application", "occurrence": 4, "count": 25})",
            1, "Error,Can not enter application mode.", false},
        // The cable is pulled mid-image: only the boot-loader is left.
        CliCase{"middle_page_vanish", R"({"kind": "vanish", "page": 164, "half": 1})", 1,
                "Error,Can not enter application mode.", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The command-line program's exit status where the verdict alone does not say it all, run as an
// operator would type it.

// A device at the latest version whose leftover backup cannot all be written back: red verdict,
// status 1, and the backup still there for a later run.
TEST(CliVerdicts, LeftoverThatCannotGoBackFailsWithStatus1) {
    cli_test::TempDir dir;
    std::string backup(448, '\0');
    for (std::size_t i = 0; i < backup.size(); ++i) {
        backup[i] = static_cast<char>(i * 37 + 11);
    }
    dir.Write("membuff.bin", backup);
    nlohmann::json scenario = {{"version", "0x0021"}, {"faults", nlohmann::json::array()}};
    for (int i = 0; i < 10; ++i) {
        scenario["faults"].push_back({{"kind", "swallow"}, {"command", "0x20"}, {"block", 252}});
    }
    dir.Write("s.json", scenario.dump());

    const RunResult run =
        RunCli(dir.Path(), {Simulated({"upgrade", "--format", "text"}, "s.json")});

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(">Recovery MCU flash block memory is Error"), std::string::npos);
    EXPECT_NE(run.out.find("Update your device failed"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Update your device OK"), std::string::npos) << run.out;
    EXPECT_EQ(dir.Read("membuff.bin"), backup);
}

// A first run cut off after the programming leaves the configuration only in "membuff.bin";
// the next run's version answer comes too late to decide anything. It must stop with the
// backup untouched, and a clean run then writes it back.
TEST(CliVerdicts, LateVersionAnswerAfterAnInterruptedRunTouchesNothing) {
    cli_test::TempDir dir;
    const Blocks originals = DefaultConfiguration();
    dir.Write(
        "s1.json",
        R"({"version":"0x0015","state_file":"bench-unit.json","faults":[{"kind":"refuse_enumerate","count":20,"command":"0x3B"}]})");
    dir.Write(
        "s2.json",
        R"({"version":"0x0015","state_file":"bench-unit.json","faults":[{"kind":"late","duration_ms":12000,"command":"0xFF"}]})");
    dir.Write("s3.json", R"({"version":"0x0015","state_file":"bench-unit.json"})");

    const RunResult first =
        RunCli(dir.Path(), {Simulated({"upgrade", "--format", "text"}, "s1.json")});
    ASSERT_EQ(first.status, 1) << first.out;
    ASSERT_TRUE(BackupHolds(dir / "membuff.bin", originals));
    const std::string stateAfterFirst = dir.Read(kStateFile);

    const RunResult second =
        RunCli(dir.Path(), {Simulated({"upgrade", "--format", "text"}, "s2.json")});
    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_NE(second.out.find("Error,Can not read the firmware version."), std::string::npos)
        << second.out;
    EXPECT_NE(second.out.find("Update your device failed"), std::string::npos);
    EXPECT_EQ(second.out.find("Save your device configuration:"), std::string::npos);
    EXPECT_EQ(second.out.find("Recovery your device configuration:"), std::string::npos);
    EXPECT_TRUE(BackupHolds(dir / "membuff.bin", originals));
    EXPECT_EQ(dir.Read(kStateFile), stateAfterFirst) << "the device was changed";

    const RunResult third =
        RunCli(dir.Path(), {Simulated({"upgrade", "--format", "text"}, "s3.json")});
    EXPECT_EQ(third.status, 0) << third.out;
    EXPECT_TRUE(Upgraded(ReadState(dir), originals));
    EXPECT_FALSE(std::filesystem::exists(dir / "membuff.bin"));
}

// Updated, but a post-upgrade setting skipped: "OK" stays, the red line names it after the
// notices, and the status is 1.
TEST(CliVerdicts, SettingsNotAppliedGiveStatus1) {
    cli_test::TempDir dir;
    // Block 254's seventh read is the patch's second: it disagrees with the first.
    dir.Write("s.json",
              R"({"faults":[{"kind":"garbage","command":"0x21","block":254,"occurrence":7}]})");

    const RunResult run =
        RunCli(dir.Path(), {Simulated({"upgrade", "--format", "text"}, "s.json")});

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::size_t ok = run.out.find("Update your device OK");
    const std::size_t notice = run.out.find("NO NOT CLICK THE UPGRADE BUTTON AGAIN!");
    const std::size_t told = run.out.find("Error,Device settings not applied: block 254.");
    ASSERT_NE(ok, std::string::npos) << run.out;
    ASSERT_NE(told, std::string::npos) << run.out;
    EXPECT_LT(ok, notice);
    EXPECT_LT(notice, told);
}

}  // namespace
}  // namespace tarnwick::campaign
