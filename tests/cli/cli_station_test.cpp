// `upgrade --all`: every device present updated at once, each with its backup folder and log
// file named after its port, its lines behind its port, a verdict each and the count last.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_process.h"
#include "tests/test_platform.h"

namespace tarnwick::cli_test {
namespace {

namespace fs = std::filesystem;

// The 128 hex digits of a configuration block of unit `unit`, block `block`.
std::string BlockHex(int unit, int block) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (int i = 0; i < 64; ++i) {
        const int byte = (unit * 31 + block * 7 + i) & 0xFF;
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

// One unit at `port`, keeping its state in "unit-<port>.json", with blocks 249 to 253 of its own.
// `extra` is added to its keys.
std::string UnitJson(int unit, const std::string& port, const std::string& extra = {}) {
    std::string blocks;
    for (int block = 249; block <= 253; ++block) {
        blocks += (blocks.empty() ? "" : ", ") + std::string("\"") + std::to_string(block) +
                  "\": \"" + BlockHex(unit, block) + "\"";
    }
    return "{\"location\": \"" + port + "\", \"state_file\": \"unit-" + port +
           ".json\", \"reenumerate_ms\": " + std::to_string(100 + unit * 10) + ", \"blocks\": {" +
           blocks + "}" + extra + "}";
}

std::string Scenario(const std::vector<std::string>& units) {
    std::string list;
    for (const std::string& unit : units) {
        list += (list.empty() ? "" : ",\n") + unit;
    }
    return "{\"devices\": [" + list + "]}";
}

nlohmann::json State(const TempDir& dir, const std::string& port) {
    return nlohmann::json::parse(dir.Read("unit-" + port + ".json"));
}

std::vector<std::string> StationArgs(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"upgrade", "--all", "--format", "text"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Eight units; the one at 1-4 vanishes in the middle of its programming, the one at 1-7 comes
// back at another port after the boot-loader request. Six pass, each holding its own
// configuration; the two are named as failed; the count comes last.
TEST(Station, EightUnitsSixPassTwoFailEachNamed) {
    TempDir dir;
    std::vector<std::string> units;
    for (int unit = 0; unit < 8; ++unit) {
        const std::string port = "1-" + std::to_string(unit + 2);
        std::string extra;
        if (port == "1-4") {
            extra = R"(, "faults": [{"kind": "vanish", "page": 120}])";
        } else if (port == "1-7") {
            extra = R"(, "faults": [{"kind": "relocate", "command": "0xFE", "location": "3-1"}])";
        }
        units.push_back(UnitJson(unit, port, extra));
    }
    dir.Write("scenario.json", Scenario(units));

    const RunResult run = RunCli(dir.Path(), {Simulated(StationArgs(), "scenario.json")});

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "6 passed, 2 failed");
    for (int unit = 0; unit < 8; ++unit) {
        const std::string port = "1-" + std::to_string(unit + 2);
        const bool fails = port == "1-4" || port == "1-7";
        const std::string verdict = "\n[" + port + "] " + (fails ? "failed: " : "passed\n");
        EXPECT_NE(run.out.find(verdict), std::string::npos) << port << "\n" << run.out;
        const nlohmann::json state = State(dir, port);
        if (fails) {
            continue;
        }
        EXPECT_EQ(state.at("version"), 0x21) << port;
        for (int block = 249; block <= 253; ++block) {
            EXPECT_EQ(state.at("blocks").at(block), BlockHex(unit, block))
                << port << " block " << block;
        }
        EXPECT_FALSE(fs::exists(dir / port / "membuff.bin")) << port;
    }
    // Every line of the log is a device's, behind its port.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("[1-", 0), 0u) << lines[i];
    }
    const std::size_t moved =
        run.out.find("\n[1-7] Error,The device is not at port 1-7, where the run started; ");
    ASSERT_NE(moved, std::string::npos) << run.out;
    EXPECT_NE(run.out.substr(moved, run.out.find('\n', moved + 1) - moved).find("3-1"),
              std::string::npos)
        << run.out;
    // The lost unit's configuration waits in its own folder.
    EXPECT_EQ(fs::file_size(dir / "1-4" / "membuff.bin"), 448u);
}

TEST(Station, JsonLinesNameTheDeviceOnEveryObject) {
    TempDir dir;
    dir.Write("scenario.json", Scenario({UnitJson(0, "1-2"), UnitJson(1, "1-3")}));

    const RunResult run =
        RunCli(dir.Path(), {Simulated({"upgrade", "--all", "--format", "jsonl"}, "scenario.json")});

    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GT(lines.size(), 2u);
    int ends = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const nlohmann::json object = nlohmann::json::parse(lines[i]);
        ASSERT_TRUE(object.contains("device")) << lines[i];
        EXPECT_TRUE(object.at("device") == "1-2" || object.at("device") == "1-3") << lines[i];
        if (object.at("op") == "end") {
            EXPECT_EQ(object.at("status"), 0) << lines[i];
            ++ends;
        }
    }
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(nlohmann::json::parse(lines.back()),
              nlohmann::json::parse(R"({"op":"end","status":0,"passed":2,"failed":0})"));
}

TEST(Station, EachDeviceWritesItsOwnLogFile) {
    TempDir dir;
    dir.Write("scenario.json", Scenario({UnitJson(0, "1-2"), UnitJson(1, "1-3.4")}));

    const RunResult run =
        RunCli(dir.Path(), {Simulated(StationArgs({"--log", "run.rtf"}), "scenario.json")});

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(fs::exists(dir / "run.rtf"));
    for (const std::string name : {"run-1-2.rtf", "run-1-3.4.rtf"}) {
        ASSERT_TRUE(fs::exists(dir / name)) << name;
        const std::string rtf = dir.Read(name);
        EXPECT_EQ(rtf.rfind("{\\rtf", 0), 0u) << name;
        EXPECT_NE(rtf.find("Update your device OK"), std::string::npos) << name;
    }
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << entry.path();
    }
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* scenario;
    int status;
    const char* err;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class StationUsageTest : public ::testing::TestWithParam<UsageCase> {};

// Refused before any device is sent anything.
TEST_P(StationUsageTest, IsRefusedBeforeAnyDeviceIsTouched) {
    TempDir dir;
    dir.Write("scenario.json", Scenario({UnitJson(0, "1-2"), UnitJson(1, "1-3")}));
    dir.Write("none.json", kNoDeviceScenario);

    const RunResult run = RunCli(dir.Path(), {Simulated(GetParam().args, GetParam().scenario)});

    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    EXPECT_NE(run.err.find(GetParam().err), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Enter application mode"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(dir / "1-2"));
    if (fs::exists(dir / "unit-1-2.json")) {
        EXPECT_EQ(State(dir, "1-2").at("version"), 0x15);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, StationUsageTest,
    ::testing::Values(
        UsageCase{"AllWithDevice",
                  {"upgrade", "--all", "--device", "1-2"},
                  "scenario.json",
                  2,
                  "excludes"},
        UsageCase{"WaitWithoutAll",
                  {"upgrade", "--wait", "2"},
                  "scenario.json",
                  2,
                  "--wait requires --all"},
        UsageCase{"WaitForNone", {"upgrade", "--all", "--wait", "0"}, "scenario.json", 2, "--wait"},
        UsageCase{"NoDevice",
                  {"upgrade", "--all"},
                  "none.json",
                  1,
                  "tarnwick-cli: No Velmora device found."}),
    [](const auto& info) { return std::string(info.param.name); });

// A device whose folder another run holds is refused alone; the others are updated.
TEST(Station, ADeviceWhoseFolderIsHeldIsRefusedAlone) {
    TARNWICK_SKIP_ON_WINDOWS("the holder is stopped in the middle of its run with POSIX signals");
#ifndef _WIN32
    TempDir dir;
    dir.Write("scenario.json", Scenario({UnitJson(0, "1-2"), UnitJson(1, "1-3")}));
    fs::create_directory(dir / "1-3");
    dir.Write("1-3/a.json", R"({"reenumerate_ms": 200})");
    CliChild holder(dir / "1-3", {{"upgrade", "--simulate=a.json", "--format", "text"}});
    ASSERT_TRUE(holder.WaitFor("Enter application mode:", false)) << holder.Output().err;
    holder.Signal(SIGSTOP);

    const RunResult run = RunCli(dir.Path(), {Simulated(StationArgs(), "scenario.json")});

    holder.Signal(SIGKILL);
    (void)holder.Finish();
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("\n[1-2] passed\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n[1-3] failed: another run is updating a device from "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("another run is updating a device from "), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("[1-3] Enter"), std::string::npos) << run.out;
    EXPECT_EQ(Lines(run.out).back(), "1 passed, 1 failed");
    EXPECT_EQ(State(dir, "1-3").at("version"), 0x15);
    EXPECT_EQ(State(dir, "1-2").at("version"), 0x21);
#endif
}

// A single run works from the current directory, where it could drive one of the station's
// devices: while it runs there, the station starts nothing and touches no device.
TEST(Station, ASingleRunInTheSameDirectoryHoldsTheStationOff) {
    TARNWICK_SKIP_ON_WINDOWS("the holder is stopped in the middle of its run with POSIX signals");
#ifndef _WIN32
    TempDir dir;
    dir.Write("scenario.json", Scenario({UnitJson(0, "1-2"), UnitJson(1, "1-3")}));
    dir.Write("a.json", R"({"reenumerate_ms": 200})");
    CliChild holder(dir.Path(), {{"upgrade", "--simulate=a.json", "--format", "text"}});
    ASSERT_TRUE(holder.WaitFor("Enter application mode:", false)) << holder.Output().err;
    holder.Signal(SIGSTOP);

    const RunResult run = RunCli(dir.Path(), {Simulated(StationArgs(), "scenario.json")});

    holder.Signal(SIGKILL);
    (void)holder.Finish();
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("another run is updating a device from "), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Enter"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(dir / "1-2"));
    EXPECT_FALSE(fs::exists(dir / "1-3"));
#endif
}

// --wait N: the station starts once N devices are there; here the second one shows only at the
// bus's fourth look.
TEST(Station, WaitsUntilTheDevicesArePresent) {
    TempDir dir;
    dir.Write("scenario.json",
              Scenario({UnitJson(0, "1-2"),
                        UnitJson(1, "1-3",
                                 R"(, "faults": [{"kind": "refuse_enumerate", "count": 3}])")}));

    const RunResult run =
        RunCli(dir.Path(), {Simulated(StationArgs({"--wait", "2"}), "scenario.json")});

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("tarnwick-cli: waiting for 2 Velmora devices; 1 present (1-2)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Lines(run.out).back(), "2 passed, 0 failed");
    EXPECT_EQ(State(dir, "1-3").at("version"), 0x21);
}

// An interrupt while the station waits ends it at once; nothing was touched.
TEST(Station, InterruptWhileWaitingEndsAtOnce) {
    TARNWICK_SKIP_ON_WINDOWS("POSIX signals");
#ifndef _WIN32
    TempDir dir;
    dir.Write("scenario.json", Scenario({UnitJson(0, "1-2")}));
    CliChild child(dir.Path(), {Simulated(StationArgs({"--wait", "2"}), "scenario.json")});
    ASSERT_TRUE(child.WaitFor("waiting for 2 Velmora devices; 1 present (1-2)", true))
        << child.Output().err;
    child.Signal(SIGINT);
    const RunResult run = child.Finish();
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("tarnwick-cli: interrupted; the run is stopped."), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir / "1-2"));
#endif
}

// Interrupts act on the whole station, by a single run's rules: at once while no device is at
// risk; held off while any is, and a second one stops every worker all the same. Either way every
// device's log is written. Real time: on the virtual clock the station would be over first.
struct StationInterruptCase {
    const char* name;
    const char* waitFor;  // on stdout: the line after which the interrupt comes
    bool heldOff;
    const char* told;  // on stderr, when the station stops
};

void PrintTo(const StationInterruptCase& c, std::ostream* os) {
    *os << c.name;
}

class StationInterruptTest : public ::testing::TestWithParam<StationInterruptCase> {};

TEST_P(StationInterruptTest, StopsEveryWorkerWithItsLog) {
    TARNWICK_SKIP_ON_WINDOWS("POSIX signals");
#ifndef _WIN32
    const StationInterruptCase& c = GetParam();
    TempDir dir;
    dir.Write("scenario.json", Scenario({UnitJson(0, "1-2"), UnitJson(1, "1-3")}));
    CliChild child(dir.Path(), {{"upgrade", "--all", "--format", "text", "--log", "run.rtf",
                                 "--simulate=scenario.json"}});
    ASSERT_TRUE(child.WaitFor(c.waitFor, false)) << child.Output().out;
    child.Signal(SIGINT);
    if (c.heldOff) {
        ASSERT_TRUE(child.WaitFor("stopping now would leave the device without firmware", true))
            << child.Output().err;
        child.Signal(SIGTERM);
    }
    const RunResult run = child.Finish();

    EXPECT_EQ(run.status, 130) << run.out << run.err;
    EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find(" passed, "), std::string::npos) << run.out;
    for (const char* name : {"run-1-2.rtf", "run-1-3.rtf"}) {
        ASSERT_TRUE(fs::exists(dir / name)) << name;
        EXPECT_EQ(dir.Read(name).rfind("{\\rtf1", 0), 0u) << name;
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StationInterruptTest,
    ::testing::Values(StationInterruptCase{"NothingAtRisk", "] Enter application mode:", false,
                                           "tarnwick-cli: interrupted; the run is stopped."},
                      StationInterruptCase{"AtRisk", "] >Enter boot loader program mode.", true,
                                           "tarnwick-cli: stopped; the devices at 1-"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::cli_test
