// The desktop programs' last stop: an exception nothing else caught is told, and the program ends
// with its own status instead of aborting without a word.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dialog/dialog_texts.h"
#include "dialog/unexpected_failure.h"

namespace tarnwick::dialog {
namespace {

// The fail member is a plain function pointer, so a lambda in the table converts to it only while
// it captures nothing.
struct FailureCase {
    const char* name;
    void (*fail)();
    const char* told;  // after kUnexpectedFailure
};

// GoogleTest finds this by the namespace of its argument, so it must stay beside FailureCase;
// without it a failing case prints as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class UnexpectedFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UnexpectedFailureTest, IsToldAndEndsWithItsStatus) {
    std::vector<std::string> reports;
    // The first lambda reaches its row without a capture because GetParam is static.
    const int status = RunReportingFailures(
        [] {
            GetParam().fail();
            return 0;
        },
        [&](const std::string& text) { reports.push_back(text); });
    EXPECT_EQ(status, kExitUnexpectedFailure);
    // Comparing whole vectors demands exactly one report. A thrown 42 has no what(), so its row
    // expects fixed words instead.
    EXPECT_EQ(reports, std::vector<std::string>{std::string(kUnexpectedFailure) + GetParam().told});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnexpectedFailureTest,
    ::testing::Values(FailureCase{"StandardException",
                                  [] { throw std::runtime_error("no more handles"); },
                                  "no more handles"},
                      FailureCase{"AnythingElse", [] { throw 42; }, "an error of unknown kind"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnexpectedFailure, ARunThatEndsGivesItsOwnStatusAndTellsNothing) {
    int reports = 0;
    // A non-zero status returned in the ordinary way is no failure: 1 and 2 must come through
    // unchanged and unreported, as 0 does.
    for (const int status : {0, 1, 2}) {
        EXPECT_EQ(RunReportingFailures([status] { return status; },
                                       [&](const std::string&) { ++reports; }),
                  status);
    }
    EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace tarnwick::dialog
