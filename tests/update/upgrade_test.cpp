/*
 * Runs the upgrade worker, RunUpgrade, against a simulated device and checks both the result it
 * returns and what it leaves behind: log text, flash blocks, firmware version, backup file and
 * button states. The device's version and its faults go into RigOptions before the Rig is built;
 * the backup file, the firmware and the append hook are set on the rig between building it and
 * running. Configuration is compared with a snapshot taken before the run, because a run can
 * rewrite those blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/update/update_rig.h"
#include "update/workers.h"

namespace tarnwick {
namespace {

using std::chrono::milliseconds;
using test::kUpdateFailed;
using test::kUpdateOk;
using test::Rig;
using test::RigOptions;

// The unplug hook compares each appended text with this one in full, CR LF included. If the
// worker's wording changed, the hook would never fire and the device would stay plugged in.
const char16_t kExitProgramMode[] = u">Exit boot loader program mode.\r\n";

TEST(UpgradeTest, FullRunProgramsRestoresAndPatches) {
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

TEST(UpgradeTest, FullRunLastsItsPausesPlusTheReportTime) {
    Rig rig;
    const milliseconds start = rig.clock.Now();
    ASSERT_EQ(RunUpgrade(rig.context), RunEnd::Succeeded);
    const milliseconds elapsed = rig.clock.Now() - start;

    milliseconds paused{0};
    for (milliseconds pause : rig.workerClock.pauses) {
        EXPECT_TRUE(pause == milliseconds(1000) || pause == milliseconds(100)) << pause.count();
        paused += pause;
    }
    EXPECT_EQ(
        std::count(rig.workerClock.pauses.begin(), rig.workerClock.pauses.end(), milliseconds(100)),
        1);
    // Each report costs usb_ms (1 ms) of device time; the rest of the run is the worker's pauses.
    const auto reports = static_cast<long>(rig.bus.Traffic().size());
    // With pauses adding up to, say, 20000 ms and 900 reports, the run must take from 20000 to
    // 20950 ms: 1 ms for each report plus 50 ms of slack. Time spent elsewhere, such as an
    // unrecorded wait, breaks the upper bound.
    EXPECT_GE(elapsed, paused);
    EXPECT_LE(elapsed.count(), paused.count() + reports + 50) << "reports " << reports;
}

// One row of the table. The golden name doubles as the test's name, so it must be unique and hold
// only letters, digits and underscores.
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

TEST_P(UpgradeRunTest, WritesItsTranscript) {
    const RunCase& c = GetParam();
    RigOptions options;
    options.scenario.version = c.version;
    options.scenario.present = c.present;
    if (c.wrongUnlockKey) {
        options.hostSettings.unlockText = std::string(25, 'X');
    }
    Rig rig(options);
    // The row that uses this still expects a backup file afterwards, so the lack of firmware ends
    // the run only after the configuration has been saved.
    if (c.noFirmware) {
        rig.context.firmware = std::nullopt;
    }
    if (c.unplugAfterProgramming) {
        // Ties the unplugging to the worker's progress instead of to a time: programming is over
        // when this line is logged, and the next entry finds no device. The hook refers to the rig
        // and must not outlive it.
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
        // Record 0, bytes 0 to 63, belongs to block 255; record 1, bytes 64 to 127, to block 254;
        // record 6, bytes 384 to 447, to block 249. Indexing the map creates the block that the
        // copy fills.
        for (int record = 0; record < 7; ++record) {
            std::copy_n(leftover.begin() + record * 64, 64, fromFile[255 - record].begin());
        }
        test::ExpectRestoredAndPatched(fromFile, rig.ConfigBlocks());
    } else if (c.version >= 0x0021) {
        test::ExpectRestoredAndPatched(before, rig.ConfigBlocks());
    }
}

// The last column follows from how far a run gets. With no device nothing was saved, so no file
// exists; the three rows after that stop between the save and the restore, so the file has to
// stay. A leftover file at version 0x0021 is removed once it has been restored.
INSTANTIATE_TEST_SUITE_P(
    Runs, UpgradeRunTest,
    testing::Values(
        // golden, version, leftover, present, wrong key, no firmware, unplug, result, file after
        RunCase{"upgrade_latest_no_backup", 0x0021, false, true, false, false, false,
                RunEnd::Succeeded, false},
        RunCase{"upgrade_latest_leftover_backup", 0x0021, true, true, false, false, false,
                RunEnd::Succeeded, false},
        RunCase{"upgrade_first_entry_fails", 0x0015, false, false, false, false, false,
                RunEnd::EndedEarly, false},
        RunCase{"upgrade_bootloader_entry_fails", 0x0015, false, true, true, false, false,
                RunEnd::EndedEarly, true},
        RunCase{"upgrade_missing_firmware", 0x0015, false, true, false, true, false,
                RunEnd::EndedEarly, true},
        RunCase{"upgrade_reentry_fails", 0x0015, false, true, false, false, true,
                RunEnd::EndedEarly, true}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.golden); });

// 0x0020 is one below 0x0021, the newest version here, so it pins the edge of the comparison: the
// worker must not report the latest version and must program the device.
TEST(UpgradeTest, VersionJustBelowTheLatestIsProgrammed) {
    RigOptions options;
    options.scenario.version = 0x0020;
    Rig rig(options);
    EXPECT_EQ(RunUpgrade(rig.context), RunEnd::Succeeded);
    EXPECT_EQ(rig.Appended(u"Your device firmware is the latest version.\r\n"), 0);
    EXPECT_EQ(rig.bus.FirmwareVersion(), 0x0021);
}

// The device takes the page but its answer never comes: the image may be complete, yet nothing
// told us so.
TEST(UpgradeTest, UnacknowledgedPageEndsWithUpdateFailed) {
    RigOptions options;
    sim::Fault fault;
    fault.at.page = 100;
    fault.at.half = 1;
    fault.kind = sim::FaultKind::Swallow;
    options.scenario.faults.push_back(fault);
    Rig rig(options);

    EXPECT_EQ(RunUpgrade(rig.context), RunEnd::Failed);
    // The lost answer does not cut programming short: the line for page 155 is still logged, and
    // the missing acknowledgement shows in the final verdict.
    EXPECT_EQ(rig.Appended(u">Program page.[155] BTLD OK \r\n"), 1);
    EXPECT_EQ(rig.Appended(kUpdateOk), 0);
    EXPECT_EQ(rig.Appended(kUpdateFailed), 1);
    const auto document = rig.host.Document().Visible();
    const auto failed = std::find_if(document.begin(), document.end(), [](const AppendOp& op) {
        return op.entry.text == kUpdateFailed;
    });
    ASSERT_NE(failed, document.end());
    EXPECT_EQ(failed->entry, BoldRedLarge(kUpdateFailed));
    // Everything else of the run is unchanged: both notices, then the settings.
    EXPECT_EQ(rig.Appended(u"\r\nNOTICE: NO NOT CLICK THE UPGRADE BUTTON AGAIN!\r\n"), 1);
    EXPECT_EQ(rig.bus.TextCommands().size(), 1u);
}

TEST(UpgradeTest, BackupThatCannotGoBackEndsWithUpdateFailed) {
    RigOptions options;
    sim::Fault fault;
    // Command 0x20 writes a block, so the device disappears when the restore reaches block 253.
    // Blocks not yet written then exist only in the backup file, which is why it must still be
    // there at the end.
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

// Describes one failing request. The occurrence counts matching requests from 1, so FaultAt(0xFF,
// {}, 2, kind) spares the first version request and hits the second. An empty block leaves the
// block out of the match, and the duration is given only for late answers.
sim::Fault FaultAt(std::uint8_t command, std::optional<int> block, int occurrence,
                   sim::FaultKind kind, int durationMs = 0) {
    sim::Fault fault;
    fault.at.command = command;
    fault.at.block = block;
    fault.at.occurrence = occurrence;
    fault.kind = kind;
    fault.durationMs = durationMs;
    return fault;
}

// A device that an interrupted run programmed, with that run's backup: the backup is the only
// copy of the configuration.
RigOptions ProgrammedWithLeftover() {
    RigOptions options;
    options.scenario.version = 0x0021;
    FlashBlock erased;
    erased.fill(0xFF);
    // Blocks 249 to 255 are the seven that a backup holds; filled with 0xFF they look erased, so
    // the configuration cannot be recovered from the device itself.
    for (int number = 249; number <= 255; ++number) {
        options.scenario.blocks[number] = erased;
    }
    return options;
}

// The version answer decides between saving (which replaces "membuff.bin" and erases the
// device) and writing "membuff.bin" over the device. An answer that is not fresh, or not the
// same twice, decides nothing: the run stops before anything is saved, written or erased.
struct UnconfirmedCase {
    const char* name;
    sim::Fault fault;
    std::uint16_t version;
};

void PrintTo(const UnconfirmedCase& c, std::ostream* os) {
    *os << c.name;
}

class UnconfirmedVersionTest : public testing::TestWithParam<UnconfirmedCase> {};

TEST_P(UnconfirmedVersionTest, StopsBeforeAnythingIsSavedOrWritten) {
    const UnconfirmedCase& c = GetParam();
    RigOptions options = ProgrammedWithLeftover();
    options.scenario.version = c.version;
    options.scenario.faults.push_back(c.fault);
    Rig rig(options);
    const auto leftover = test::BackupPattern(0x44);
    test::WriteFile(rig.BackupFile(), leftover);
    const auto before = rig.ConfigBlocks();

    EXPECT_EQ(RunUpgrade(rig.context), RunEnd::Failed);

    const auto document = rig.host.Document().Visible();
    // Keeps the index below from wrapping around on a short document. The error has to come
    // directly before the verdict, which is the last entry.
    ASSERT_GE(document.size(), 3u);
    EXPECT_EQ(document[document.size() - 2].entry,
              BoldRedLarge(u"Error,Can not read the firmware version.\r\n"));
    EXPECT_EQ(document.back().entry, BoldRedLarge(kUpdateFailed));
    EXPECT_EQ(rig.Appended(u"Save your device configuration:\r\n"), 0);
    EXPECT_EQ(rig.Appended(u"Recovery your device configuration:\r\n"), 0);
    EXPECT_EQ(rig.Appended(kUpdateOk), 0);
    EXPECT_EQ(test::ReadFile(rig.BackupFile()), leftover);
    EXPECT_EQ(rig.ConfigBlocks(), before);
    // Equal blocks alone would not prove that nothing was written, since a write of identical
    // bytes leaves no trace in them. The requests themselves rule that out, and a switch to the
    // boot loader as well.
    EXPECT_TRUE(rig.BlockRequests(0x20).empty());
    EXPECT_EQ(rig.bus.BootloaderRequests(), 0);
    EXPECT_TRUE(rig.bus.TextCommands().empty());
    EXPECT_EQ(rig.host.ButtonHistory(), (std::vector<bool>{false, true}));
}

// The occurrence picks the answer that is spoilt: 1 is the first reading of the version, 2 the
// repeat that has to agree with it. The late answer comes after 12000 ms and must not be taken for
// a fresh one.
INSTANTIATE_TEST_SUITE_P(
    Table, UnconfirmedVersionTest,
    testing::Values(
        UnconfirmedCase{"Swallowed", FaultAt(0xFF, {}, 1, sim::FaultKind::Swallow), 0x0021},
        UnconfirmedCase{"TooLate", FaultAt(0xFF, {}, 1, sim::FaultKind::Late, 12000), 0x0021},
        UnconfirmedCase{"DeviceGone", FaultAt(0xFF, {}, 1, sim::FaultKind::Vanish), 0x0021},
        UnconfirmedCase{"Garbled", FaultAt(0xFF, {}, 1, sim::FaultKind::Garbage), 0x0021},
        // The first answer is right, the second is not: still not confirmed.
        UnconfirmedCase{"ConfirmationGarbled", FaultAt(0xFF, {}, 2, sim::FaultKind::Garbage),
                        0x0021},
        UnconfirmedCase{"ConfirmationSwallowed", FaultAt(0xFF, {}, 2, sim::FaultKind::Swallow),
                        0x0021},
        // A device that needs the upgrade, and a random answer that might read as the latest.
        UnconfirmedCase{"GarbledOnAnOldDevice", FaultAt(0xFF, {}, 1, sim::FaultKind::Garbage),
                        0x0015}),
    [](const testing::TestParamInfo<UnconfirmedCase>& info) {
        return std::string(info.param.name);
    });

// The leftover backup of a device at the latest version that cannot all go back: no "OK".
TEST(UpgradeTest, LeftoverThatCannotGoBackAtTheLatestVersionEndsWithUpdateFailed) {
    for (const sim::FaultKind kind : {sim::FaultKind::Swallow, sim::FaultKind::Vanish}) {
        RigOptions options = ProgrammedWithLeftover();
        for (int i = 0; i < 10; ++i) {
            // Occurrences count from 1, hence i + 1. Ten faults cover the first ten writes of
            // block 252, so repeated attempts meet the same failure instead of putting the block
            // back.
            options.scenario.faults.push_back(FaultAt(0x20, 252, i + 1, kind));
        }
        Rig rig(options);
        const auto leftover = test::BackupPattern(0x45);
        test::WriteFile(rig.BackupFile(), leftover);

        EXPECT_EQ(RunUpgrade(rig.context), RunEnd::Failed);
        EXPECT_EQ(rig.Appended(u">Recovery MCU flash block memory is Error\r\n"), 1);
        EXPECT_EQ(rig.Appended(kUpdateFailed), 1);
        EXPECT_EQ(rig.Appended(kUpdateOk), 0);
        EXPECT_EQ(test::ReadFile(rig.BackupFile()), leftover);
    }
}

// Post-upgrade settings that do not reach the device are told after the notices, by name, and
// the run does not count as a clean success.
struct SettingsCase {
    const char* name;
    std::vector<sim::Fault> faults;
    const char16_t* line;
    std::size_t textCommands;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsNotAppliedTest : public testing::TestWithParam<SettingsCase> {};

// Reads of block 254 in a full run: the type, the backup's two, the read-back, the type again,
// then the patch's two (6 and 7). Of block 255: the backup's two, the read-back, the patch's two
// (4 and 5).
TEST_P(SettingsNotAppliedTest, AreToldAfterTheNotices) {
    const SettingsCase& c = GetParam();
    RigOptions options;
    options.scenario.faults = c.faults;
    Rig rig(options);

    EXPECT_EQ(RunUpgrade(rig.context), RunEnd::SettingsNotApplied);

    const auto texts = rig.AppendedTexts();
    ASSERT_GE(texts.size(), 4u);
    // With 40 texts, the verdict is at index 36, the second notice at 38 and the error last at 39.
    // The upgrade itself worked, so the verdict stays OK and the returned result carries the
    // difference.
    EXPECT_EQ(texts[texts.size() - 4], kUpdateOk);
    EXPECT_EQ(texts[texts.size() - 2], u"\r\nNOTICE: NO NOT CLICK THE UPGRADE BUTTON AGAIN!\r\n");
    EXPECT_EQ(rig.host.Document().Visible().back().entry, BoldRedLarge(c.line));
    EXPECT_EQ(rig.bus.TextCommands().size(), c.textCommands);
}

// Fault 7 on block 254 spoils the second of the patch's two reads, so they disagree and that block
// is reported, yet the text command is still sent. When the device vanishes at read 6, everything
// after it fails too, which gives three names and no text command.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsNotAppliedTest,
    testing::Values(
        SettingsCase{"TypeBlockReadsDisagree",
                     {FaultAt(0x21, 254, 7, sim::FaultKind::Garbage)},
                     u"Error,Device settings not applied: block 254.\r\n",
                     1},
        SettingsCase{"ConfigBlockReadsDisagree",
                     {FaultAt(0x21, 255, 5, sim::FaultKind::Garbage)},
                     u"Error,Device settings not applied: block 255.\r\n",
                     1},
        SettingsCase{"BothReadsDisagree",
                     {FaultAt(0x21, 254, 6, sim::FaultKind::Status),
                      FaultAt(0x21, 255, 4, sim::FaultKind::Garbage)},
                     u"Error,Device settings not applied: block 254, block 255.\r\n",
                     1},
        SettingsCase{"DeviceGone",
                     {FaultAt(0x21, 254, 6, sim::FaultKind::Vanish)},
                     u"Error,Device settings not applied: block 254, block 255, text command.\r\n",
                     0}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick
