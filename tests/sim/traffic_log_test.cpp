#include <gtest/gtest.h>

#include "sim/traffic_log.h"

namespace tarnwick::sim {
namespace {

using std::chrono::milliseconds;

Report Bytes(std::initializer_list<std::uint8_t> payload) {
    Report report{};
    std::copy(payload.begin(), payload.end(), report.begin() + 1);
    return report;
}

// A long session keeps its most recent traffic and a bounded amount of it.
TEST(TrafficLogTest, KeepsTheLastHundredThousandRecords) {
    TrafficLog log;
    const Report report = Bytes({0xAA, 0x55, 0xFF});
    for (int i = 0; i <= 100000; ++i) {
        log.Record(milliseconds(i), i % 2 == 0, report);
    }
    const std::vector<TrafficRecord> records = log.Records();
    ASSERT_EQ(records.size(), 100000u);
    EXPECT_EQ(records.front().time, milliseconds(1));
    EXPECT_EQ(records.back().time, milliseconds(100000));
    EXPECT_TRUE(records.back().toDevice);
}

TEST(TrafficLogTest, MasksTheReportAfterABootloaderRequestUntilForgotten) {
    TrafficLog log;
    const Report unlock = Bytes({'K', 'E', 'Y'});
    log.Record(milliseconds(0), true, Bytes({0xAA, 0x55, 0xFE}));
    log.Record(milliseconds(1), true, unlock);
    // An answer never counts as the report after the request.
    log.Record(milliseconds(2), true, Bytes({0xAA, 0x55, 0xFE}));
    log.Record(milliseconds(3), false, unlock);
    log.ForgetUnlockRequest();  // a new device: the request above is not its own
    log.Record(milliseconds(4), true, unlock);

    const std::vector<TrafficRecord> records = log.Records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1].report[1], '*');
    EXPECT_EQ(records[1].report[25], '*');
    EXPECT_EQ(records[1].report[26], 0);
    EXPECT_EQ(records[3].report, unlock);
    EXPECT_EQ(records[4].report, unlock);

    log.Clear();
    EXPECT_TRUE(log.Records().empty());
}

}  // namespace
}  // namespace tarnwick::sim
