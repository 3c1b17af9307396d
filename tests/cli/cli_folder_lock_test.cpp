// One run per backup folder: a second run from the same folder stops before it touches its
// device, and the lock goes with the process that holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/test_platform.h"

namespace tarnwick::cli_test {
namespace {

namespace fs = std::filesystem;

constexpr char kBusy[] = "tarnwick-cli: another run is updating a device from ";

// A line of --trace: a report went to the device.
bool SentAnything(const RunResult& run) {
    return run.err.find("\n> ") != std::string::npos || run.err.rfind("> ", 0) == 0;
}

// Device A is being upgraded from the folder, on real time. Meanwhile device B's runs from the
// same folder stop before they touch B, naming the folder and A's run; a version query, which
// reads no backup, goes ahead. Once A is done, B's upgrade goes through.
TEST(FolderLock, SecondRunInTheSameFolderStopsBeforeTouchingItsDevice) {
    TempDir dir;
    dir.Write("a.json", R"({"reenumerate_ms": 200, "state_file": "a-state.json"})");
    dir.Write("b.json", R"({"state_file": "b-state.json"})");
    CliChild a(dir.Path(), {{"upgrade", "--simulate=a.json", "--format", "text"}});
    ASSERT_TRUE(a.WaitFor("Enter boot loader mode:", false)) << a.Output().out << a.Output().err;

    const std::u8string canonical = fs::canonical(dir.Path()).u8string();
    const std::string folder(canonical.begin(), canonical.end());
    for (const char* command : {"upgrade", "recover"}) {
        const RunResult b = RunCli(dir.Path(), {Simulated({command, "--trace"}, "b.json")});
        EXPECT_EQ(b.status, 1) << command << "\n" << b.out << b.err;
        EXPECT_TRUE(b.err.starts_with(kBusy + folder + " (process ")) << b.err;
        EXPECT_NE(b.err.find(", tarnwick-cli upgrade): wait for it to end"), std::string::npos)
            << b.err;
        EXPECT_EQ(std::count(b.err.begin(), b.err.end(), '\n'), 1) << b.err;
        EXPECT_EQ(b.out, "");
        EXPECT_FALSE(SentAnything(b)) << b.err;
        EXPECT_FALSE(fs::exists(dir / "b-state.json")) << "device B was started";
    }
    const RunResult query = RunCli(dir.Path(), {Simulated({"version"}, "b.json")});
    EXPECT_EQ(query.status, 0) << query.out << query.err;

    const RunResult aEnd = a.Finish();
    EXPECT_EQ(aEnd.status, 0) << aEnd.out << aEnd.err;
    EXPECT_NE(aEnd.out.find("\nUpdate your device OK\n"), std::string::npos) << aEnd.out;
    EXPECT_FALSE(fs::exists(dir / "membuff.bin"));

    const RunResult b = RunCli(dir.Path(), {Simulated({"upgrade"}, "b.json")});
    EXPECT_EQ(b.status, 0) << b.out << b.err;
}

// The system drops the lock with its process, however it ends: nothing stale is left.
TEST(FolderLock, IsReleasedWhenTheHolderIsKilled) {
    TARNWICK_SKIP_ON_WINDOWS("POSIX signals");
#ifndef _WIN32
    TempDir dir;
    dir.Write("a.json", R"({"reenumerate_ms": 200})");
    CliChild a(dir.Path(), {{"upgrade", "--simulate=a.json", "--format", "text"}});
    ASSERT_TRUE(a.WaitFor("Enter application mode:", false)) << a.Output().out;
    a.Signal(SIGKILL);
    (void)a.Finish();
    ASSERT_TRUE(fs::exists(dir / "membuff.bin.lock"));

    const RunResult b = RunCli(dir.Path(), {Simulated({"upgrade"})});
    EXPECT_EQ(b.status, 0) << b.out << b.err;
    EXPECT_EQ(b.err.find("another run"), std::string::npos) << b.err;
#endif
}

}  // namespace
}  // namespace tarnwick::cli_test
