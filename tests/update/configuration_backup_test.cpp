/*
 * Tests saving the seven configuration blocks to "membuff.bin" and putting them back, with a
 * simulated device and the rig's own folder. A test builds a Rig, plants files, device contents or
 * faults, runs SaveConfiguration, RestoreConfiguration or the whole RunUpgrade, then compares
 * block requests, folder names, file bytes and appended lines. Tests that call a phase directly
 * open the application device first; those that go through RunUpgrade do not. Where one file call
 * has to fail or be watched, a BackupStoreDouble is put into the context before the run.
 * ExpectedFile and PutOnDevice turn blocks into the file's layout and back.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <string>

#include "tests/test_platform.h"
#include "tests/update/backup_store_double.h"
#include "tests/update/update_rig.h"
#include "update/phases.h"

namespace tarnwick {
namespace {

using test::BackupStoreDouble;
using test::kReadError;
using test::Rig;
using test::RigOptions;
using Call = BackupStoreDouble::Call;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Whole lines with their line ends, because the tests compare complete lists of appended texts: a
// changed word or a lost line end fails them.
const char16_t kSaveHeading[] = u"Save your device configuration:\r\n";
const char16_t kCreateOk[] = u">Create buffer file is OK.\r\n";
const char16_t kSaveError[] = u">Save MCU flash block memory is Error\r\n";
const char16_t kSaveOk[] = u">Save MCU flash block memory is OK\r\n";
const char16_t kKeepEarlierError[] = u">Keep earlier buffer file is Error.\r\n";
const char16_t kRestoreHeading[] = u"Recovery your device configuration:\r\n";
const char16_t kReadOk[] = u">Read buffer file is OK.\r\n";
const char16_t kRestoreOk[] = u">Recovery MCU flash block memory is OK\r\n";
const char16_t kRestoreError[] = u">Recovery MCU flash block memory is Error\r\n";
const char16_t kDeviceBlocksError[] = u">Read MCU flash block memory is Error\r\n";
const char16_t kKeepDeviceError[] = u">Keep device blocks is Error.\r\n";
const char16_t kBootloaderHeading[] = u"Enter boot loader mode:\r\n";
// The save writes under this name and renames the file to "membuff.bin" once it is whole.
constexpr char kTemporary[] = "membuff.bin.new";

// The seven blocks as the file should hold them: 255 first.
Bytes ExpectedFile(const Rig& rig) {
    Bytes bytes;
    // Block b lands at offset (255 - b) * 64: block 255 at 0, block 252 at 192, block 249 at 384,
    // 448 bytes in all. The blocks are taken as the simulated device holds them now, so a test
    // that changes the device has to call this at the right moment.
    for (int block = 255; block >= 249; --block) {
        const FlashBlock data = rig.bus.Block(block);
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    return bytes;
}

// The way back from ExpectedFile: record 0 becomes block 255 and record 6 block 249. The image
// must hold at least 448 bytes, as the last copy takes bytes 384 to 447.
void PutOnDevice(Rig& rig, const Bytes& image) {
    for (int record = 0; record < 7; ++record) {
        FlashBlock block{};
        std::copy_n(image.begin() + record * 64, 64, block.begin());
        rig.bus.SetBlock(255 - record, block);
    }
}

// Every name in the rig's folder.
std::vector<std::string> FolderNames(const Rig& rig) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(rig.dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order; sorting lets the tests compare with a plain list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SaveConfigurationTest, ReadsBlocks255DownTo249TwiceEach) {
    Rig rig;
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    ASSERT_TRUE(SaveConfiguration(rig.context));
    // Both reads of a block come in a row, before the next block is asked for: 14 requests for 7
    // blocks. One pass over all the blocks followed by a second pass would fail here.
    EXPECT_EQ(rig.BlockRequests(0x21), (std::vector<int>{255, 255, 254, 254, 253, 253, 252, 252,
                                                         251, 251, 250, 250, 249, 249}));
    // 0x20 is the request that writes a block; a save sends none.
    EXPECT_TRUE(rig.BlockRequests(0x20).empty());
    EXPECT_EQ(test::ReadFile(rig.BackupFile()), ExpectedFile(rig));
    if (!test::kOnWindows) {
        // A configuration is nobody else's business.
        EXPECT_EQ(fs::status(rig.BackupFile()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST(SaveConfigurationTest, UnansweredBlockReadStopsTheRunAndRemovesTheFile) {
    RigOptions options;
    sim::Fault fault;
    fault.at.command = 0x21;
    // 252 is the fourth block in reading order, so the save fails with three blocks already read
    // and has to clear up after itself.
    fault.at.block = 252;
    fault.kind = sim::FaultKind::Swallow;
    options.scenario.faults.push_back(fault);
    Rig rig(options);

    EXPECT_EQ(RunUpgrade(rig.context), RunEnd::EndedEarly);
    EXPECT_EQ(rig.host.Document().Visible().back().entry, PlainRed(kSaveError));
    // The next phase's heading, the request count and the version together show that the upgrade
    // did not go on after the failed save.
    EXPECT_EQ(rig.Appended(kBootloaderHeading), 0);
    EXPECT_EQ(rig.bus.BootloaderRequests(), 0);
    EXPECT_EQ(rig.bus.FirmwareVersion(), 0x0015);
    EXPECT_TRUE(FolderNames(rig).empty()) << "neither the file nor its temporary name";
}

// Each file call of a whole upgrade, with what the device and the folder were like just after
// it: the backup is complete under its own name and on the disk before the boot-loader request,
// and the file goes only once the blocks are back.
TEST(SaveConfigurationTest, BackupIsDurableBeforeTheBootloaderRequestAndGoesAfterTheRestore) {
    Rig rig;
    BackupStoreDouble store;
    rig.context.backupStore = &store;
    // Taken before the run, from the same blocks that the save is about to read.
    const Bytes expected = ExpectedFile(rig);
    struct Moment {
        std::string call;
        int bootloaderRequests;
        bool backupComplete;
    };
    std::vector<Moment> moments;
    // Indexed by the value of Call, so the order here has to be that of the enum; a kind added in
    // the middle there would shift the names.
    const char* callNames[] = {"create", "write", "commit", "read", "replace", "remove", "sync"};
    // Runs inside RunUpgrade, straight after the real call, so it sees the file and the request
    // count as they are at that moment. It reads the file with test::ReadFile and not through the
    // store, so that looking adds no records of its own.
    store.after = [&](const BackupStoreDouble::Record& record) {
        moments.push_back(
            {std::string(callNames[static_cast<int>(record.call)]) + " " + record.name,
             rig.bus.BootloaderRequests(), test::ReadFile(rig.BackupFile()) == expected});
    };

    ASSERT_EQ(RunUpgrade(rig.context), RunEnd::Succeeded);

    const std::string folder = rig.dir.Path().filename().string();
    std::vector<std::string> order;
    for (const Moment& moment : moments) {
        order.push_back(moment.call);
    }
    // Seven writes, one for each block. The new file is committed before the rename, and the
    // folder is synced after it, since a rename is a change to the folder.
    const std::vector<std::string> save = {
        "read membuff.bin",      "remove membuff.bin.new", "create membuff.bin.new",
        "write membuff.bin.new", "write membuff.bin.new",  "write membuff.bin.new",
        "write membuff.bin.new", "write membuff.bin.new",  "write membuff.bin.new",
        "write membuff.bin.new", "commit membuff.bin.new", "replace membuff.bin.new",
        "sync " + folder};
    // There is no create or write among these calls: in this run the restore keeps no copy of the
    // device's blocks. The removal of the file is followed by a folder sync, as the rename was.
    const std::vector<std::string> restore = {"remove membuff.bin.new", "read membuff.bin",
                                              "remove membuff.bin", "sync " + folder};
    std::vector<std::string> whole = save;
    whole.insert(whole.end(), restore.begin(), restore.end());
    EXPECT_EQ(order, whole);
    // Stops the test on a different length, because the checks below index moments by the lengths
    // of the expected lists.
    ASSERT_EQ(moments.size(), whole.size());
    for (std::size_t i = 0; i < save.size(); ++i) {
        EXPECT_EQ(moments[i].bootloaderRequests, 0) << moments[i].call;
        // The name holds nothing but the whole backup from the rename on.
        EXPECT_EQ(moments[i].backupComplete, i >= save.size() - 2) << moments[i].call;
    }
    // Index 13 is the first call of the restore, the removal of the temporary name.
    EXPECT_EQ(moments[save.size()].bootloaderRequests, 1) << "the restore comes after";
    EXPECT_TRUE(FolderNames(rig).empty());
}

// Whatever is at "membuff.bin" may be the only copy of another device's configuration. What the
// save cannot read whole (and so can neither compare nor keep aside) it never replaces: it says
// which file and why, and stops before it has asked the device for anything.
enum class Odd { LinkToAFile, DanglingLink, Folder, Fifo, TooLong, NoReadPermission, ReadFails };

struct UnusableCase {
    const char* name;
    Odd odd;
    // The reason as it stands in brackets in the appended line, so it has to match word for word.
    const char* why;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages in
// place of the struct's raw bytes.
void PrintTo(const UnusableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnusableEarlierFileTest : public testing::TestWithParam<UnusableCase> {};

// Plants something at "membuff.bin", runs the save alone and expects it to fail with three lines,
// no block read and the folder's names unchanged. The last checks depend on what was planted.
TEST_P(UnusableEarlierFileTest, IsNeverReplaced) {
    const UnusableCase& c = GetParam();
    Rig rig;
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    // Put into the context for ReadFails alone; the other cases use real objects in the file
    // system and the store the rig came with.
    BackupStoreDouble store;
    const fs::path victim = rig.dir.Path() / "victim";
    const Bytes keep = test::BackupPattern(0x33);
    switch (c.odd) {
    case Odd::LinkToAFile:
    case Odd::DanglingLink:
        TARNWICK_SKIP_ON_WINDOWS("symbolic links (Wine creates none)");
        // For DanglingLink the target is left unwritten, so the link points at nothing.
        if (c.odd == Odd::LinkToAFile) {
            test::WriteFile(victim, keep);
        }
        fs::create_symlink(victim, rig.BackupFile());
        break;
    case Odd::Folder:
        fs::create_directory(rig.BackupFile());
        test::WriteFile(rig.BackupFile() / "inside", keep);
        break;
    case Odd::Fifo:
        TARNWICK_SKIP_ON_WINDOWS("FIFOs");
        ASSERT_TRUE(test::MakeFifo(rig.BackupFile()));
        break;
    case Odd::TooLong:
        // 65537 bytes, one more than the save accepts. EarlierBackupTest has the neighbouring case
        // of exactly 65536, which is read and kept.
        test::WriteFile(rig.BackupFile(), Bytes(64 * 1024 + 1, 0x11));
        break;
    case Odd::NoReadPermission:
        TARNWICK_SKIP_ON_WINDOWS("POSIX modes");
        // Left by an earlier run as another user: root reads it all the same.
        if (test::RunningAsRoot()) {
            GTEST_SKIP() << "root reads a file whatever its mode";
        }
        test::WriteFile(rig.BackupFile(), keep);
        fs::permissions(rig.BackupFile(), fs::perms::none);
        break;
    case Odd::ReadFails:
        test::WriteFile(rig.BackupFile(), keep);
        // The first read of a save is that of "membuff.bin". The file itself is whole and readable
        // here; the failure and its text "read failed" both come from the double.
        store.failAt[Call::Read] = 1;
        rig.context.backupStore = &store;
        break;
    }
    // Looks at the link itself. fs::status would follow it and report the target's type, or "not
    // found" for the dangling one, and a replaced link could go unnoticed.
    const fs::file_status before = fs::symlink_status(rig.BackupFile());
    const std::vector<std::string> names = FolderNames(rig);

    EXPECT_FALSE(SaveConfiguration(rig.context));

    // Built in narrow characters and widened one by one below, which works as long as the text is
    // plain ASCII.
    const std::string line =
        std::string(">Earlier buffer file can not be replaced: membuff.bin (") + c.why +
        "): left as it is.\r\n";
    EXPECT_EQ(rig.AppendedTexts(),
              (std::vector<std::u16string>{kSaveHeading, std::u16string(line.begin(), line.end()),
                                           kSaveError}));
    EXPECT_TRUE(rig.BlockRequests(0x21).empty()) << "the device was read";
    EXPECT_EQ(fs::symlink_status(rig.BackupFile()).type(), before.type());
    // Also catches a target created through the dangling link: "victim" would be a new name in the
    // folder.
    EXPECT_EQ(FolderNames(rig), names);
    // The mode was set to none, so the owner's rights have to come back before the contents can be
    // compared below.
    if (c.odd == Odd::NoReadPermission) {
        fs::permissions(rig.BackupFile(), fs::perms::owner_all, fs::perm_options::add);
    }
    if (fs::exists(victim)) {
        EXPECT_EQ(test::ReadFile(victim), keep) << "written through the link";
    }
    if (c.odd == Odd::NoReadPermission || c.odd == Odd::ReadFails) {
        EXPECT_EQ(test::ReadFile(rig.BackupFile()), keep);
    }
    if (c.odd == Odd::Folder) {
        EXPECT_EQ(test::ReadFile(rig.BackupFile() / "inside"), keep);
    }
}

// Both link cases expect the same reason: the save judges the link itself, whether or not its
// target exists.
INSTANTIATE_TEST_SUITE_P(
    Table, UnusableEarlierFileTest,
    testing::Values(
        UnusableCase{"LinkToAFile", Odd::LinkToAFile, "not a regular file (a symbolic link)"},
        UnusableCase{"DanglingLink", Odd::DanglingLink, "not a regular file (a symbolic link)"},
        UnusableCase{"Folder", Odd::Folder, "not a regular file (a folder)"},
        UnusableCase{"Fifo", Odd::Fifo, "not a regular file"},
        // Far larger than any configuration: not ours to read, nor to replace.
        UnusableCase{"TooLong", Odd::TooLong, "larger than 65536 bytes"},
        UnusableCase{"NoReadPermission", Odd::NoReadPermission, "permission denied"},
        UnusableCase{"ReadFails", Odd::ReadFails, "read failed"}),
    [](const testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

// The whole upgrade: it ends before the boot-loader request, with the device as it was.
TEST(SaveConfigurationTest, UnusableEarlierFileEndsTheUpgradeBeforeTheBootloaderRequest) {
    Rig rig;
    const auto before = rig.ConfigBlocks();
    // One byte over the limit, so the refusal is the one that TooLong tests for the save alone.
    const Bytes odd(64 * 1024 + 1, 0x11);
    test::WriteFile(rig.BackupFile(), odd);

    EXPECT_EQ(RunUpgrade(rig.context), RunEnd::EndedEarly);

    EXPECT_EQ(rig.AppendedTexts().back(), kSaveError);
    EXPECT_EQ(rig.bus.BootloaderRequests(), 0);
    EXPECT_EQ(rig.bus.FirmwareVersion(), 0x0015);
    EXPECT_EQ(rig.ConfigBlocks(), before);
    EXPECT_EQ(test::ReadFile(rig.BackupFile()), odd);
    EXPECT_EQ(FolderNames(rig), std::vector<std::string>{"membuff.bin"});
}

// What a save does with a "membuff.bin" it finds: one that holds these very blocks is simply
// replaced; any other file that could be a configuration is kept under a dated name first.
struct EarlierCase {
    const char* name;
    // A function and not plain bytes, because SameBlocks needs the blocks of a rig, and the rig is
    // built when the test runs.
    std::function<Bytes(const Rig&)> earlier;
    std::vector<std::string> takenNames;  // already in the folder
    const char* keptAs;                   // nullptr: nothing kept
};

void PrintTo(const EarlierCase& c, std::ostream* os) {
    *os << c.name;
}

class EarlierBackupTest : public testing::TestWithParam<EarlierCase> {};

TEST_P(EarlierBackupTest, IsKeptUnlessItHoldsTheseBlocks) {
    const EarlierCase& c = GetParam();
    Rig rig;
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    const Bytes earlier = c.earlier(rig);
    test::WriteFile(rig.BackupFile(), earlier);
    for (const std::string& taken : c.takenNames) {
        // One byte that no case uses as its earlier file, so a taken name that was overwritten
        // shows in the last loop.
        test::WriteFile(rig.dir.Path() / taken, {'t'});
    }

    ASSERT_TRUE(SaveConfiguration(rig.context));

    EXPECT_EQ(test::ReadFile(rig.BackupFile()), ExpectedFile(rig));
    // The order of the lines is part of the check: the line about the kept copy stands between the
    // create line and the final OK, as the earlier file is set aside after the new one has been
    // made and before it loses its name.
    std::vector<std::u16string> lines = {kSaveHeading, kCreateOk};
    std::vector<std::string> names = c.takenNames;
    names.push_back("membuff.bin");
    if (c.keptAs != nullptr) {
        EXPECT_EQ(test::ReadFile(rig.dir.Path() / c.keptAs), earlier);
        const std::string kept = std::string(">Earlier buffer file kept as ") + c.keptAs + "\r\n";
        lines.push_back(std::u16string(kept.begin(), kept.end()));
        names.push_back(c.keptAs);
    }
    lines.push_back(kSaveOk);
    EXPECT_EQ(rig.AppendedTexts(), lines);
    // FolderNames is sorted, so this has to be too: '-' comes before '.', which puts the dated
    // names ahead of "membuff.bin" although they are added after it here.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(FolderNames(rig), names);
    for (const std::string& taken : c.takenNames) {
        EXPECT_EQ(test::ReadFile(rig.dir.Path() / taken), Bytes{'t'}) << taken;
    }
}

// Short and Empty are kept as well, though a restore would refuse files of 300 or 0 bytes. What
// decides is whether the bytes equal the blocks being saved, not whether they make a usable
// backup.
INSTANTIATE_TEST_SUITE_P(
    Table, EarlierBackupTest,
    testing::Values(
        EarlierCase{"SameBlocks", [](const Rig& rig) { return ExpectedFile(rig); }, {}, nullptr},
        EarlierCase{"OtherConfiguration",
                    [](const Rig&) { return test::BackupPattern(7); },
                    {},
                    test::kRigKeptName},
        EarlierCase{"Short", [](const Rig&) { return Bytes(300, 0x5A); }, {}, test::kRigKeptName},
        EarlierCase{"Empty", [](const Rig&) { return Bytes{}; }, {}, test::kRigKeptName},
        // Two kept in the same second: the second gets a number.
        EarlierCase{"DatedNameTaken",
                    [](const Rig&) { return test::BackupPattern(7); },
                    {test::kRigKeptName},
                    "membuff-20250131T120000Z-2.bin"},
        // The largest file the save still reads, compares and keeps.
        EarlierCase{"AtTheLimit",
                    [](const Rig&) { return Bytes(64 * 1024, 0x11); },
                    {},
                    test::kRigKeptName}),
    [](const testing::TestParamInfo<EarlierCase>& info) { return std::string(info.param.name); });

TEST(SaveConfigurationTest, EarlierBackupThatCannotBeKeptStopsTheRunWithTheBackupInPlace) {
    Rig rig;
    BackupStoreDouble store;
    // The first commit is that of "membuff.bin.new". When the second fails the rename has not
    // happened yet, so the earlier backup still has its name.
    store.failAt[Call::Commit] = 2;  // the kept copy's
    rig.context.backupStore = &store;
    const Bytes earlier = test::BackupPattern(7);
    test::WriteFile(rig.BackupFile(), earlier);

    EXPECT_EQ(RunUpgrade(rig.context), RunEnd::EndedEarly);

    EXPECT_EQ(rig.Appended(kKeepEarlierError), 1);
    EXPECT_EQ(rig.AppendedTexts().back(), kSaveError);
    EXPECT_EQ(rig.bus.BootloaderRequests(), 0);
    EXPECT_EQ(test::ReadFile(rig.BackupFile()), earlier);
    // Both the new temporary file and the unfinished kept copy have to be gone.
    EXPECT_EQ(FolderNames(rig), std::vector<std::string>{"membuff.bin"});
}

TEST(RestoreConfigurationTest, NoFileWritesNothing) {
    Rig rig;
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    // Taken after the device was opened, so that the opening does not count. An equal size
    // afterwards means that the restore sent nothing at all, not even a block read.
    const auto trafficBefore = rig.bus.Traffic().size();
    EXPECT_EQ(RestoreConfiguration(rig.context, DeviceBlocks::AsFound), RestoreResult::NoBackup);
    EXPECT_EQ(rig.AppendedTexts(), (std::vector<std::u16string>{kRestoreHeading, kReadError}));
    EXPECT_EQ(rig.bus.Traffic().size(), trafficBefore);
}

// A save cut short leaves its temporary file; the device was never erased after it, so it is
// nobody's only copy: never written to a device, and cleaned away.
TEST(RestoreConfigurationTest, LeftoverTemporaryFileIsRemovedNeverRestored) {
    RigOptions options;
    options.scenario.version = 0x0021;
    Rig rig(options);
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    // The pattern is a complete image, the same kind that other tests restore from "membuff.bin",
    // so its name alone keeps it off the device.
    test::WriteFile(rig.dir.Path() / kTemporary, test::BackupPattern(3));
    const auto before = rig.ConfigBlocks();

    EXPECT_EQ(RestoreConfiguration(rig.context, DeviceBlocks::AsFound), RestoreResult::NoBackup);

    EXPECT_EQ(rig.ConfigBlocks(), before);
    EXPECT_TRUE(rig.BlockRequests(0x20).empty());
    EXPECT_TRUE(FolderNames(rig).empty());
}

enum class Planted { Size, Link, Directory, Fifo };

struct RestoreCase {
    const char* name;
    Planted planted;
    // Used with Planted::Size; the other kinds leave it at 0.
    std::size_t size;
};

class RestoreRefusalTest : public testing::TestWithParam<RestoreCase> {};

// Nothing but a regular file of exactly 448 bytes reaches the device; what is there stays.
TEST_P(RestoreRefusalTest, WritesNothingAndDeletesNothing) {
    const RestoreCase& c = GetParam();
    Rig rig;
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    const auto pattern = test::BackupPattern(0x50);
    switch (c.planted) {
    case Planted::Size:
        test::WriteFile(rig.BackupFile(), Bytes(c.size, 0xA5));
        break;
    case Planted::Link:
        TARNWICK_SKIP_ON_WINDOWS("symbolic links (Wine creates none)");
        // The target is a complete backup that could be restored, so a restore that followed the
        // link would write it. The refusal has to come from the link itself.
        test::WriteFile(rig.dir.Path() / "elsewhere", pattern);
        fs::create_symlink(rig.dir.Path() / "elsewhere", rig.BackupFile());
        break;
    case Planted::Directory:
        fs::create_directory(rig.BackupFile());
        break;
    case Planted::Fifo:
        TARNWICK_SKIP_ON_WINDOWS("FIFOs");
#ifndef _WIN32
        // mkfifo is declared in sys/stat.h, which is included above under the same condition, so
        // the call must not be compiled on Windows.
        ASSERT_EQ(::mkfifo(rig.BackupFile().c_str(), 0600), 0);
#endif
        break;
    }
    const auto before = rig.ConfigBlocks();
    const auto trafficBefore = rig.bus.Traffic().size();

    EXPECT_EQ(RestoreConfiguration(rig.context, DeviceBlocks::AsFound), RestoreResult::Unusable);

    EXPECT_EQ(rig.AppendedTexts(), (std::vector<std::u16string>{kRestoreHeading, kReadError}));
    EXPECT_EQ(rig.ConfigBlocks(), before);
    // The file is refused before the device is asked for its present blocks, so the traffic stays
    // the same even though AsFound was passed.
    EXPECT_EQ(rig.bus.Traffic().size(), trafficBefore);
    // Asks about the name itself. For the link, fs::exists on the path would follow it and answer
    // for the target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(rig.BackupFile())));
}

// The sizes close in on 448: 64 is a single record, 447 and 449 miss by one byte, and 896 is two
// whole files. A check for full records, for a minimum or for a multiple of 448 would let one of
// them through.
INSTANTIATE_TEST_SUITE_P(Table, RestoreRefusalTest,
                         testing::Values(RestoreCase{"Empty", Planted::Size, 0},
                                         RestoreCase{"OneRecord", Planted::Size, 64},
                                         RestoreCase{"OneByteShort", Planted::Size, 447},
                                         RestoreCase{"OneByteLong", Planted::Size, 449},
                                         RestoreCase{"Twice", Planted::Size, 896},
                                         RestoreCase{"Link", Planted::Link, 0},
                                         RestoreCase{"Directory", Planted::Directory, 0},
                                         RestoreCase{"Fifo", Planted::Fifo, 0}),
                         [](const testing::TestParamInfo<RestoreCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RestoreConfigurationTest, CompleteFileGoesBackRecordByRecordAndIsDeleted) {
    Rig rig;
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    const auto pattern = test::BackupPattern(0x11);
    test::WriteFile(rig.BackupFile(), pattern);

    EXPECT_EQ(RestoreConfiguration(rig.context, DeviceBlocks::AsFound), RestoreResult::Restored);

    // One write for each block, in the order of the records in the file; the loop below then
    // compares record 0 with block 255 and so on to record 6 with block 249.
    EXPECT_EQ(rig.BlockRequests(0x20), (std::vector<int>{255, 254, 253, 252, 251, 250, 249}));
    for (int record = 0; record < 7; ++record) {
        const FlashBlock block = rig.bus.Block(255 - record);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), pattern.begin() + record * 64))
            << "record " << record;
    }
    EXPECT_FALSE(fs::exists(rig.BackupFile()));
    EXPECT_EQ(rig.AppendedTexts().back(), kRestoreOk);
    // The OK line is followed by the scroll alone.
    EXPECT_TRUE(std::holds_alternative<ScrollOp>(rig.host.Document().Operations().back()));
}

// What the device holds before the file goes over it: erased blocks and the file's own blocks
// lose nothing; anything else is a configuration, kept under a dated name (in the file's own
// layout, so that it can be put back as "membuff.bin") before a block is written.
struct DeviceCase {
    const char* name;
    // Sets up the blocks before the restore and gets the file's bytes to build on. A function that
    // does nothing leaves the rig's own blocks, which count as a configuration to keep.
    std::function<void(Rig&, const Bytes& file)> prepare;
    bool kept;
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceBlocksTest : public testing::TestWithParam<DeviceCase> {};

FlashBlock Filled(std::uint8_t value) {
    FlashBlock block;
    block.fill(value);
    return block;
}

TEST_P(DeviceBlocksTest, AreKeptBeforeTheFileGoesOverThemUnlessNothingIsLost) {
    const DeviceCase& c = GetParam();
    Rig rig;
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    const Bytes file = test::BackupPattern(0x21);
    test::WriteFile(rig.BackupFile(), file);
    c.prepare(rig, file);
    // Has to stand between prepare and the restore: earlier it would miss the prepared blocks,
    // later it would equal the file just written.
    const Bytes device = ExpectedFile(rig);

    EXPECT_EQ(RestoreConfiguration(rig.context, DeviceBlocks::AsFound), RestoreResult::Restored);

    EXPECT_EQ(ExpectedFile(rig), file);
    std::vector<std::u16string> lines = {kRestoreHeading, kReadOk};
    // A full restore deletes "membuff.bin", so the folder ends up with the kept copy alone or with
    // nothing.
    if (c.kept) {
        EXPECT_EQ(test::ReadFile(rig.dir.Path() / test::kRigKeptName), device);
        lines.push_back(u">Device blocks kept as membuff-20250131T120000Z.bin\r\n");
        EXPECT_EQ(FolderNames(rig), std::vector<std::string>{test::kRigKeptName});
    } else {
        EXPECT_TRUE(FolderNames(rig).empty());
    }
    lines.push_back(kRestoreOk);
    EXPECT_EQ(rig.AppendedTexts(), lines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceBlocksTest,
    testing::Values(DeviceCase{"Erased",
                               [](Rig& rig, const Bytes&) { PutOnDevice(rig, Bytes(448, 0xFF)); },
                               false},
                    DeviceCase{"SameAsTheFile",
                               [](Rig& rig, const Bytes& file) { PutOnDevice(rig, file); }, false},
                    // A restore cut short earlier: some blocks back, the rest still erased.
                    DeviceCase{"PartlyWrittenBack",
                               [](Rig& rig, const Bytes& file) {
                                   Bytes partly = file;
                                   // Records 0 to 2, blocks 255 to 253, stay as in the file; from
                                   // offset 192 on, blocks 252 to 249 read as erased. Taken as a
                                   // whole the device matches neither the file nor an erased one,
                                   // so the comparison has to be made block by block for nothing
                                   // to be kept.
                                   std::fill(partly.begin() + 3 * 64, partly.end(), 0xFF);
                                   PutOnDevice(rig, partly);
                               },
                               false},
                    DeviceCase{"ItsOwnConfiguration", [](Rig&, const Bytes&) {}, true},
                    DeviceCase{"OneBlockDiffers",
                               [](Rig& rig, const Bytes& file) {
                                   PutOnDevice(rig, file);
                                   // Block 250 is record 5, at offset 320. The other six blocks
                                   // match the file, yet this one is enough for all seven to be
                                   // kept. Zeros are not the erased state, which is 0xFF.
                                   rig.bus.SetBlock(250, Filled(0x00));
                               },
                               true},
                    DeviceCase{"OneByteNotErased",
                               [](Rig& rig, const Bytes&) {
                                   PutOnDevice(rig, Bytes(448, 0xFF));
                                   FlashBlock block = Filled(0xFF);
                                   // The last byte of the last block, offset 447 in the file's
                                   // layout, with a single bit cleared. A check for erased blocks
                                   // that stopped early would miss it and lose the byte.
                                   block[63] = 0xFE;
                                   rig.bus.SetBlock(249, block);
                               },
                               true}),
    [](const testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

// Ways the restore writes no block at all: the file stays, and so does the device.
struct UnwrittenCase {
    const char* name;
    std::function<void(RigOptions&)> prepare;
    // Handed to the double as it is; empty where the device causes the failure.
    std::map<Call, int> failAt;
    // What is appended after the heading and the read line. The final one has to be the error,
    // which the test also looks for in red.
    std::vector<std::u16string> lines;
};

void PrintTo(const UnwrittenCase& c, std::ostream* os) {
    *os << c.name;
}

class UnwrittenRestoreTest : public testing::TestWithParam<UnwrittenCase> {};

TEST_P(UnwrittenRestoreTest, LeavesDeviceAndFileAsTheyWere) {
    const UnwrittenCase& c = GetParam();
    RigOptions options;
    c.prepare(options);
    Rig rig(options);
    (void)rig.usb.OpenApplicationDevice();
    BackupStoreDouble store;
    store.failAt = c.failAt;
    rig.context.backupStore = &store;
    const Bytes file = test::BackupPattern(0x22);
    // Written past the store, so it uses up none of the calls counted for failAt.
    test::WriteFile(rig.BackupFile(), file);
    const auto before = rig.ConfigBlocks();

    EXPECT_EQ(RestoreConfiguration(rig.context, DeviceBlocks::AsFound), RestoreResult::WriteFailed);

    EXPECT_TRUE(rig.BlockRequests(0x20).empty());
    EXPECT_EQ(rig.ConfigBlocks(), before);
    EXPECT_EQ(test::ReadFile(rig.BackupFile()), file);
    // For KeptNameNotOnTheDisk this means that a finished copy is taken away again: there the
    // folder sync fails, not the commit.
    EXPECT_EQ(FolderNames(rig), std::vector<std::string>{"membuff.bin"});
    std::vector<std::u16string> lines = {kRestoreHeading, kReadOk};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(rig.AppendedTexts(), lines);
    EXPECT_EQ(rig.host.Document().Visible().back().entry, PlainRed(kRestoreError));
}

// The two store failures hit the copy of the device's blocks. A restore makes no other new file,
// so its commit is number 1 here, where in a save the kept copy's is number 2; the first folder
// sync belongs to that copy as well. Either failure has to end the restore before a block is
// written.
INSTANTIATE_TEST_SUITE_P(
    Table, UnwrittenRestoreTest,
    testing::Values(UnwrittenCase{"DeviceBlockUnanswered",
                                  [](RigOptions& o) {
                                      sim::Fault fault;
                                      fault.at.command = 0x21;
                                      fault.at.block = 253;
                                      fault.kind = sim::FaultKind::Swallow;
                                      o.scenario.faults.push_back(fault);
                                  },
                                  {},
                                  {kDeviceBlocksError, kRestoreError}},
                    UnwrittenCase{"DeviceBlockGarbled",
                                  [](RigOptions& o) {
                                      sim::Fault fault;
                                      fault.at.command = 0x21;
                                      fault.at.block = 249;
                                      // Aims at a repeat read of the block, so a restore that
                                      // trusted one good answer and ignored the next would fail
                                      // this case.
                                      fault.at.occurrence = 2;
                                      fault.kind = sim::FaultKind::Garbage;
                                      o.scenario.faults.push_back(fault);
                                  },
                                  {},
                                  {kDeviceBlocksError, kRestoreError}},
                    UnwrittenCase{"NoDevice",
                                  [](RigOptions& o) { o.scenario.present = false; },
                                  {},
                                  {kDeviceBlocksError, kRestoreError}},
                    UnwrittenCase{"DeviceBlocksNotKept",
                                  [](RigOptions&) {},
                                  {{Call::Commit, 1}},
                                  {kKeepDeviceError, kRestoreError}},
                    UnwrittenCase{"KeptNameNotOnTheDisk",
                                  [](RigOptions&) {},
                                  {{Call::SyncFolder, 1}},
                                  {kKeepDeviceError, kRestoreError}}),
    [](const testing::TestParamInfo<UnwrittenCase>& info) { return std::string(info.param.name); });

TEST(RestoreConfigurationTest, BlockThatDoesNotReadBackKeepsTheFile) {
    RigOptions options;
    sim::Fault fault;
    fault.at.command = 0x20;
    // Blocks go back from 255 down, so four have already been written when 251 fails. The device
    // then holds a mixture, and the file has to stay for another attempt.
    fault.at.block = 251;
    fault.kind = sim::FaultKind::Vanish;
    options.scenario.faults.push_back(fault);
    Rig rig(options);
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    const auto pattern = test::BackupPattern(0x22);
    test::WriteFile(rig.BackupFile(), pattern);

    EXPECT_EQ(RestoreConfiguration(rig.context, DeviceBlocks::AsFound), RestoreResult::WriteFailed);

    EXPECT_EQ(test::ReadFile(rig.BackupFile()), pattern);
    EXPECT_EQ(rig.host.Document().Visible().back().entry, PlainRed(kRestoreError));
    // The file itself was read without trouble; the failure belongs to the device alone.
    EXPECT_EQ(rig.Appended(kReadOk), 1);
}

}  // namespace
}  // namespace tarnwick
