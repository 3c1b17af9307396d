// Exit status of each kind of run, and the line that goes with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"

namespace tarnwick::cli_test {
namespace {

// One run of the program: the files to lay out, the arguments, and what must come back.
struct ExitCase {
    const char* name;
    // Passed to the program unchanged, so a case that needs the simulated device has to wrap its
    // arguments in Simulated itself.
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // written in the run's directory
    int status;
    // The check is a substring search, and searching for "" succeeds at position 0, so an empty
    // string passes whatever was printed.
    const char* outContains;  // "" for no check
    const char* errContains;
};

// A page whose second half is refused with an error status: the image never completes and the
// device stays in its boot-loader.
const char kRefusedPage[] =
    R"({"faults": [{"kind": "status", "page": 100, "half": 1, "status": 2}]})";
// The answer to a page's second half never comes: the page is written, the device comes back,
// but the programming was not acknowledged.
const char kLostAnswer[] = R"({"faults": [{"kind": "swallow", "page": 100, "half": 1}]})";

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class ExitStatusTest : public ::testing::TestWithParam<ExitCase> {};

// The files are written before the run because the arguments refer to them by bare name, relative
// to the run's directory. A case that lists no file but names one, such as SettingsMissing, tests
// its absence.
TEST_P(ExitStatusTest, EndsWithItsStatus) {
    const ExitCase& c = GetParam();
    TempDir dir;
    for (const auto& [name, content] : c.files) {
        dir.Write(name, content);
    }
    const RunResult run = RunCli(dir.Path(), {c.args});
    // Both streams are printed on a mismatch, since the status alone does not tell which path the
    // run took.
    EXPECT_EQ(run.status, c.status) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_NE(run.out.find(c.outContains), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.errContains), std::string::npos) << run.err;
}

// The cases fall into three groups: 0 for a run that did its work, 1 for one that found no usable
// device or did not finish the upgrade, 2 for bad arguments, settings or scenario. Failures with
// status 1 during an upgrade are reported on stdout, those with status 2 on stderr.
// VirtualTimeWithoutSimulate passes plain arguments because the missing --simulate is the point of
// the case.
INSTANTIATE_TEST_SUITE_P(
    Runs, ExitStatusTest,
    ::testing::Values(
        ExitCase{"VersionAt0015", Simulated({"version"}), {}, 0, "0.0.1.5", ""},
        ExitCase{"VersionNoDevice",
                 Simulated({"version"}, "absent.json"),
                 {{"absent.json", kNoDeviceScenario}},
                 1,
                 "",
                 "tarnwick-cli: No Velmora device found."},
        ExitCase{"VersionInBootloader",
                 Simulated({"version"}, "boot.json"),
                 {{"boot.json", R"({"mode": "bootloader"})"}},
                 1,
                 "USB Bootloader Mode Connected.",
                 ""},
        ExitCase{"UpgradeFull", Simulated({"upgrade"}), {}, 0, "Update your device OK", ""},
        ExitCase{"UpgradePageRefused",
                 Simulated({"upgrade"}, "refused.json"),
                 {{"refused.json", kRefusedPage}},
                 1,
                 "Error,Can not enter application mode.",
                 ""},
        ExitCase{"UpgradeAnswerLost",
                 Simulated({"upgrade"}, "lost.json"),
                 {{"lost.json", kLostAnswer}},
                 1,
                 "Update your device failed",
                 ""},
        ExitCase{"UpgradeNoDevice",
                 Simulated({"upgrade"}, "absent.json"),
                 {{"absent.json", kNoDeviceScenario}},
                 1,
                 "Error,Can not enter application mode.",
                 ""},
        ExitCase{"UnknownOption", Simulated({"upgrade", "--bogus"}), {}, 2, "", "--bogus"},
        ExitCase{"NoSubcommand", {}, {}, 2, "", ""},
        ExitCase{"UnknownFormat", Simulated({"version", "--format", "xml"}), {}, 2, "", "xml"},
        ExitCase{
            "VirtualTimeWithoutSimulate", {"version", "--virtual-time"}, {}, 2, "", "--simulate"},
        ExitCase{"SettingsUnknownKey",
                 Simulated({"version", "--settings", "s.json"}),
                 {{"s.json", R"({"colour": "blue"})"}},
                 2,
                 "",
                 "tarnwick-cli: "},
        ExitCase{"SettingsNotJson",
                 Simulated({"version", "--settings", "s.json"}),
                 {{"s.json", "manufacturer = x"}},
                 2,
                 "",
                 "tarnwick-cli: "},
        ExitCase{"SettingsMissing",
                 Simulated({"upgrade", "--settings", "none.json"}),
                 {},
                 2,
                 "",
                 "tarnwick-cli: "},
        ExitCase{"ScenarioBroken",
                 Simulated({"version"}, "bad.json"),
                 {{"bad.json", R"({"mode": "sideways"})"}},
                 2,
                 "",
                 "bad.json"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// A usage error is told before anything else happens: no device traffic, no backup file.
TEST(ExitStatus, RefusedRunLeavesNoTrace) {
    TempDir dir;
    // The file is well-formed JSON, so the refusal has to come from the check of the settings
    // themselves and not from the parser.
    dir.Write("s.json", R"({"unlock_text": "short"})");
    const RunResult run =
        RunCli(dir.Path(), {Simulated({"upgrade", "--trace", "--settings", "s.json"})});
    EXPECT_EQ(run.status, 2);
    // Exactly one newline means the error line stands alone; with --trace on, any report sent
    // would add another.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "membuff.bin"));
    EXPECT_EQ(run.out, "");
}

// A scenario file that cannot be used is named once, in front, however the error reads.
struct ScenarioErrorCase {
    const char* name;
    // Serves both as the name written in the directory and as the scenario argument, so the error
    // can be searched for exactly this text.
    const char* file;
    const char* content;   // nullptr: no such file
    // Raises the expected number of occurrences from one to two, since the prefix holds the name
    // as well.
    bool fileNamedInText;  // the error text itself holds the file name
};

void PrintTo(const ScenarioErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ScenarioErrorTest : public ::testing::TestWithParam<ScenarioErrorCase> {};

// The name is checked twice over: the line must start with it, and the count of all its
// occurrences must match. The prefix check alone would miss a name repeated further on, and the
// count alone would miss a name in the wrong place.
TEST_P(ScenarioErrorTest, NamesTheFileOnce) {
    const ScenarioErrorCase& c = GetParam();
    TempDir dir;
    if (c.content != nullptr) {
        dir.Write(c.file, c.content);
    }
    // Both commands load the scenario, and each must report it in the same way. They share the
    // directory, as a refused run has no reason to change the file.
    for (const char* command : {"version", "list"}) {
        const RunResult run = RunCli(dir.Path(), {Simulated({command}, c.file)});
        EXPECT_EQ(run.status, 2) << command;
        EXPECT_EQ(run.out, "") << command;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(run.err.starts_with("tarnwick-cli: " + std::string(c.file) + ": ")) << run.err;
        std::size_t named = 0;
        // Each search starts one character after the previous hit, so the loop moves on and ends
        // at npos. For the file "mode", the prefix gives one hit and the quoted key in the error
        // text a second, so named ends at 2.
        for (std::size_t at = run.err.find(c.file); at != std::string::npos;
             at = run.err.find(c.file, at + 1)) {
            ++named;
        }
        EXPECT_EQ(named, c.fileNamedInText ? 2u : 1u) << run.err;
    }
}

// NotJson is cut off where a value should follow. NameInTheMessage calls its file "mode" like the
// key it holds, so a program that left out the prefix whenever the text already contains the name
// would be caught.
INSTANTIATE_TEST_SUITE_P(
    Files, ScenarioErrorTest,
    ::testing::Values(ScenarioErrorCase{"Missing", "none.json", nullptr, false},
                      ScenarioErrorCase{"NotJson", "broken.json", "{\"mode\": ", false},
                      ScenarioErrorCase{"UnknownKey", "keys.json", R"({"colour": 1})", false},
                      ScenarioErrorCase{"NameInTheMessage", "mode", R"({"mode": "sideways"})",
                                        true}),
    [](const ::testing::TestParamInfo<ScenarioErrorCase>& info) {
        return std::string(info.param.name);
    });

// Text quoted from a file cannot drive the terminal either.
TEST(ScenarioError, ControlCharactersFromTheFileAreNeutralised) {
    TempDir dir;
    dir.Write("s.json", R"({"\u001b]0;title\u0007\u001b[2J\n": 1})");
    const RunResult run = RunCli(dir.Path(), {Simulated({"version"}, "s.json")});
    EXPECT_EQ(run.status, 2);
    // EF BF BD is U+FFFD in UTF-8, the replacement character. Each control character becomes one
    // of them: ESC before "]0;title", then BEL and ESC side by side, then the newline after "[2J",
    // while the printable text between them stays.
    EXPECT_NE(run.err.find("\xEF\xBF\xBD]0;title\xEF\xBF\xBD\xEF\xBF\xBD[2J\xEF\xBF\xBD"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.err.find('\x07'), std::string::npos);
    // The newline in the key must be replaced too, or the quoted text would split the error into
    // two lines.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

}  // namespace
}  // namespace tarnwick::cli_test
