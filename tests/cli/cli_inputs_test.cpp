// A --firmware file is checked whole before the device is touched; --help and --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/cli/cli_process.h"

namespace tarnwick::cli_test {
namespace {

const std::string kBegin = "FF380102030405060708";
const std::string kEnd = "FF3B0102030405060708";

// Builds a page line of 156 characters: 20 of prefix, 4 for the page number, 128 zeros and 4 more.
// Only the low 16 bits of page are used.
std::string PageLine(int page) {
    static const char digits[] = "0123456789ABCDEF";
    std::string line = "FF390102030405060708";
    // The page number goes in as four upper-case hex digits, highest first. Page 84 is 0x54, so
    // the digits are 0, 0, 5, 4 and the line carries "0054".
    line += {digits[(page >> 12) & 15], digits[(page >> 8) & 15], digits[(page >> 4) & 15],
             digits[page & 15]};
    line += std::string(128, '0') + "0000";
    return line;
}

std::string Script(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

struct FirmwareCase {
    const char* name;
    std::string content;  // empty: no file at all
    // Only the start of stderr is compared, so a case can stop at the line number where the rest
    // of the wording does not matter.
    const char* errorStart;
};

void PrintTo(const FirmwareCase& c, std::ostream* os) {
    *os << c.name;
}

class BadFirmwareTest : public ::testing::TestWithParam<FirmwareCase> {};

// The scenario names a state file that does not exist yet. GoodFileIsProgrammed shows that a run
// that goes ahead creates it, so its absence here means the device was never used.
TEST_P(BadFirmwareTest, RefusedWithoutTouchingTheDevice) {
    const FirmwareCase& c = GetParam();
    TempDir dir;
    dir.Write("device.json", R"({"state_file": "state.json"})");
    if (!c.content.empty()) {
        dir.Write("fw.txt", c.content);
    }
    const RunResult run = RunCli(
        dir.Path(), {Simulated({"upgrade", "--trace", "--firmware", "fw.txt"}, "device.json")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;  // no trace line
    EXPECT_TRUE(run.err.starts_with(c.errorStart)) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "membuff.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFirmwareTest,
    ::testing::Values(
        FirmwareCase{"NotHex", Script({kBegin, PageLine(84).replace(40, 1, "G"), kEnd}),
                     "tarnwick-cli: fw.txt: line 2: "},
        FirmwareCase{"LineTooLong", Script({kBegin, PageLine(84) + std::string(356, 'A'), kEnd}),
                     "tarnwick-cli: fw.txt: line 2: "},
        FirmwareCase{"NoPageLine", Script({kBegin, kEnd}), "tarnwick-cli: fw.txt: "},
        // A broken structure would leave the device erased in its boot-loader.
        FirmwareCase{"NoEndLine", Script({kBegin, PageLine(84), PageLine(85)}),
                     "tarnwick-cli: fw.txt: line 3: "},
        FirmwareCase{"NoBeginLine", Script({PageLine(84), kEnd}), "tarnwick-cli: fw.txt: line 1: "},
        FirmwareCase{"EndLineBeforeThePages", Script({kBegin, kEnd, PageLine(84), kEnd}),
                     "tarnwick-cli: fw.txt: line 2: "},
        FirmwareCase{"LinesAfterTheEndLine", Script({kBegin, PageLine(84), kEnd, PageLine(85)}),
                     "tarnwick-cli: fw.txt: line 4: "},
        FirmwareCase{"Missing", "", "tarnwick-cli: fw.txt: "},
        // A page outside the image: the device would be left erased in its boot-loader.
        FirmwareCase{"PageOutsideTheImage", Script({kBegin, PageLine(84), PageLine(0x10), kEnd}),
                     "tarnwick-cli: fw.txt: line 3: page 16 (0x0010) is not one of the image's"},
        // Without page 84 the device would report version 0xFFFF, and an "OK".
        FirmwareCase{"NoPage84", Script({kBegin, PageLine(85), kEnd}),
                     "tarnwick-cli: fw.txt: line 2: page 85 (0x0055) is the first page"},
        FirmwareCase{"PageTwice", Script({kBegin, PageLine(84), PageLine(84), kEnd}),
                     "tarnwick-cli: fw.txt: line 3: page 84 (0x0054) after page 84"},
        FirmwareCase{"PagesOutOfOrder",
                     Script({kBegin, PageLine(84), PageLine(90), PageLine(86), kEnd}),
                     "tarnwick-cli: fw.txt: line 4: page 86 (0x0056) after page 90"}),
    [](const ::testing::TestParamInfo<FirmwareCase>& info) {
        return std::string(info.param.name);
    });

// The same scenario without the bad file: the device is used and its state saved, so the
// checks above can tell a refused run from a run that went ahead.
TEST(Firmware, GoodFileIsProgrammed) {
    TempDir dir;
    dir.Write("device.json", R"({"state_file": "state.json"})");
    // The smallest script the checks accept: a begin line, the required first page 84 and an end
    // line.
    dir.Write("fw.txt", Script({kBegin, PageLine(84), kEnd}));
    const RunResult run =
        RunCli(dir.Path(), {Simulated({"upgrade", "--firmware", "fw.txt"}, "device.json")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "state.json"));
    // The script has a single page line, so the output must show [171] and must not go on to
    // [170].
    EXPECT_NE(run.out.find(">Program page.[171]"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(">Program page.[170]"), std::string::npos) << run.out;
}

// Runs without any simulated device, so help must not depend on finding one. Only single words are
// looked for, which leaves the layout of the text free to change.
TEST(Help, NamesTheSubcommandsAndOptions) {
    TempDir dir;
    const RunResult top = RunCli(dir.Path(), {{"--help"}});
    EXPECT_EQ(top.status, 0);
    for (const char* word : {"list", "version", "upgrade", "Exit status"}) {
        EXPECT_NE(top.out.find(word), std::string::npos) << word;
    }
    const RunResult upgrade = RunCli(dir.Path(), {{"upgrade", "--help"}});
    EXPECT_EQ(upgrade.status, 0);
    for (const char* word : {"--simulate", "--virtual-time", "--firmware", "--log", "--format",
                             "--settings", "--trace"}) {
        EXPECT_NE(upgrade.out.find(word), std::string::npos) << word;
    }
    const RunResult list = RunCli(dir.Path(), {{"list", "--help"}});
    EXPECT_EQ(list.status, 0);
    // Options belong to their subcommand: list programs nothing, so its help must not offer a
    // firmware file.
    EXPECT_EQ(list.out.find("--firmware"), std::string::npos);
}

TEST(Version, PrintsTheProjectVersion) {
    TempDir dir;
    const RunResult run = RunCli(dir.Path(), {{"--version"}});
    EXPECT_EQ(run.status, 0);
    // Compared whole, so any extra line would fail. TARNWICK_VERSION comes from outside this
    // source and has to be a string, or it could not be appended here.
    EXPECT_EQ(run.out, std::string("tarnwick-cli ") + TARNWICK_VERSION + "\n");
}

}  // namespace
}  // namespace tarnwick::cli_test
