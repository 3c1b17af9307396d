#include <gtest/gtest.h>

#include "app/qt/udev_event_filter.h"

namespace tarnwick::app {
namespace {

struct ActionCase {
    const char* action;  // as udev reports it; nullptr: the event has none
    std::optional<HidrawChange> expected;
};

// GoogleTest finds this by argument-dependent lookup to name a failing case. The quotes make ""
// and the trailing space of "remove " visible, and a null action never reaches std::string.
void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << (c.action ? '"' + std::string(c.action) + '"' : "no action");
}

class HidrawChangeTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(HidrawChangeTest, OnlyAddAndRemoveChangeTheNodeSet) {
    EXPECT_EQ(HidrawChangeFromAction(GetParam().action), GetParam().expected);
}

// The near misses "ADD", "added" and "remove " pin an exact, case-sensitive match.
INSTANTIATE_TEST_SUITE_P(
    Actions, HidrawChangeTest,
    ::testing::Values(ActionCase{"add", HidrawChange::Arrived},
                      ActionCase{"remove", HidrawChange::Removed},
                      ActionCase{"change", std::nullopt}, ActionCase{"bind", std::nullopt},
                      ActionCase{"unbind", std::nullopt}, ActionCase{"move", std::nullopt},
                      ActionCase{"online", std::nullopt}, ActionCase{"", std::nullopt},
                      ActionCase{"ADD", std::nullopt}, ActionCase{"added", std::nullopt},
                      ActionCase{"remove ", std::nullopt}, ActionCase{nullptr, std::nullopt}));

}  // namespace
}  // namespace tarnwick::app
