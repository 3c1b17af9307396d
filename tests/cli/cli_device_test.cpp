// Several Velmora devices: version, upgrade and recover need --device to know which one, and keep
// to it; without it they are refused before any device is sent anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_process.h"

namespace tarnwick::cli_test {
namespace {

// Two units in application mode at 0.0.1.5, each keeping its state in a file of its own; a third
// port is listed in the scenario but empty.
constexpr char kTwoUnits[] = R"({"devices": [
    {"location": "1-2", "state_file": "unit-a.json", "reenumerate_ms": 100},
    {"location": "1-3", "state_file": "unit-b.json", "reenumerate_ms": 100},
    {"location": "1-4", "present": false}]})";

// The firmware version a unit's state file holds.
int VersionIn(const TempDir& dir, const std::string& stateFile) {
    // A missing "version" key or text that is not JSON makes nlohmann throw, so a broken state
    // file fails the test instead of passing for some default version.
    return nlohmann::json::parse(dir.Read(stateFile)).at("version").get<int>();
}

// The args hold the subcommand alone; the test body adds --trace and the simulation options, so a
// new command needs one more line in the list below.
struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedCase; failures then show the case's name instead of its raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class SeveralDevicesRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(SeveralDevicesRefusedTest, NamesTheLocationsAndSendsNothing) {
    TempDir dir;
    dir.Write("scenario.json", kTwoUnits);
    // A backup is put in place beforehand, so the last check can tell a run that rewrote or
    // removed it from one that left it alone.
    dir.Write("membuff.bin", std::string(448, '\x5A'));
    std::vector<std::string> args = GetParam().args;
    // Each report sent would add a line to stderr, and the exact comparison of run.err below would
    // then fail.
    args.push_back("--trace");

    const RunResult run = RunCli(dir.Path(), {Simulated(args, "scenario.json")});

    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    // The third port is listed with "present": false, so the message counts 2 devices and leaves
    // 1-4 out.
    EXPECT_EQ(run.err,
              "tarnwick-cli: 2 Velmora devices are present, at 1-2, 1-3: choose one with --device "
              "LOCATION (`tarnwick-cli list` shows them), or leave one plugged in\n");
    // The test never writes the units' files, so the refused run must have created them itself,
    // still at 0x15 (21).
    EXPECT_EQ(VersionIn(dir, "unit-a.json"), 0x15);
    EXPECT_EQ(VersionIn(dir, "unit-b.json"), 0x15);
    EXPECT_EQ(dir.Read("membuff.bin"), std::string(448, '\x5A'));
}

INSTANTIATE_TEST_SUITE_P(Commands, SeveralDevicesRefusedTest,
                         ::testing::Values(RefusedCase{"Version", {"version"}},
                                           RefusedCase{"Upgrade", {"upgrade"}},
                                           RefusedCase{"Recover", {"recover"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceOptionTest, TheUpgradeGoesToTheChosenDeviceOnly) {
    TempDir dir;
    dir.Write("scenario.json", kTwoUnits);

    const RunResult run =
        RunCli(dir.Path(),
               {Simulated({"upgrade", "--device", "1-3", "--format", "text"}, "scenario.json")});

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Update your device OK"), std::string::npos) << run.out;
    // Both units are read: the chosen one must have moved from 0x15 to 0x21, and its neighbour
    // must not have moved with it.
    EXPECT_EQ(VersionIn(dir, "unit-b.json"), 0x21);
    EXPECT_EQ(VersionIn(dir, "unit-a.json"), 0x15);
}

TEST(DeviceOptionTest, AnEmptyPortIsToldByItsName) {
    TempDir dir;
    dir.Write("scenario.json", kTwoUnits);

    const RunResult run =
        RunCli(dir.Path(), {Simulated({"version", "--device", "1-4", "--trace"}, "scenario.json")});

    // The status is 1, not 2: the option is well formed, but no device answers to it. As --trace
    // is on, the exact stderr also shows that no report went out.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tarnwick-cli: No Velmora device found at 1-4.\n");
}

TEST(DeviceOptionTest, OneDeviceNeedsNoChoiceAndAnEmptyLocationIsAUsageError) {
    TempDir dir;
    dir.Write("scenario.json", R"({"location": "3-1.2"})");
    EXPECT_EQ(RunCli(dir.Path(), {Simulated({"version"}, "scenario.json")}).status, 0);
    EXPECT_EQ(
        RunCli(dir.Path(), {Simulated({"version", "--device", "3-1.2"}, "scenario.json")}).status,
        0);
    // The empty string is passed as an argument of its own. It must be refused, not treated as if
    // the option were absent, which would succeed here with one device.
    const RunResult empty =
        RunCli(dir.Path(), {Simulated({"version", "--device", ""}, "scenario.json")});
    EXPECT_EQ(empty.status, 2);
    EXPECT_NE(empty.err.find("--device"), std::string::npos) << empty.err;
}

}  // namespace
}  // namespace tarnwick::cli_test
