// Settings, scenario and state files: only a regular file of a sane size is read. A pipe or a
// device at the path neither blocks the program nor fills its memory, and a state file that is
// no device state is refused at once and left as it was, never taken for a fresh device.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/test_platform.h"

namespace tarnwick::cli_test {
namespace {

namespace fs = std::filesystem;
using test::MakeFifo;

// One unusable input: how to create it, how to pass it, and the exact complaint expected.
struct InputCase {
    const char* name;
    // Runs in the fresh directory before the program starts, and may skip the test on a platform
    // that lacks the kind of file it needs.
    std::function<void(const TempDir&)> prepare;
    // Added after "upgrade --trace"; each case brings its own --simulate, with or without a
    // scenario file.
    std::vector<std::string> args;
    // Given without the leading "tarnwick-cli: " and the final newline, which the test adds.
    const char* error;     // the whole of stderr
    const char* keptFile;  // a file the run must leave as it was, or nullptr
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class BadInputFileTest : public ::testing::TestWithParam<InputCase> {};

// Uses upgrade, the command that would write to the device and leave a backup, so that a late
// refusal shows: a report would add a trace line to stderr, which is compared whole.
TEST_P(BadInputFileTest, IsRefusedAtOnce) {
    const InputCase& c = GetParam();
    TempDir dir;
    c.prepare(dir);
    // A skip raised inside prepare leaves only that function, so the body has to look for it and
    // stop, or it would run on without its input file.
    if (::testing::Test::IsSkipped()) {
        return;
    }
    // Read after prepare and before the run, so the comparison at the end is against the bytes the
    // program found.
    const std::string kept = c.keptFile != nullptr ? dir.Read(c.keptFile) : std::string();

    std::vector<std::string> args{"upgrade", "--trace"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = RunCli(dir.Path(), {args});

    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_EQ(run.err, std::string("tarnwick-cli: ") + c.error + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir / "membuff.bin"));
    if (c.keptFile != nullptr) {
        EXPECT_EQ(dir.Read(c.keptFile), kept);
    }
}

// The name is pasted between the quotes as it is, without JSON escaping, so it must hold no quote
// or backslash. "state.json" gives {"state_file": "state.json"}.
void WriteStateScenario(const TempDir& dir, const std::string& stateFile) {
    dir.Write("s.json", R"({"state_file": ")" + stateFile + R"("})");
}

// Errors in a state file still start with "s.json: ", because the scenario is what names that
// file. keptFile is set where the state file is a regular one whose contents can be compared;
// pipes and /dev/zero have none to read back.
INSTANTIATE_TEST_SUITE_P(
    Files, BadInputFileTest,
    ::testing::Values(
        InputCase{"SettingsFifo",
                  [](const TempDir& dir) {
                      TARNWICK_SKIP_ON_WINDOWS("FIFOs");
                      // No one opens the other end, so a plain blocking open for reading would
                      // hang the run. The type has to be found out without waiting for a writer.
                      MakeFifo(dir / "settings.json");
                  },
                  {"--settings", "settings.json", "--simulate", "--virtual-time"},
                  "settings file settings.json: cannot be read: not a regular file",
                  nullptr},
        InputCase{"SettingsDevZero",
                  [](const TempDir&) { TARNWICK_SKIP_ON_WINDOWS("/dev/zero"); },
                  {"--settings", "/dev/zero", "--simulate", "--virtual-time"},
                  "settings file /dev/zero: cannot be read: not a regular file",
                  nullptr},
        InputCase{"SettingsFolder",
                  [](const TempDir& dir) { fs::create_directory(dir / "settings.json"); },
                  {"--settings", "settings.json", "--simulate", "--virtual-time"},
                  "settings file settings.json: cannot be read: not a regular file (a folder)",
                  nullptr},
        InputCase{"SettingsTooLarge",
                  [](const TempDir& dir) {
                      // 65536 spaces and two braces make 65538 bytes, two over the limit of 64
                      // KiB. The text is still a valid empty JSON object, so only its size can be
                      // the reason for the refusal.
                      dir.Write("settings.json", "{" + std::string(64 * 1024, ' ') + "}");
                  },
                  {"--settings", "settings.json", "--simulate", "--virtual-time"},
                  "settings file settings.json: larger than 64 KiB",
                  nullptr},
        InputCase{"ScenarioFifo",
                  [](const TempDir& dir) {
                      TARNWICK_SKIP_ON_WINDOWS("FIFOs");
                      MakeFifo(dir / "s.json");
                  },
                  {"--simulate=s.json", "--virtual-time"},
                  "s.json: cannot read the scenario file: not a regular file",
                  nullptr},
        InputCase{"StateFileFifo",
                  [](const TempDir& dir) {
                      TARNWICK_SKIP_ON_WINDOWS("FIFOs");
                      WriteStateScenario(dir, "state.fifo");
                      MakeFifo(dir / "state.fifo");
                  },
                  {"--simulate=s.json", "--virtual-time"},
                  "s.json: cannot read the device state file state.fifo: not a regular file",
                  nullptr},
        InputCase{"StateFileDevZero",
                  [](const TempDir& dir) {
                      TARNWICK_SKIP_ON_WINDOWS("/dev/zero");
                      // Reading this device never reaches an end, so a reader that first loads
                      // everything and checks the size afterwards would not return.
                      WriteStateScenario(dir, "/dev/zero");
                  },
                  {"--simulate=s.json", "--virtual-time"},
                  "s.json: cannot read the device state file /dev/zero: not a regular file",
                  nullptr},
        InputCase{"StateFileTooLarge",
                  [](const TempDir& dir) {
                      WriteStateScenario(dir, "state.json");
                      // 1048577 bytes, one over the limit, which pins the boundary from above.
                      // Spaces alone are no JSON either, so the expected message also shows that
                      // the size is judged before the content.
                      dir.Write("state.json", std::string(1024 * 1024 + 1, ' '));
                  },
                  {"--simulate=s.json", "--virtual-time"},
                  "s.json: cannot read the device state file state.json: larger than 1048576 "
                  "bytes",
                  "state.json"},
        InputCase{"StateFileNotAState",
                  [](const TempDir& dir) {
                      WriteStateScenario(dir, "notes.txt");
                      // An ordinary text file named by mistake: the run must not overwrite it with
                      // a new device state.
                      dir.Write("notes.txt", "the operator's notes, not a device\n");
                  },
                  {"--simulate=s.json", "--virtual-time"},
                  "s.json: the device state file notes.txt is not a device state",
                  "notes.txt"},
        InputCase{"StateFileWrongShape",
                  [](const TempDir& dir) {
                      WriteStateScenario(dir, "state.json");
                      // This one parses, and has an integer version as a saved state does, yet it
                      // must be refused: valid JSON with a familiar key is not enough to be taken
                      // for a state.
                      dir.Write("state.json", R"({"version": 33, "mode": "application"})");
                  },
                  {"--simulate=s.json", "--virtual-time"},
                  "s.json: the device state file state.json is not a device state",
                  "state.json"}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::cli_test
