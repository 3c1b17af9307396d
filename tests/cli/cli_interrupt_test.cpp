// Ctrl-C, SIGTERM and SIGHUP during a run. The child runs on real time, so that it is still in
// the phase the test waits for when the signal arrives; the test waits for the line that opens
// the phase, never for a length of time.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"

#ifdef _WIN32
// Ctrl-C reaches a Windows program through its console's control handler, not as a signal; a
// test under Wine has no console to press it in.
TEST(Interrupt, NotOnWindows) {
    GTEST_SKIP() << "not on Windows: POSIX signals (SIGINT, SIGTERM, SIGHUP)";
}
#else
namespace tarnwick::cli_test {
namespace {

constexpr char kHeldOff[] = "stopping now would leave the device without firmware or configuration";
constexpr char kRecoverHint[] = "`tarnwick-cli recover`";
constexpr char kBootloaderRequest[] = "> 00 AA 55 FE";
constexpr char kBootloaderStageA[] = ">Try Detecting boot loader mode device.[A]";

std::string LeftoverBackup() {
    std::string bytes(448, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 + 3);
    }
    return bytes;
}

// Real time: a run on the virtual clock would be over before the signal came.
std::vector<std::string> OnRealTime(std::vector<std::string> args, const std::string& scenario) {
    args.push_back("--simulate=" + scenario);
    args.insert(args.end(), {"--log", "run.rtf", "--format", "text"});
    return args;
}

struct StopCase {
    const char* name;
    const char* command;
    const char* scenario;
    const char* phaseLine;  // on stdout once the run is in the phase
    int signal;
    bool leftoverBackup;  // a membuff.bin from an earlier run is in the directory
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopAtOnceTest : public ::testing::TestWithParam<StopCase> {};

// Before the configuration is saved nothing is at risk: the run stops where it is, with its log.
TEST_P(StopAtOnceTest, StopsWithTheLogWritten) {
    const StopCase& c = GetParam();
    TempDir dir;
    dir.Write("device.json", c.scenario);
    if (c.leftoverBackup) {
        dir.Write("membuff.bin", LeftoverBackup());
    }
    CliChild child(dir.Path(), {OnRealTime({c.command, "--trace"}, "device.json")});
    ASSERT_TRUE(child.WaitFor(c.phaseLine, false)) << child.Output().out;
    child.Signal(c.signal);
    const RunResult run = child.Finish();

    EXPECT_EQ(run.status, 130) << run.out << run.err;
    if (c.leftoverBackup) {
        EXPECT_EQ(dir.Read("membuff.bin"), LeftoverBackup());
    }
    EXPECT_NE(run.err.find("tarnwick-cli: interrupted"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(kHeldOff), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(kBootloaderRequest), std::string::npos) << "boot-loader requested";
    EXPECT_EQ(run.out.find("Enter boot loader mode:"), std::string::npos) << run.out;
    const std::string rtf = dir.Read("run.rtf");
    EXPECT_TRUE(rtf.starts_with("{\\rtf1")) << rtf.substr(0, 80);
    EXPECT_NE(rtf.find(c.phaseLine), std::string::npos) << rtf;
}

// No device: the first entry waits 21 s for one. Slow reports: the save and the restore take
// seconds.
const char kSlowReports[] = R"({"usb_ms": 250, "reenumerate_ms": 200})";
const char kLatestSlowReports[] = R"({"version": "0x0021", "usb_ms": 250, "reenumerate_ms": 200})";
const char kWaitingLine[] = ">Try Detecting application mode device.Please re-plug USB cable.[A]";

INSTANTIATE_TEST_SUITE_P(
    Phases, StopAtOnceTest,
    ::testing::Values(StopCase{"WaitingForTheDeviceSigint", "upgrade", kNoDeviceScenario,
                               kWaitingLine, SIGINT, false},
                      StopCase{"WaitingForTheDeviceSigterm", "upgrade", kNoDeviceScenario,
                               kWaitingLine, SIGTERM, false},
                      StopCase{"WaitingForTheDeviceSighup", "upgrade", kNoDeviceScenario,
                               kWaitingLine, SIGHUP, false},
                      StopCase{"SavingTheConfiguration", "upgrade", kSlowReports,
                               "Save your device configuration:", SIGINT, false},
                      // Nothing is programmed on the latest version: writing a leftover backup back
                      // can stop, and the file stays for the next run.
                      StopCase{"LatestVersionRestoringALeftover", "upgrade", kLatestSlowReports,
                               "Recovery your device configuration:", SIGTERM, true},
                      StopCase{"VersionQuery", "version", "{}", kWaitingLine, SIGINT, false}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

struct HoldCase {
    const char* name;
    const char* command;
    const char* scenario;
    const char* phaseLine;
    int signal;
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name;
}

class HeldOffTest : public ::testing::TestWithParam<HoldCase> {};

// From the boot-loader request until the configuration is back, one interrupt is told and the
// run goes on to its end.
TEST_P(HeldOffTest, RunGoesOnToItsEnd) {
    const HoldCase& c = GetParam();
    TempDir dir;
    dir.Write("device.json", c.scenario);
    dir.Write("membuff.bin", LeftoverBackup());  // what recover writes back
    CliChild child(dir.Path(), {OnRealTime({c.command}, "device.json")});
    ASSERT_TRUE(child.WaitFor(c.phaseLine, false)) << child.Output().out;
    child.Signal(c.signal);
    ASSERT_TRUE(child.WaitFor(kHeldOff, true)) << child.Output().err;
    const RunResult run = child.Finish();

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\nUpdate your device OK\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("tarnwick-cli: interrupted"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "membuff.bin"));
    EXPECT_NE(dir.Read("run.rtf").find("Update your device OK"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HeldOffTest,
    ::testing::Values(HoldCase{"UpgradeEnteringBootloader", "upgrade", R"({"reenumerate_ms": 200})",
                               kBootloaderStageA, SIGINT},
                      // A device found in its boot-loader is at risk from the first line.
                      HoldCase{"RecoverProgramming", "recover",
                               R"({"mode": "bootloader", "image_complete": false, "page_ms": 10,
                                   "reenumerate_ms": 200})",
                               ">Enter boot loader program mode.", SIGHUP}),
    [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

// The operator insists: the run stops, says how to bring the device back, and that works.
TEST(Interrupt, SecondInterruptAtRiskStopsAndPointsToRecover) {
    TempDir dir;
    dir.Write("device.json", R"({"reenumerate_ms": 200, "state_file": "state.json"})");
    CliChild child(dir.Path(), {OnRealTime({"upgrade", "--trace"}, "device.json")});
    ASSERT_TRUE(child.WaitFor(kBootloaderStageA, false)) << child.Output().out;
    child.Signal(SIGINT);
    ASSERT_TRUE(child.WaitFor(kHeldOff, true)) << child.Output().err;
    child.Signal(SIGTERM);
    const RunResult run = child.Finish();

    EXPECT_EQ(run.status, 130) << run.out << run.err;
    EXPECT_NE(run.err.find(kBootloaderRequest), std::string::npos);
    EXPECT_NE(run.err.find(kRecoverHint), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Update your device"), std::string::npos) << run.out;
    EXPECT_NE(dir.Read("run.rtf").find("Enter boot loader mode:"), std::string::npos);
    ASSERT_EQ(dir.Read("membuff.bin").size(), 448u);

    // What the hint says brings the device back, configuration included: stopped before its
    // first page, the device still has its image, so the restart alone brings it back; then
    // the upgrade goes through.
    const RunResult recovered = RunCli(dir.Path(), {Simulated({"recover"}, "device.json")});
    EXPECT_EQ(recovered.status, 0) << recovered.out << recovered.err;
    EXPECT_NE(recovered.out.find(">Device firmware is complete"), std::string::npos)
        << recovered.out;
    const RunResult upgraded = RunCli(dir.Path(), {Simulated({"upgrade"}, "device.json")});
    EXPECT_EQ(upgraded.status, 0) << upgraded.out << upgraded.err;
    EXPECT_NE(upgraded.out.find("\nUpdate your device OK\n"), std::string::npos) << upgraded.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "membuff.bin"));
}

// The trace's reports to the device, taken as commands: a command of several reports (0x20:
// three, 0x21 and 0xFE: two) must be there whole. Empty when every command is; else the one cut.
std::string CommandCutShort(const std::string& trace) {
    std::vector<std::string> written;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("> ")) {
            written.push_back(line);
        }
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        const std::string head = written[i].substr(2, 11);
        std::size_t rest = 0;
        if (head == "00 AA 55 20") {
            rest = 2;
        } else if (head == "00 AA 55 21" || head == "00 AA 55 FE") {
            rest = 1;
        }
        if (i + rest >= written.size()) {
            return written[i].substr(0, 13) + " is the trace's last command, and it lacks " +
                   std::to_string(i + rest + 1 - written.size()) + " of its reports";
        }
        i += rest;
    }
    return {};
}

struct CutCase {
    const char* name;
    const char* scenario;
    bool leftoverBackup;
    const char* heldOffAt;  // on stdout: the interrupt that is held off; null: none
    const char* stopAt;     // on stderr: the trace line of the interrupt that stops the run
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandInFlightTest : public ::testing::TestWithParam<CutCase> {};

// Slow reports, and an interrupt as soon as the first report of a command of several is traced:
// the stop waits for the rest of the command, and starts no other.
TEST_P(CommandInFlightTest, StopWaitsForTheWholeCommand) {
    const CutCase& c = GetParam();
    TempDir dir;
    dir.Write("device.json", c.scenario);
    if (c.leftoverBackup) {
        dir.Write("membuff.bin", LeftoverBackup());
    }
    CliChild child(dir.Path(), {OnRealTime({"upgrade", "--trace"}, "device.json")});
    if (c.heldOffAt != nullptr) {
        ASSERT_TRUE(child.WaitFor(c.heldOffAt, false)) << child.Output().out;
        child.Signal(SIGINT);
        ASSERT_TRUE(child.WaitFor(kHeldOff, true)) << child.Output().err;
    }
    ASSERT_TRUE(child.WaitFor(c.stopAt, true)) << child.Output().err;
    child.Signal(SIGTERM);
    const RunResult run = child.Finish();

    EXPECT_EQ(run.status, 130) << run.out << run.err;
    EXPECT_EQ(CommandCutShort(run.err), "") << run.err;
    EXPECT_TRUE(dir.Read("run.rtf").starts_with("{\\rtf1"));
    if (c.leftoverBackup) {
        // Not every block went back: the backup stays for the next run.
        EXPECT_EQ(dir.Read("membuff.bin"), LeftoverBackup());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandInFlightTest,
    ::testing::Values(
        // The latest version writing a leftover backup back: a block write of three reports.
        CutCase{"BlockWriteOnTheLatestVersion",
                R"({"version": "0x0021", "usb_ms": 200, "reenumerate_ms": 200})", true, nullptr,
                "> 00 AA 55 20"},
        // The type read before the save: a block read of two reports.
        CutCase{"BlockRead", R"({"usb_ms": 200, "reenumerate_ms": 200})", false, nullptr,
                "> 00 AA 55 21"},
        // In the danger zone the operator insists while the boot-loader request goes out: its
        // unlock report still follows it.
        CutCase{"BootloaderRequestOnTheSecondInterrupt",
                R"({"usb_ms": 100, "reenumerate_ms": 200})", false,
                "Enter boot loader mode:", "> 00 AA 55 FE"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// Once the configuration is back, nothing is at risk any more: an interrupt stops the run at
// once, with its log. (The type read after the restore answers late, so the run is still going
// when the interrupt comes.)
TEST(Interrupt, StopsAtOnceOnceTheConfigurationIsBack) {
    TempDir dir;
    dir.Write("device.json", R"({"mode": "bootloader", "image_complete": false,
        "reenumerate_ms": 200, "faults": [{"kind": "late", "command": "0x21", "block": 254,
        "mode": "application", "occurrence": 2, "duration_ms": 900}]})");
    dir.Write("membuff.bin", LeftoverBackup());
    CliChild child(dir.Path(), {OnRealTime({"recover"}, "device.json")});
    ASSERT_TRUE(child.WaitFor(">Recovery MCU flash block memory is OK", false))
        << child.Output().out;
    child.Signal(SIGINT);
    const RunResult run = child.Finish();

    EXPECT_EQ(run.status, 130) << run.out << run.err;
    EXPECT_NE(run.err.find("tarnwick-cli: interrupted"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(kHeldOff), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Update your device"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "membuff.bin"));
    EXPECT_NE(dir.Read("run.rtf").find("Recovery MCU flash block memory is OK"), std::string::npos);
}

// Nobody reads stdout (a stalled consumer of jsonl, a pager left open): the interrupts act all
// the same, and the log is written.
TEST(Interrupt, ActsWhileTheOutputBlocks) {
    TempDir dir;
    dir.Write("device.json", R"({"usb_ms": 50, "reenumerate_ms": 200})");
    RunSpec invocation{
        {"upgrade", "--trace", "--simulate=device.json", "--format", "jsonl", "--log", "run.rtf"}};
    invocation.out = Stream::Stalled;
    CliChild child(dir.Path(), invocation);
    ASSERT_TRUE(child.WaitFor("> 00 AA 55 FF", true)) << child.Output().err;
    child.Signal(SIGTERM);
    ASSERT_TRUE(child.WaitForEnd(std::chrono::seconds(10))) << child.Output().err;
    const RunResult run = child.Finish();

    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("tarnwick-cli: interrupted"), std::string::npos) << run.err;
    EXPECT_NE(dir.Read("run.rtf").find("Enter application mode:"), std::string::npos);
    EXPECT_EQ(run.err.find(kBootloaderRequest), std::string::npos) << "boot-loader requested";
}

// With the output stalled the danger zone still holds off the first interrupt; the run does its
// work to the end, and a later interrupt ends the wait for the reader.
TEST(Interrupt, HeldOffWhileTheOutputBlocks) {
    TempDir dir;
    dir.Write("device.json", R"({"reenumerate_ms": 200})");
    RunSpec invocation{
        {"upgrade", "--trace", "--simulate=device.json", "--format", "jsonl", "--log", "run.rtf"}};
    invocation.out = Stream::Stalled;
    CliChild child(dir.Path(), invocation);
    ASSERT_TRUE(child.WaitFor(kBootloaderRequest, true)) << child.Output().err;
    child.Signal(SIGINT);
    ASSERT_TRUE(child.WaitFor(kHeldOff, true)) << child.Output().err;
    // The last command of the run: the post-upgrade text command.
    ASSERT_TRUE(child.WaitFor("> 00 AA 55 40", true)) << child.Output().err;
    child.Signal(SIGINT);
    ASSERT_TRUE(child.WaitForEnd(std::chrono::seconds(10))) << child.Output().err;
    const RunResult run = child.Finish();

    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "membuff.bin"));
    EXPECT_NE(dir.Read("run.rtf").find("Update your device OK"), std::string::npos);
}

// No logind to hold off sleep and shutdown (no system bus, as in a container): the run carries
// on to its end and says so once, when the risk begins.
TEST(SessionEnd, NoLogindIsToldOnceAndTheRunGoesOn) {
    TempDir dir;
    const RunResult run = RunCli(dir.Path(), {Simulated({"upgrade", "--trace"})});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nUpdate your device OK\n"), std::string::npos) << run.out;
    const std::size_t told = run.err.find(kNoLogindLine);
    ASSERT_NE(told, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(kNoLogindLine, told + 1), std::string::npos) << run.err;
    // Told as the risk begins: before the boot-loader request.
    EXPECT_LT(told, run.err.find(kBootloaderRequest)) << run.err;
}

}  // namespace
}  // namespace tarnwick::cli_test
#endif
