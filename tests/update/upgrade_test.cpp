#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "tests/update/update_rig.h"
#include "update/workers.h"

namespace tarnwick {
namespace {

using std::chrono::milliseconds;
using test::Rig;
using test::RigOptions;

const char16_t kUpdateOk[] = u"\r\nUpdate your device OK\r\n";
const char16_t kUpdateFailed[] = u"\r\nUpdate your device failed\r\n";
const char16_t kExitProgramMode[] = u">Exit boot loader program mode.\r\n";

TEST(UpgradeTest, FullRunProgramsRestoresAndPatches)
{
    Rig rig;
    const auto before = rig.ConfigBlocks();

    EXPECT_EQ(RunUpgrade(rig.context), RunEnd::Succeeded);

    test::ExpectGolden("upgrade_full_run", rig.Transcript());
    EXPECT_EQ(rig.bus.FirmwareVersion(), 0x0021);
    EXPECT_EQ(rig.bus.Mode(), sim::DeviceMode::Application);
    test::ExpectRestoredAndPatched(before, rig.ConfigBlocks());
    ASSERT_EQ(rig.bus.TextCommands().size(), 1u);
    EXPECT_EQ(rig.bus.TextCommands()[0][3], 0x40);
    EXPECT_FALSE(std::filesystem::exists(rig.BackupFile()));
    EXPECT_EQ(rig.host.ButtonHistory(), (std::vector<bool>{false, true}));
    EXPECT_EQ(rig.host.FocusAfterRunCount(), 1);
}

TEST(UpgradeTest, FullRunLastsItsPausesPlusTheReportTime)
{
    Rig rig;
    const milliseconds start = rig.clock.Now();
    ASSERT_EQ(RunUpgrade(rig.context), RunEnd::Succeeded);
    const milliseconds elapsed = rig.clock.Now() - start;

    milliseconds paused{0};
    for (milliseconds pause : rig.workerClock.pauses) {
        EXPECT_TRUE(pause == milliseconds(1000) || pause == milliseconds(100)) << pause.count();
        paused += pause;
    }
    EXPECT_EQ(std::count(rig.workerClock.pauses.begin(), rig.workerClock.pauses.end(), milliseconds(100)), 1);
    // Each report costs usb_ms (1 ms) of device time; the rest of the run is the worker's pauses.
    const auto reports = static_cast<long>(rig.bus.Traffic().size());
    EXPECT_GE(elapsed, paused);
    EXPECT_LE(elapsed.count(), paused.count() + reports + 50) << "reports " << reports;
}

struct RunCase {
    const char* golden;
    std::uint16_t version;
    bool leftoverBackup;
    bool present;
    bool wrongUnlockKey;
    bool noFirmware;
    bool unplugAfterProgramming;
    RunEnd expected;
    bool backupFileAfter;
};

class UpgradeRunTest : public testing::TestWithParam<RunCase> {};

TEST_P(UpgradeRunTest, WritesItsTranscript)
{
    const RunCase& c = GetParam();
    RigOptions options;
    options.scenario.version = c.version;
    options.scenario.present = c.present;
    if (c.wrongUnlockKey) {
        options.hostSettings.unlockText = std::string(25, 'X');
    }
    Rig rig(options);
    if (c.noFirmware) {
        rig.context.firmware = std::nullopt;
    }
    if (c.unplugAfterProgramming) {
        rig.onAppend = [&rig](const std::u16string& text) {
            if (text == kExitProgramMode) {
                rig.bus.UnplugDevice();
            }
        };
    }
    const auto leftover = test::BackupPattern(0x31);
    if (c.leftoverBackup) {
        test::WriteFile(rig.BackupFile(), leftover);
    }
    const auto before = rig.ConfigBlocks();

    EXPECT_EQ(RunUpgrade(rig.context), c.expected);

    test::ExpectGolden(c.golden, rig.Transcript());
    EXPECT_EQ(std::filesystem::exists(rig.BackupFile()), c.backupFileAfter);
    EXPECT_EQ(rig.host.ButtonHistory(), (std::vector<bool>{false, true}));
    EXPECT_EQ(rig.host.FocusAfterRunCount(), 1);
    const bool reachedTheEnd = c.expected != RunEnd::EndedEarly;
    EXPECT_EQ(rig.bus.TextCommands().size(), reachedTheEnd ? 1u : 0u);
    if (c.leftoverBackup && c.version >= 0x0021) {
        // The leftover records went back to blocks 255 down to 249, then got their patches.
        std::map<int, FlashBlock> fromFile;
        for (int record = 0; record < 7; ++record) {
            std::copy_n(leftover.begin() + record * 64, 64, fromFile[255 - record].begin());
        }
        test::ExpectRestoredAndPatched(fromFile, rig.ConfigBlocks());
    } else if (c.version >= 0x0021) {
        test::ExpectRestoredAndPatched(before, rig.ConfigBlocks());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UpgradeRunTest,
    testing::Values(
        // golden, version, leftover, present, wrong key, no firmware, unplug, result, file after
        RunCase{"upgrade_latest_no_backup", 0x0021, false, true, false, false, false, RunEnd::Succeeded, false},
        RunCase{"upgrade_latest_leftover_backup", 0x0021, true, true, false, false, false, RunEnd::Succeeded, false},
        RunCase{"upgrade_first_entry_fails", 0x0015, false, false, false, false, false, RunEnd::EndedEarly, false},
        RunCase{"upgrade_bootloader_entry_fails", 0x0015, false, true, true, false, false, RunEnd::EndedEarly, true},
        RunCase{"upgrade_missing_firmware", 0x0015, false, true, false, true, false, RunEnd::EndedEarly, true},
        RunCase{"upgrade_reentry_fails", 0x0015, false, true, false, false, true, RunEnd::EndedEarly, true}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.golden); });

TEST(UpgradeTest, VersionJustBelowTheLatestIsProgrammed)
{
    RigOptions options;
    options.scenario.version = 0x0020;
    Rig rig(options);
    EXPECT_EQ(RunUpgrade(rig.context), RunEnd::Succeeded);
    EXPECT_EQ(rig.Appended(u"Your device firmware is the latest version.\r\n"), 0);
    EXPECT_EQ(rig.bus.FirmwareVersion(), 0x0021);
}

// The device takes the page but its answer never comes: the image may be complete, yet nothing
// told us so.
TEST(UpgradeTest, UnacknowledgedPageEndsWithUpdateFailed)
{
    RigOptions options;
    sim::Fault fault;
    fault.at.page = 100;
    fault.at.half = 1;
    fault.kind = sim::FaultKind::Swallow;
    options.scenario.faults.push_back(fault);
    Rig rig(options);

    EXPECT_EQ(RunUpgrade(rig.context), RunEnd::Failed);
    EXPECT_EQ(rig.Appended(u">Program page.[155] BTLD OK \r\n"), 1);
    EXPECT_EQ(rig.Appended(kUpdateOk), 0);
    EXPECT_EQ(rig.Appended(kUpdateFailed), 1);
    const auto document = rig.host.Document().Visible();
    const auto failed = std::find_if(document.begin(), document.end(),
                                     [](const AppendOp& op) { return op.entry.text == kUpdateFailed; });
    ASSERT_NE(failed, document.end());
    EXPECT_EQ(failed->entry, BoldRedLarge(kUpdateFailed));
    // Everything else of the run is unchanged: both notices, then the settings.
    EXPECT_EQ(rig.Appended(u"\r\nNOTICE: NO NOT CLICK THE UPGRADE BUTTON AGAIN!\r\n"), 1);
    EXPECT_EQ(rig.bus.TextCommands().size(), 1u);
}

TEST(UpgradeTest, BackupThatCannotGoBackEndsWithUpdateFailed)
{
    RigOptions options;
    sim::Fault fault;
    fault.at.command = 0x20;
    fault.at.block = 253;
    fault.kind = sim::FaultKind::Vanish;
    options.scenario.faults.push_back(fault);
    Rig rig(options);

    EXPECT_EQ(RunUpgrade(rig.context), RunEnd::Failed);
    EXPECT_EQ(rig.Appended(u">Recovery MCU flash block memory is Error\r\n"), 1);
    EXPECT_EQ(rig.Appended(kUpdateFailed), 1);
    EXPECT_EQ(rig.Appended(kUpdateOk), 0);
    EXPECT_TRUE(std::filesystem::exists(rig.BackupFile()));
}

}  // namespace
}  // namespace tarnwick
