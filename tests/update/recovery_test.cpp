// The recovery of a device that an interrupted programming left with only its boot-loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/update/update_rig.h"
#include "update/recovery.h"
#include "update/workers.h"

namespace tarnwick {
namespace {

using test::kReadError;
using test::kUpdateFailed;
using test::kUpdateOk;
using test::Rig;
using test::RigOptions;

const char16_t kNoBootloaderDevice[] = u"Error,No boot loader mode device.\r\n";

std::map<int, FlashBlock> BlocksOf(const std::vector<std::uint8_t>& file) {
    std::map<int, FlashBlock> blocks;
    for (int record = 0; record < 7; ++record) {
        std::copy_n(file.begin() + record * 64, 64, blocks[255 - record].begin());
    }
    return blocks;
}

RigOptions LeftInBootloader() {
    RigOptions options;
    options.scenario.mode = sim::DeviceMode::Bootloader;
    options.scenario.imageComplete = false;
    return options;
}

// The whole way: an upgrade loses the device for a while in the middle of programming, so the
// device comes back with half an image and only its boot-loader, and the upgrade ends early with
// the backup kept. The recovery from the same folder brings everything back.
TEST(RecoveryTest, RecoversTheDeviceOfAnInterruptedUpgrade) {
    RigOptions options;
    sim::Fault fault;
    fault.at.page = 160;
    fault.at.half = 0;
    fault.kind = sim::FaultKind::VanishFor;
    fault.durationMs = 3000;
    options.scenario.faults.push_back(fault);
    Rig rig(options);
    const auto before = rig.ConfigBlocks();

    ASSERT_EQ(RunUpgrade(rig.context), RunEnd::EndedEarly);
    ASSERT_EQ(rig.bus.Mode(), sim::DeviceMode::Bootloader);
    ASSERT_FALSE(rig.bus.ImageComplete());
    ASSERT_EQ(test::ReadFile(rig.BackupFile()).size(), 448u);
    EXPECT_EQ(rig.bus.TextCommands().size(), 0u);

    EXPECT_EQ(RunRecovery(rig.context), RunEnd::Succeeded);

    EXPECT_EQ(rig.bus.Mode(), sim::DeviceMode::Application);
    EXPECT_EQ(rig.bus.FirmwareVersion(), 0x0021);
    EXPECT_EQ(rig.Appended(u"Your device firmware version is "), 2);  // the upgrade's, then ours
    EXPECT_EQ(rig.Appended(u"0.0.2.1\r\n"), 1);
    test::ExpectRestoredAndPatched(before, rig.ConfigBlocks());
    EXPECT_FALSE(std::filesystem::exists(rig.BackupFile()));
    EXPECT_EQ(rig.Appended(kUpdateOk), 1);
    EXPECT_EQ(rig.bus.TextCommands().size(), 1u);
    EXPECT_EQ(rig.host.ButtonHistory(), (std::vector<bool>{false, true, false, true}));
}

// A device that starts in its boot-loader with half an image, and the file of the run that
// erased it: the transcript is the recovery's whole narration.
TEST(RecoveryTest, FullRunTranscript) {
    Rig rig(LeftInBootloader());
    const auto saved = test::BackupPattern(0x47);
    test::WriteFile(rig.BackupFile(), saved);

    EXPECT_EQ(RunRecovery(rig.context), RunEnd::Succeeded);

    test::ExpectGolden("recovery_full_run", rig.Transcript());
    EXPECT_EQ(rig.bus.FirmwareVersion(), 0x0021);
    test::ExpectRestoredAndPatched(BlocksOf(saved), rig.ConfigBlocks());
    EXPECT_FALSE(std::filesystem::exists(rig.BackupFile()));
    // One restart request, before anything else goes to the device; no boot-loader request.
    EXPECT_EQ(rig.bus.BootloaderRequests(), 0);
    std::vector<std::uint8_t> commands;
    for (const sim::TrafficRecord& record : rig.bus.Traffic()) {
        if (record.toDevice && record.report[1] == 0xAA && record.report[2] == 0x55) {
            commands.push_back(record.report[3]);
        }
    }
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), 0xFD);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0xFD), 1);
    EXPECT_EQ(rig.host.ButtonHistory(), (std::vector<bool>{false, true}));
    EXPECT_EQ(rig.host.FocusAfterRunCount(), 1);
}

// Ways a recovery does not reach "OK". The backup file stays wherever the configuration did not
// go back, so that a later run can still write it.
struct FailureCase {
    const char* name;
    std::function<void(RigOptions&)> prepare;
    bool backupFile;
    bool firmware;
    RunEnd expected;
    const char16_t* line;  // appended once
    bool anythingSent;
    bool backupFileAfter;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class RecoveryFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(RecoveryFailureTest, TellsItAndKeepsTheBackup) {
    const FailureCase& c = GetParam();
    RigOptions options = LeftInBootloader();
    c.prepare(options);
    Rig rig(options);
    const auto saved = test::BackupPattern(0x5A);
    if (c.backupFile) {
        test::WriteFile(rig.BackupFile(), saved);
    }
    if (!c.firmware) {
        rig.context.firmware = std::nullopt;
    }

    EXPECT_EQ(RunRecovery(rig.context), c.expected);

    EXPECT_EQ(rig.Appended(c.line), 1);
    EXPECT_EQ(rig.Appended(kUpdateOk), 0);
    EXPECT_EQ(!rig.bus.Traffic().empty(), c.anythingSent);
    if (c.backupFileAfter) {
        EXPECT_EQ(test::ReadFile(rig.BackupFile()), saved);
    } else {
        EXPECT_FALSE(std::filesystem::exists(rig.BackupFile()));
    }
    EXPECT_EQ(rig.host.ButtonHistory(), (std::vector<bool>{false, true}));
    EXPECT_EQ(rig.host.FocusAfterRunCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RecoveryFailureTest,
    testing::Values(FailureCase{"NoDevice", [](RigOptions& o) { o.scenario.present = false; }, true,
                                true, RunEnd::EndedEarly, kNoBootloaderDevice, false, true},
                    // A working device is the upgrade's business: refused, and nothing sent to it.
                    FailureCase{"DeviceInApplicationMode",
                                [](RigOptions& o) {
                                    o.scenario.mode = sim::DeviceMode::Application;
                                    o.scenario.imageComplete = true;
                                },
                                true, true, RunEnd::EndedEarly, kNoBootloaderDevice, false, true},
                    // Only the restart request goes out: the device stays in its boot-loader,
                    // and there is nothing to program it with.
                    FailureCase{"NoFirmware", [](RigOptions&) {}, true, false, RunEnd::EndedEarly,
                                u"Error,Can not find firmware.\r\n", true, true},
                    // The device leaves on the restart request and never comes back.
                    FailureCase{"GoneAfterTheRestart",
                                [](RigOptions& o) {
                                    sim::Fault fault;
                                    fault.at.command = 0xFD;
                                    fault.kind = sim::FaultKind::Vanish;
                                    o.scenario.faults.push_back(fault);
                                },
                                true, true, RunEnd::EndedEarly,
                                u"Error,Can not enter application mode.\r\n", true, true},
                    // The page is refused: no complete image, the device stays in its boot-loader.
                    FailureCase{"PageRefused",
                                [](RigOptions& o) {
                                    sim::Fault fault;
                                    fault.at.page = 100;
                                    fault.at.half = 1;
                                    fault.kind = sim::FaultKind::Status;
                                    fault.status = 2;
                                    o.scenario.faults.push_back(fault);
                                },
                                true, true, RunEnd::EndedEarly,
                                u"Error,Can not enter application mode.\r\n", true, true},
                    // Programmed and back in application mode, but the erased configuration has
                    // nothing to come back from: that is not a successful update, and the front
                    // end hears that only the configuration is missing.
                    FailureCase{"NoBackupFile", [](RigOptions&) {}, false, true,
                                RunEnd::NoBackupToRestore, kReadError, true, false},
                    FailureCase{"RestoreWriteLost",
                                [](RigOptions& o) {
                                    sim::Fault fault;
                                    fault.at.command = 0x20;
                                    fault.at.block = 251;
                                    fault.kind = sim::FaultKind::Vanish;
                                    o.scenario.faults.push_back(fault);
                                },
                                true, true, RunEnd::Failed, kUpdateFailed, true, true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A boot-loader with a complete image, waiting only for a restart: it is restarted, never
// programmed, and keeps its configuration exactly (no settings written either); a backup file
// in the folder is left for the upgrade, which knows whose it is.
TEST(RecoveryTest, CompleteImageIsRestartedNotReprogrammed) {
    for (const bool backupFile : {false, true}) {
        SCOPED_TRACE(backupFile ? "with a backup file" : "without a backup file");
        RigOptions options;
        options.scenario.mode = sim::DeviceMode::Bootloader;
        options.scenario.imageComplete = true;
        Rig rig(options);
        const auto before = rig.ConfigBlocks();
        const auto saved = test::BackupPattern(0x5B);
        if (backupFile) {
            test::WriteFile(rig.BackupFile(), saved);
        }

        EXPECT_EQ(RunRecovery(rig.context), RunEnd::Succeeded);

        EXPECT_EQ(rig.bus.Mode(), sim::DeviceMode::Application);
        EXPECT_EQ(rig.ConfigBlocks(), before);
        EXPECT_TRUE(rig.BlockRequests(0x20).empty());
        for (const sim::TrafficRecord& record : rig.bus.Traffic()) {
            if (record.toDevice) {
                EXPECT_NE(record.report[1], 0xFF) << "a script line went out";
            }
        }
        EXPECT_EQ(rig.bus.TextCommands().size(), 0u);
        EXPECT_EQ(rig.Appended(kUpdateOk), 0);
        const std::vector<std::u16string> texts = rig.AppendedTexts();
        ASSERT_GE(texts.size(), 4u);
        // It ends with the version and the type read back.
        EXPECT_EQ(texts[texts.size() - 4], u"Your device firmware version is ");
        EXPECT_EQ(texts[texts.size() - 3], u"0.0.1.5\r\n");
        EXPECT_EQ(texts[texts.size() - 2], u"Your device type is ");
        EXPECT_EQ(texts[texts.size() - 1], u"VelmoraV4 Pro\r\n");
        if (backupFile) {
            EXPECT_EQ(test::ReadFile(rig.BackupFile()), saved);
        } else {
            EXPECT_FALSE(std::filesystem::exists(rig.BackupFile()));
        }
    }
}

TEST(RecoveryTest, RefusalTranscript) {
    RigOptions options;
    options.scenario.present = false;
    Rig rig(options);
    EXPECT_EQ(RunRecovery(rig.context), RunEnd::EndedEarly);
    test::ExpectGolden("recovery_no_bootloader", rig.Transcript());
    EXPECT_TRUE(rig.workerClock.pauses.empty());
}

}  // namespace
}  // namespace tarnwick
