/*
 * Runs the version query worker against a simulated device and checks its log, its result and that
 * it leaves the device unchanged, the buttons enabled and the worker lock free. The table varies
 * the device's presence, mode and version; a last test fixes the time a successful query takes.
 * Traffic is judged from just before the run onwards, so only the worker's own reports count.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/update/update_rig.h"
#include "update/workers.h"

namespace tarnwick {
namespace {

using test::Rig;
using test::RigOptions;

const char16_t kStageA[] =
    u">Try Detecting application mode device.Please re-plug USB cable.[A]\r\n";

struct QueryCase {
    const char* golden;
    bool present;
    sim::DeviceMode mode;
    std::uint16_t version;
    RunEnd expected;
    bool vanishAfterFirstOpen;
    int stageALines;  // the first entry's: one when found at once, 21 when it gives up
};

class VersionQueryTest : public testing::TestWithParam<QueryCase> {};

TEST_P(VersionQueryTest, WritesItsTranscriptAndReleasesTheButtons) {
    const QueryCase& c = GetParam();
    RigOptions options;
    options.scenario.present = c.present;
    options.scenario.mode = c.mode;
    options.scenario.version = c.version;
    if (c.vanishAfterFirstOpen) {
        // The query's own first open finds the device; no enumeration after it does.
        sim::Fault fault;
        // Refusing starts at the second enumeration and covers 1000 of them, far more than the 21
        // attempts logged before the worker gives up, so the device cannot turn up again.
        fault.kind = sim::FaultKind::RefuseEnumerate;
        fault.at.occurrence = 2;
        fault.count = 1000;
        options.scenario.faults.push_back(fault);
    }
    Rig rig(options);
    const auto trafficBefore = rig.bus.Traffic().size();

    EXPECT_EQ(RunVersionQuery(rig.context), c.expected);

    test::ExpectGolden(c.golden, rig.Transcript());
    EXPECT_EQ(rig.Appended(kStageA), c.stageALines);
    if (c.stageALines > 1) {
        EXPECT_EQ(rig.AppendedTexts().back(), u"Error,Can not enter application mode.\r\n");
    }
    EXPECT_EQ(rig.host.ButtonHistory(), (std::vector<bool>{false, true}));
    EXPECT_EQ(rig.host.FocusAfterRunCount(), 1);
    // A query changes nothing: no write, restart or mode request reaches the device.
    const std::vector<sim::TrafficRecord> traffic = rig.bus.Traffic();
    for (std::size_t i = trafficBefore; i < traffic.size(); ++i) {
        const sim::TrafficRecord& record = traffic[i];
        // Reports to the device with 0xAA 0x55 in bytes 1 and 2 carry a command in byte 3. Of
        // those, 0xFF asks for the version and 0x21 reads a block, and neither changes the device.
        if (record.toDevice && record.report[1] == 0xAA && record.report[2] == 0x55) {
            EXPECT_TRUE(record.report[3] == 0xFF || record.report[3] == 0x21)
                << "command " << int(record.report[3]);
        }
    }
    EXPECT_EQ(rig.bus.BootloaderRequests(), 0);
    // The lock is free again.
    EXPECT_TRUE(rig.workerLock.try_lock());
    // Gives back what try_lock just took, so the rig is not destroyed with its lock held.
    rig.workerLock.unlock();
}

// A missing device, or one in boot loader mode, ends the query before the first entry, hence 0
// lines.
INSTANTIATE_TEST_SUITE_P(
    Runs, VersionQueryTest,
    testing::Values(QueryCase{"query_0015", true, sim::DeviceMode::Application, 0x0015,
                              RunEnd::Succeeded, false, 1},
                    QueryCase{"query_0014", true, sim::DeviceMode::Application, 0x0014,
                              RunEnd::Succeeded, false, 1},
                    QueryCase{"query_bootloader", true, sim::DeviceMode::Bootloader, 0x0015,
                              RunEnd::EndedEarly, false, 0},
                    QueryCase{"query_no_device", false, sim::DeviceMode::Application, 0x0015,
                              RunEnd::EndedEarly, false, 0},
                    QueryCase{"query_device_vanishes", true, sim::DeviceMode::Application, 0x0015,
                              RunEnd::EndedEarly, true, 21}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.golden); });

TEST(VersionQueryRunTest, TakesOnePausePerStagePlusTheOneBefore) {
    Rig rig;
    const auto start = rig.clock.Now();
    ASSERT_EQ(RunVersionQuery(rig.context), RunEnd::Succeeded);
    EXPECT_EQ(rig.workerClock.pauses,
              (std::vector<std::chrono::milliseconds>(4, std::chrono::milliseconds(1000))));
    // Four pauses of 1000 ms give the floor of 4000; the device traffic has to fit in less than
    // 100 ms on top.
    EXPECT_GE(rig.clock.Now() - start, std::chrono::milliseconds(4000));
    EXPECT_LT(rig.clock.Now() - start, std::chrono::milliseconds(4100));
}

}  // namespace
}  // namespace tarnwick
