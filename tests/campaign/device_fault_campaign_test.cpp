// Every device step of a run with every fault the virtual device can show: the run ends in time,
// no configuration is lost, the verdict is true, and a second run recovers. Two starts: a device
// that needs the upgrade, and one already at the latest version with a leftover backup to write
// back.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "device/protocol.h"
#include "tests/campaign/campaign_rig.h"
#include "tests/campaign/fault_catalogue.h"

namespace tarnwick::campaign {
namespace {

// GoogleTest wants unique names of letters, digits and underscores; the catalogue's names, such as
// "restart_vanish", already fit.
std::string CaseName(const ::testing::TestParamInfo<NamedFault>& info) {
    return info.param.name;
}

class DeviceFaultCampaign : public ::testing::TestWithParam<NamedFault> {};

// The same rig serves both runs, so the second starts from whatever device and files the first one
// left.
TEST_P(DeviceFaultCampaign, UpgradeKeepsItsInvariants) {
    sim::Scenario scenario;
    scenario.faults.push_back(GetParam().fault);
    test::Rig rig({scenario});
    // Taken before the run, which changes the device; read afterwards, the blocks could only be
    // compared with themselves.
    const Blocks originals = ConfigOf(rig.bus);

    const RunRecord first = RunUpgradeOnce(rig);
    ExpectRunInvariants(rig, originals, first);
    const SecondRun second = ExpectSecondRunRecovers(rig, scenario, originals);
    RecordProperty("first_run_ms", static_cast<int>(first.took.count()));
    // Both outcomes are accepted here, because a fault during the programming can leave only the
    // boot-loader; the report records which one it was.
    RecordProperty("needs_recovery", second == SecondRun::NeedsRecovery ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, DeviceFaultCampaign, ::testing::ValuesIn(UpgradeFaults()),
                         CaseName);

class LatestVersionFaultCampaign : public ::testing::TestWithParam<NamedFault> {};

// The fault is added to a copy of the start's scenario. The originals come from the start too,
// because this device no longer holds them and the backup file does.
TEST_P(LatestVersionFaultCampaign, WritingTheLeftoverBackKeepsTheInvariants) {
    const LatestWithLeftover start = LatestVersionWithLeftover();
    sim::Scenario scenario = start.scenario;
    scenario.faults.push_back(GetParam().fault);
    test::Rig rig({scenario});
    test::WriteFile(rig.BackupFile(), BackupImageOf(start.originals));

    const RunRecord first = RunUpgradeOnce(rig);
    ExpectRunInvariants(rig, start.originals, first);
    // Stricter than the upgrade campaign: a clean run of this path makes no boot-loader request,
    // so a fault must not leave a device that needs recovery.
    EXPECT_EQ(ExpectSecondRunRecovers(rig, scenario, start.originals), SecondRun::Recovered);
    RecordProperty("first_run_ms", static_cast<int>(first.took.count()));
}

INSTANTIATE_TEST_SUITE_P(Faults, LatestVersionFaultCampaign,
                         ::testing::ValuesIn(LatestVersionFaults()), CaseName);

struct Exchanges {
    int restarts = 0;
    int informationRequests = 0;
    std::map<int, int> blockReads;
    std::map<int, int> blockWrites;
};

// A block command takes two host reports: the command, then one with the block number in byte 1. A
// read command followed by a report with 254 there gives blockReads[254] = 1.
Exchanges CountExchanges(const sim::VirtualBus& bus) {
    Exchanges counted;
    std::uint8_t pendingBlockCommand = 0;
    for (const sim::TrafficRecord& record : bus.Traffic()) {
        // Skipped without clearing the pending command, so an answer recorded between a command
        // and its block number does not break the pair.
        if (!record.toDevice) {
            continue;
        }
        if (pendingBlockCommand == kCmdReadBlock) {
            ++counted.blockReads[record.report[1]];
        } else if (pendingBlockCommand == kCmdWriteBlock) {
            ++counted.blockWrites[record.report[1]];
        }
        const bool command = record.report[1] == 0xAA && record.report[2] == 0x55;
        // Back to 0 after any other report, so data that follows a block number is not counted as
        // a second block.
        pendingBlockCommand = command ? record.report[3] : 0;
        counted.restarts += command && record.report[3] == kCmdRestart;
        counted.informationRequests += command && record.report[3] == kCmdDeviceInfo;
    }
    return counted;
}

// Without a fault the campaign's checks pass, and each step of the catalogue is really part of a
// run: the run makes the exchanges its occurrences count on.
TEST(DeviceFaultCampaignBaseline, CleanRunPassesEveryCheck) {
    sim::Scenario scenario;
    test::Rig rig({scenario});
    const Blocks originals = ConfigOf(rig.bus);

    const RunRecord run = RunUpgradeOnce(rig);
    ExpectRunInvariants(rig, originals, run);
    EXPECT_EQ(run.end, RunEnd::Succeeded);
    EXPECT_TRUE(HoldsNewImageAndConfiguration(rig.bus, originals));

    const Exchanges counted = CountExchanges(rig.bus);
    EXPECT_EQ(counted.restarts, 1) << "the restart request reaches the device";
    EXPECT_EQ(counted.informationRequests, 3) << "the version, its confirmation, the new version";
    // The catalogue strikes the sixth of these as the patch's first read. A read added earlier in
    // the run would shift it, and the fault would hit another step than its name says.
    EXPECT_EQ(counted.blockReads.at(254), 7);
    EXPECT_EQ(counted.blockReads.at(255), 5);
    EXPECT_EQ(counted.blockReads.at(249), 3) << "two for the backup, one read-back";
    EXPECT_EQ(rig.bus.TextCommands().size(), 1u);
}

TEST(LatestVersionFaultCampaignBaseline, CleanRunPassesEveryCheck) {
    const LatestWithLeftover start = LatestVersionWithLeftover();
    test::Rig rig({start.scenario});
    test::WriteFile(rig.BackupFile(), BackupImageOf(start.originals));

    const RunRecord run = RunUpgradeOnce(rig);
    ExpectRunInvariants(rig, start.originals, run);
    EXPECT_EQ(run.end, RunEnd::Succeeded);
    EXPECT_TRUE(HoldsNewImageAndConfiguration(rig.bus, start.originals));
    EXPECT_EQ(rig.bus.BootloaderRequests(), 0);

    const Exchanges counted = CountExchanges(rig.bus);
    EXPECT_EQ(counted.informationRequests, 3);
    // One fewer than in the upgrade, which also reads the type before the backup.
    EXPECT_EQ(counted.blockReads.at(254), 6) << "device twice, read-back, type, patch twice";
    EXPECT_EQ(counted.blockReads.at(255), 5) << "device twice, read-back, patch twice";
    EXPECT_EQ(counted.blockReads.at(249), 3) << "device twice, read-back";
    EXPECT_EQ(counted.blockWrites.at(252), 1);
    EXPECT_EQ(counted.blockWrites.at(254), 2) << "the restore, then the patch";
    EXPECT_EQ(rig.bus.TextCommands().size(), 1u);
}

}  // namespace
}  // namespace tarnwick::campaign
