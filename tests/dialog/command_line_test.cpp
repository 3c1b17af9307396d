// The command line: --simulate with or without a scenario, --settings, --firmware, --trace,
// --virtual-time, --help, --version, and the errors a wrong one gets.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "dialog/command_line.h"

namespace tarnwick::test {
namespace {

// Runs word lists through dialog::ParseCommandLine and compares the outcome with table rows: good
// lines against parsed.options, bad ones against parsed.error, and a last test searches the help
// text. Parse puts the program name in front, so {"--help"} reaches the parser as {"tarnwick",
// "--help"}. It takes the vector by value because the insert changes it.
dialog::ParsedCommandLine Parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "tarnwick");
    return dialog::ParseCommandLine(arguments);
}

struct LineCase {
    std::vector<std::string> arguments;
    bool simulate;
    std::string scenario;
    std::string settings;
    bool virtualTime;
    bool help = false;
    bool version = false;
    std::optional<std::string> firmware = std::nullopt;
    bool trace = false;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// LineCase; without it a failing row would be shown as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << "tarnwick";
    for (const std::string& argument : c.arguments) {
        *os << ' ' << argument;
    }
}

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, Parses) {
    const LineCase& c = GetParam();
    const dialog::ParsedCommandLine parsed = Parse(c.arguments);
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    EXPECT_TRUE(parsed.error.empty());
    EXPECT_EQ(parsed.options->simulate, c.simulate);
    EXPECT_EQ(parsed.options->scenarioFile, c.scenario);
    EXPECT_EQ(parsed.options->settingsFile.value_or(std::string()), c.settings);
    EXPECT_EQ(parsed.options->virtualTime, c.virtualTime);
    EXPECT_EQ(parsed.options->help, c.help);
    EXPECT_EQ(parsed.options->version, c.version);
    EXPECT_EQ(parsed.options->firmwareFile, c.firmware);
    EXPECT_EQ(parsed.options->trace, c.trace);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(
        LineCase{{}, false, {}, {}, false}, LineCase{{"--simulate"}, true, {}, {}, false},
        LineCase{{"--simulate=res/scenarios/app-0021.json"},
                 true,
                 "res/scenarios/app-0021.json",
                 {},
                 false},
        LineCase{
            {"--simulate", "--virtual-time", "--settings", "s.json"}, true, {}, "s.json", true},
        LineCase{{"--settings=s.json"}, false, {}, "s.json", false},
        LineCase{
            {"--simulate", "scenario.json", "--virtual-time"}, true, "scenario.json", {}, true},
        // The value of --settings is the next word, whatever it looks like.
        LineCase{{"--settings", "-odd.json"}, false, {}, "-odd.json", false},
        LineCase{{"--simulate", "Überprüfung 1.json"}, true, "Überprüfung 1.json", {}, false},
        LineCase{{"-h"}, false, {}, {}, false, true},
        LineCase{{"--help"}, false, {}, {}, false, true},
        LineCase{{"-v"}, false, {}, {}, false, false, true},
        LineCase{{"--version"}, false, {}, {}, false, false, true},
        LineCase{{"-hv"}, false, {}, {}, false, true, true},
        LineCase{{"--firmware", "fw.txt"}, false, {}, {}, false, false, false, "fw.txt"},
        LineCase{{"--simulate", "--firmware=fw.txt", "--trace"},
                 true,
                 {},
                 {},
                 false,
                 false,
                 false,
                 "fw.txt",
                 true},
        // As with --settings, the next word is the file, whatever it looks like.
        LineCase{{"--firmware", "--trace"}, false, {}, {}, false, false, false, "--trace"},
        LineCase{{"--trace"}, false, {}, {}, false, false, false, std::nullopt, true}));

struct ErrorCase {
    std::vector<std::string> arguments;
    const char* error;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << "tarnwick";
    for (const std::string& argument : c.arguments) {
        *os << ' ' << argument;
    }
}

// A fixture of its own, because TestWithParam carries a single parameter type and these rows are
// ErrorCase.
class CommandLineErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CommandLineErrorTest, IsRefusedWithItsReason) {
    const ErrorCase& c = GetParam();
    const dialog::ParsedCommandLine parsed = Parse(c.arguments);
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_EQ(parsed.error, c.error);
    // The usage goes with every error.
    EXPECT_EQ(parsed.helpText.rfind("Usage: tarnwick [options]\n", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CommandLineErrorTest,
    ::testing::Values(
        ErrorCase{{"--virtual-time"}, "--virtual-time needs --simulate"},
        ErrorCase{{"--simulate="}, "--simulate= needs a scenario file"},
        ErrorCase{{"stray.json"}, "unexpected argument: stray.json"},
        ErrorCase{{"--simulate", "--", "stray.json"}, "unexpected argument: stray.json"},
        ErrorCase{{"-"}, "unexpected argument: -"},
        ErrorCase{{"--settings"}, "Missing value after '--settings'."},
        ErrorCase{{"--trace", "--firmware"}, "Missing value after '--firmware'."},
        ErrorCase{{"--trace=yes"}, "Unexpected value after '--trace'."},
        ErrorCase{{"--frobnicate"}, "Unknown option 'frobnicate'."},
        ErrorCase{{"--frobnicate=1"}, "Unknown option 'frobnicate'."},
        ErrorCase{{"-x"}, "Unknown option 'x'."},
        ErrorCase{{"-xy", "--z"}, "Unknown options: x, y, z."},
        ErrorCase{{"--virtual-time=yes", "--simulate"}, "Unexpected value after '--virtual-time'."},
        ErrorCase{{"--help=all"}, "Unexpected value after '--help'."},
        // What was typed is quoted, but nothing in it reaches a terminal as a control.
        ErrorCase{{"--\x1b]0;x\x07"}, "Unknown option '\xEF\xBF\xBD]0;x\xEF\xBF\xBD'."},
        ErrorCase{{"-\x9b"}, "Unknown option '\xEF\xBF\xBD'."},
        ErrorCase{{"-\x1b", "--\xC2\x9b"}, "Unknown options: \xEF\xBF\xBD, \xEF\xBF\xBD."},
        ErrorCase{{"a\r\x7f"}, "unexpected argument: a\xEF\xBF\xBD\xEF\xBF\xBD"},
        ErrorCase{{"--\x1b[2J=1"}, "Unknown option '\xEF\xBF\xBD[2J'."},
        ErrorCase{{"--help\x1b=1"}, "Unknown option 'help\xEF\xBF\xBD'."}));

TEST(CommandLineHelpTest, NamesEveryOption) {
    const dialog::ParsedCommandLine parsed = Parse({"--help"});
    for (const char* option : {"--simulate", "-h, --help", "-v, --version", "--settings <FILE>",
                               "--firmware <FILE>", "--trace", "--virtual-time"}) {
        EXPECT_NE(parsed.helpText.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace tarnwick::test
