#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>

#include "tests/test_platform.h"
#include "tests/update/update_rig.h"
#include "update/phases.h"

namespace tarnwick {
namespace {

using test::Rig;
using test::RigOptions;
namespace fs = std::filesystem;

const char16_t kCreateError[] = u">Create buffer file is Error.\r\n";
const char16_t kSaveError[] = u">Save MCU flash block memory is Error\r\n";
const char16_t kSaveOk[] = u">Save MCU flash block memory is OK\r\n";
const char16_t kReadError[] = u">Read buffer file is Error.\r\n";
const char16_t kRestoreError[] = u">Recovery MCU flash block memory is Error\r\n";
const char16_t kBootloaderHeading[] = u"Enter boot loader mode:\r\n";

// The seven blocks as the file should hold them: 255 first.
std::vector<std::uint8_t> ExpectedFile(const Rig& rig)
{
    std::vector<std::uint8_t> bytes;
    for (int block = 255; block >= 249; --block) {
        const FlashBlock data = rig.bus.Block(block);
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    return bytes;
}

// The run must stop before the device is put into its boot-loader (which erases it).
void ExpectStoppedBeforeErase(Rig& rig, RunEnd end, const char16_t* errorLine)
{
    EXPECT_EQ(end, RunEnd::EndedEarly);
    EXPECT_EQ(rig.Appended(errorLine), 1);
    EXPECT_EQ(rig.Appended(kBootloaderHeading), 0);
    EXPECT_EQ(rig.bus.BootloaderRequests(), 0);
    EXPECT_EQ(rig.bus.Mode(), sim::DeviceMode::Application);
    EXPECT_EQ(rig.bus.FirmwareVersion(), 0x0015);
    EXPECT_FALSE(fs::exists(fs::symlink_status(rig.BackupFile())));
    EXPECT_EQ(rig.host.ButtonHistory(), (std::vector<bool>{false, true}));
}

TEST(SaveConfigurationTest, CreateFailureStopsTheRunBeforeTheBootloader)
{
    Rig rig;
    // A regular file where the folder should be: nothing can be created under it.
    test::WriteFile(rig.dir.Path() / "plain", {1});
    rig.context.backupDir = rig.dir.Path() / "plain";

    const RunEnd end = RunUpgrade(rig.context);

    EXPECT_EQ(end, RunEnd::EndedEarly);
    EXPECT_EQ(rig.AppendedTexts().back(), kCreateError);
    EXPECT_EQ(rig.host.Document().Visible().back().entry, PlainRed(kCreateError));
    EXPECT_EQ(rig.Appended(kBootloaderHeading), 0);
    EXPECT_EQ(rig.bus.BootloaderRequests(), 0);
}

TEST(SaveConfigurationTest, UnansweredBlockReadStopsTheRunAndRemovesTheFile)
{
    RigOptions options;
    sim::Fault fault;
    fault.at.command = 0x21;
    fault.at.block = 252;
    fault.kind = sim::FaultKind::Swallow;
    options.scenario.faults.push_back(fault);
    Rig rig(options);

    ExpectStoppedBeforeErase(rig, RunUpgrade(rig.context), kSaveError);
    EXPECT_EQ(rig.host.Document().Visible().back().entry, PlainRed(kSaveError));
}

// Fails the n-th write, or the sync.
class FailingIo final : public BackupFileIo {
public:
    int failWrite = 0;
    bool failSync = false;
    int writes = 0;
    bool WriteAll(int fd, std::span<const std::uint8_t> bytes) override
    {
        return ++writes != failWrite && BackupFileIo::WriteAll(fd, bytes);
    }
    bool Sync(int fd) override { return !failSync && BackupFileIo::Sync(fd); }
};

TEST(SaveConfigurationTest, FailedFileWriteStopsTheRunAndRemovesTheFile)
{
    Rig rig;
    FailingIo io;
    io.failWrite = 3;
    rig.context.backupIo = &io;
    ExpectStoppedBeforeErase(rig, RunUpgrade(rig.context), kSaveError);
    EXPECT_EQ(io.writes, 3);
}

TEST(SaveConfigurationTest, FailedSyncStopsTheRun)
{
    Rig rig;
    FailingIo io;
    io.failSync = true;
    rig.context.backupIo = &io;
    ExpectStoppedBeforeErase(rig, RunUpgrade(rig.context), kSaveError);
}

// Looks at the file when it is synced: complete, and the device not yet asked for its
// boot-loader.
class CheckingIo final : public BackupFileIo {
public:
    explicit CheckingIo(Rig& rig) : rig_(rig) {}
    bool Sync(int fd) override
    {
        ++syncs;
        fileAtSync = test::ReadFile(rig_.BackupFile());
        bootloaderRequestsAtSync = rig_.bus.BootloaderRequests();
        return BackupFileIo::Sync(fd);
    }
    int syncs = 0;
    std::vector<std::uint8_t> fileAtSync;
    int bootloaderRequestsAtSync = -1;

private:
    Rig& rig_;
};

TEST(SaveConfigurationTest, BackupIsCompleteAndSyncedBeforeTheBootloaderRequest)
{
    Rig rig;
    CheckingIo io(rig);
    rig.context.backupIo = &io;
    const auto expected = ExpectedFile(rig);

    EXPECT_EQ(RunUpgrade(rig.context), RunEnd::Succeeded);
    EXPECT_EQ(io.syncs, 1);
    EXPECT_EQ(io.fileAtSync, expected);
    EXPECT_EQ(io.bootloaderRequestsAtSync, 0);
    EXPECT_EQ(rig.bus.BootloaderRequests(), 1);
}

TEST(SaveConfigurationTest, PlantedLinkIsReplacedNotFollowed)
{
    TARNWICK_SKIP_ON_WINDOWS("symbolic links and POSIX modes (Wine creates no link)");
    for (const bool dangling : {false, true}) {
        Rig rig;
        ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
        const fs::path victim = rig.dir.Path() / "victim";
        if (!dangling) {
            test::WriteFile(victim, {'k', 'e', 'e', 'p'});
        }
        fs::create_symlink(victim, rig.BackupFile());

        ASSERT_TRUE(SaveConfiguration(rig.context));

        EXPECT_FALSE(fs::is_symlink(rig.BackupFile()));
        EXPECT_EQ(test::ReadFile(rig.BackupFile()), ExpectedFile(rig));
        if (dangling) {
            EXPECT_FALSE(fs::exists(victim));
        } else {
            EXPECT_EQ(test::ReadFile(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
        }
        EXPECT_EQ(fs::status(rig.BackupFile()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST(SaveConfigurationTest, OldFileIsReplaced)
{
    Rig rig;
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    test::WriteFile(rig.BackupFile(), std::vector<std::uint8_t>(1000, 0xEE));
    ASSERT_TRUE(SaveConfiguration(rig.context));
    EXPECT_EQ(test::ReadFile(rig.BackupFile()), ExpectedFile(rig));
    EXPECT_EQ(rig.AppendedTexts(),
              (std::vector<std::u16string>{u"Save your device configuration:\r\n",
                                           u">Create buffer file is OK.\r\n", kSaveOk}));
}

TEST(RestoreConfigurationTest, NoFileWritesNothing)
{
    Rig rig;
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    const auto trafficBefore = rig.bus.Traffic().size();
    EXPECT_EQ(RestoreConfiguration(rig.context), RestoreResult::NoBackup);
    EXPECT_EQ(rig.AppendedTexts(),
              (std::vector<std::u16string>{u"Recovery your device configuration:\r\n", kReadError}));
    EXPECT_EQ(rig.bus.Traffic().size(), trafficBefore);
}

enum class Planted { Size, Link, Directory, Fifo };

struct RestoreCase {
    const char* name;
    Planted planted;
    std::size_t size;
};

class RestoreRefusalTest : public testing::TestWithParam<RestoreCase> {};

// Nothing but a regular file of exactly 448 bytes reaches the device; what is there stays.
TEST_P(RestoreRefusalTest, WritesNothingAndDeletesNothing)
{
    const RestoreCase& c = GetParam();
    Rig rig;
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    const auto pattern = test::BackupPattern(0x50);
    switch (c.planted) {
    case Planted::Size:
        test::WriteFile(rig.BackupFile(),
                        std::vector<std::uint8_t>(c.size, 0xA5));
        break;
    case Planted::Link:
        TARNWICK_SKIP_ON_WINDOWS("symbolic links (Wine creates none)");
        test::WriteFile(rig.dir.Path() / "elsewhere", pattern);
        fs::create_symlink(rig.dir.Path() / "elsewhere", rig.BackupFile());
        break;
    case Planted::Directory:
        fs::create_directory(rig.BackupFile());
        break;
    case Planted::Fifo:
        TARNWICK_SKIP_ON_WINDOWS("FIFOs");
#ifndef _WIN32
        ASSERT_EQ(::mkfifo(rig.BackupFile().c_str(), 0600), 0);
#endif
        break;
    }
    const auto before = rig.ConfigBlocks();
    const auto trafficBefore = rig.bus.Traffic().size();

    EXPECT_EQ(RestoreConfiguration(rig.context), RestoreResult::Unusable);

    EXPECT_EQ(rig.AppendedTexts(),
              (std::vector<std::u16string>{u"Recovery your device configuration:\r\n", kReadError}));
    EXPECT_EQ(rig.ConfigBlocks(), before);
    EXPECT_EQ(rig.bus.Traffic().size(), trafficBefore);
    EXPECT_TRUE(fs::exists(fs::symlink_status(rig.BackupFile())));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestoreRefusalTest,
    testing::Values(RestoreCase{"Empty", Planted::Size, 0}, RestoreCase{"OneRecord", Planted::Size, 64},
                    RestoreCase{"OneByteShort", Planted::Size, 447},
                    RestoreCase{"OneByteLong", Planted::Size, 449},
                    RestoreCase{"Twice", Planted::Size, 896},
                    RestoreCase{"Link", Planted::Link, 0},
                    RestoreCase{"Directory", Planted::Directory, 0},
                    RestoreCase{"Fifo", Planted::Fifo, 0}),
    [](const testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

TEST(RestoreConfigurationTest, CompleteFileGoesBackRecordByRecordAndIsDeleted)
{
    Rig rig;
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    const auto pattern = test::BackupPattern(0x11);
    test::WriteFile(rig.BackupFile(), pattern);

    EXPECT_EQ(RestoreConfiguration(rig.context), RestoreResult::Restored);

    for (int record = 0; record < 7; ++record) {
        const FlashBlock block = rig.bus.Block(255 - record);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), pattern.begin() + record * 64))
            << "record " << record;
    }
    EXPECT_FALSE(fs::exists(rig.BackupFile()));
    EXPECT_EQ(rig.AppendedTexts().back(), u">Recovery MCU flash block memory is OK\r\n");
    // The OK line is followed by the scroll alone.
    EXPECT_TRUE(std::holds_alternative<ScrollOp>(rig.host.Document().Operations().back()));
}

TEST(RestoreConfigurationTest, FailedBlockWriteKeepsTheFile)
{
    Rig rig;  // never opened: no write can go through
    const auto pattern = test::BackupPattern(0x22);
    test::WriteFile(rig.BackupFile(), pattern);

    EXPECT_EQ(RestoreConfiguration(rig.context), RestoreResult::WriteFailed);

    EXPECT_EQ(test::ReadFile(rig.BackupFile()), pattern);
    EXPECT_EQ(rig.host.Document().Visible().back().entry, PlainRed(kRestoreError));
    EXPECT_EQ(rig.Appended(u">Read buffer file is OK.\r\n"), 1);
}

}  // namespace
}  // namespace tarnwick
