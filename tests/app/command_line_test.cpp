// The command line: --simulate with or without a scenario, --settings, --virtual-time.
#include <gtest/gtest.h>

#include <ostream>

#include "app/command_line.h"

namespace tarnwick::test {
namespace {

// Feeds argument lists to app::ParseCommandLine and compares the outcome with a table. A LineCase
// row holds the words after the program's name, whether they should be accepted, and the option
// values expected if so. The test puts the program's name in front, checks acceptance first and
// looks at the options only for accepted rows, so a refused row's other values are never read.
struct LineCase {
    QStringList arguments;
    bool ok;
    bool simulate;
    QString scenario;
    QString settings;
    bool virtualTime;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << "tarnwick " << c.arguments.join(QLatin1Char(' ')).toStdString();
}

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, Parses) {
    const LineCase& c = GetParam();
    QStringList arguments{QStringLiteral("tarnwick")};
    arguments += c.arguments;
    const app::ParsedCommandLine parsed = app::ParseCommandLine(arguments);
    // Must stop the test on a mismatch: the checks further down dereference options.
    ASSERT_EQ(parsed.options.has_value(), c.ok) << parsed.error.toStdString();
    if (!c.ok) {
        EXPECT_FALSE(parsed.error.isEmpty());
        return;
    }
    EXPECT_EQ(parsed.options->simulate, c.simulate);
    EXPECT_EQ(parsed.options->scenarioFile, c.scenario);
    // A missing settings file and an empty name compare equal here, so rows with {} do not tell
    // them apart.
    EXPECT_EQ(parsed.options->settingsFile.value_or(QString()), c.settings);
    EXPECT_EQ(parsed.options->virtualTime, c.virtualTime);
}

// In "--simulate scenario.json --virtual-time" the next word is the scenario; in "--simulate
// --virtual-time --settings s.json" the next word is an option, so the scenario stays empty.
// "--virtual-time" is refused without "--simulate".
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(LineCase{{}, true, false, {}, {}, false},
                      LineCase{{"--simulate"}, true, true, {}, {}, false},
                      LineCase{{"--simulate=res/scenarios/app-0021.json"},
                               true,
                               true,
                               "res/scenarios/app-0021.json",
                               {},
                               false},
                      LineCase{{"--simulate", "--virtual-time", "--settings", "s.json"},
                               true,
                               true,
                               {},
                               "s.json",
                               true},
                      LineCase{{"--settings=s.json"}, true, false, {}, "s.json", false},
                      LineCase{{"--virtual-time"}, false, false, {}, {}, false},
                      LineCase{{"--simulate="}, false, false, {}, {}, false},
                      LineCase{{"--simulate", "scenario.json", "--virtual-time"},
                               true,
                               true,
                               "scenario.json",
                               {},
                               true},
                      LineCase{{"stray.json"}, false, false, {}, {}, false},
                      LineCase{{"--settings"}, false, false, {}, {}, false},
                      LineCase{{"--frobnicate"}, false, false, {}, {}, false}));

}  // namespace
}  // namespace tarnwick::test
