// The backup file's faults: every file call of the save failing, a folder that cannot take the
// file, a link planted at a name, a file size limit, a power cut at any moment; leftover, short
// and foreign backups; two devices updated from one folder. Same invariants as the device faults.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "tests/campaign/campaign_rig.h"
#include "tests/test_platform.h"
#include "tests/update/backup_store_double.h"

namespace tarnwick::campaign {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Call = test::BackupStoreDouble::Call;

const std::u16string kCreateError = u">Create buffer file is Error.\r\n";
const std::u16string kSaveError = u">Save MCU flash block memory is Error\r\n";
const std::u16string kReadError = u">Read buffer file is Error.\r\n";
const std::u16string kBootloaderHeading = u"Enter boot loader mode:\r\n";
constexpr char kTemporary[] = "membuff.bin.new";

bool Shows(const RunRecord& run, const std::u16string& line) {
    return std::find(run.texts.begin(), run.texts.end(), line) != run.texts.end();
}

// A device left untouched by a run that ended before the erase.
void ExpectUntouched(const test::Rig& rig, const Blocks& originals) {
    EXPECT_EQ(rig.bus.FirmwareVersion(), 0x0015);
    EXPECT_EQ(rig.bus.Mode(), sim::DeviceMode::Application);
    EXPECT_EQ(rig.bus.BootloaderRequests(), 0);
    EXPECT_EQ(ConfigOf(rig.bus), originals);
}

// The file's regular files by name.
std::map<std::string, Bytes> Snapshot(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            files[entry.path().filename().string()] = test::ReadFile(entry.path());
        }
    }
    return files;
}

// Each way the save can fail, through the one store double: the run stops before the device is
// erased, says which step failed, leaves no file that could pass for a backup, and a second
// run (the store working again) does the whole upgrade.
struct SaveFault {
    const char* name;
    std::function<void(test::Rig&, test::BackupStoreDouble&)> prepare;
    std::u16string line;
    bool backupAfter;  // "membuff.bin" complete (the rename went through, the folder's sync not)
};

void PrintTo(const SaveFault& c, std::ostream* os) {
    *os << c.name;
}

class SaveFaultCampaign : public ::testing::TestWithParam<SaveFault> {};

TEST_P(SaveFaultCampaign, StopsBeforeTheEraseAndASecondRunRecovers) {
    const SaveFault& c = GetParam();
    if (std::string(c.name).find("link") != std::string::npos) {
        TARNWICK_SKIP_ON_WINDOWS("symbolic links (Wine creates none)");
    }
    sim::Scenario scenario;
    test::Rig rig({scenario});
    const Blocks originals = ConfigOf(rig.bus);
    test::BackupStoreDouble store;
    rig.context.backupStore = &store;
    const fs::path victim = rig.dir.Path() / "precious.txt";
    test::WriteFile(victim, {'k', 'e', 'e', 'p'});
    const fs::path folder = rig.context.backupDir;
    c.prepare(rig, store);

    const RunRecord run = RunUpgradeOnce(rig);

    ExpectRunInvariants(rig, originals, run);
    EXPECT_EQ(run.end, RunEnd::EndedEarly);
    EXPECT_EQ(run.texts.back(), c.line);
    EXPECT_EQ(rig.Appended(kBootloaderHeading), 0);
    ExpectUntouched(rig, originals);
    EXPECT_EQ(test::ReadFile(victim), (Bytes{'k', 'e', 'e', 'p'})) << "written through a link";
    std::error_code error;
    EXPECT_FALSE(
        fs::is_regular_file(fs::symlink_status(rig.context.backupDir / kTemporary, error)));
    if (c.backupAfter) {
        EXPECT_TRUE(BackupHolds(rig.context.backupDir / "membuff.bin", originals));
    } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(rig.context.backupDir / "membuff.bin", error)));
    }
    EXPECT_EQ(rig.host.ButtonHistory(), (std::vector<bool>{false, true}));

    rig.context.backupStore = nullptr;
    rig.context.backupDir = folder;
    ExpectSecondRunRecovers(rig, scenario, originals);
}

SaveFault FailingCall(const char* name, Call call, int nth, const std::u16string& line,
                      bool backupAfter = false) {
    return {name,
            [call, nth](test::Rig&, test::BackupStoreDouble& store) { store.failAt[call] = nth; },
            line, backupAfter};
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveFaultCampaign,
    ::testing::Values(
        // Root ignores permission bits, so the folder is made unusable another way: its path
        // goes through a regular file.
        SaveFault{"folder_that_cannot_hold_the_file",
                  [](test::Rig& rig, test::BackupStoreDouble&) {
                      test::WriteFile(rig.dir.Path() / "plain", {1, 2, 3});
                      rig.context.backupDir = rig.dir.Path() / "plain" / "folder";
                  },
                  kCreateError, false},
        FailingCall("create", Call::Create, 1, kCreateError),
        // Planted between the removal of the old name and the create: never followed.
        SaveFault{"link_planted_at_the_temporary_name",
                  [](test::Rig& rig, test::BackupStoreDouble& store) {
                      store.plantLinkAt = kTemporary;
                      store.linkTarget = rig.dir.Path() / "precious.txt";
                  },
                  kCreateError, false},
        FailingCall("write_first_record", Call::Write, 1, kSaveError),
        FailingCall("write_fourth_record", Call::Write, 4, kSaveError),
        FailingCall("write_last_record", Call::Write, 7, kSaveError),
        FailingCall("sync_of_the_file", Call::Commit, 1, kSaveError),
        FailingCall("rename_over_the_name", Call::Replace, 1, kSaveError),
        FailingCall("sync_of_the_folder", Call::SyncFolder, 1, kSaveError, true)),
    [](const auto& info) { return std::string(info.param.name); });

// A real file size limit, in a child process so that the limit binds nobody else. The child
// reports by its exit status which check failed (0: all held).
TEST(FileFaultCampaign, FileSizeLimitDuringSave) {
    TARNWICK_SKIP_ON_WINDOWS("a file size limit (RLIMIT_FSIZE) and fork");
#ifndef _WIN32
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        sim::Scenario scenario;
        test::Rig rig({scenario});
        const Blocks originals = ConfigOf(rig.bus);
        const rlimit limit{100, 100};  // one record and a half
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(10);
        }
        const RunRecord run = RunUpgradeOnce(rig);
        int status = 0;
        if (run.end != RunEnd::EndedEarly || !Shows(run, kSaveError)) {
            status = 11;
        } else if (!fs::is_empty(rig.dir.Path())) {
            status = 12;
        } else if (ConfigOf(rig.bus) != originals || rig.bus.BootloaderRequests() != 0) {
            status = 13;
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10: no limit, 11: not ended at the save, 12: file left, 13: device touched";
#endif
}

// Something at "membuff.bin" that the save cannot read whole may be another device's only
// configuration: the upgrade stops before the boot-loader request, leaves it exactly as it was
// (a link is not followed), and once the operator has put it away, the next run goes through.
struct OddBackup {
    const char* name;
    std::function<void(const fs::path& backup, const fs::path& elsewhere)> plant;
};

void PrintTo(const OddBackup& c, std::ostream* os) {
    *os << c.name;
}

class UnusableBackupCampaign : public ::testing::TestWithParam<OddBackup> {};

TEST_P(UnusableBackupCampaign, IsNeverReplacedAndASecondRunRecovers) {
    const OddBackup& c = GetParam();
    if (std::string(c.name).find("link") != std::string::npos) {
        TARNWICK_SKIP_ON_WINDOWS("symbolic links (Wine creates none)");
    }
    sim::Scenario scenario;
    test::Rig rig({scenario});
    const Blocks originals = ConfigOf(rig.bus);
    const fs::path elsewhere = rig.dir.Path() / "precious.txt";
    test::WriteFile(elsewhere, test::BackupPattern(5));
    c.plant(rig.BackupFile(), elsewhere);
    const std::map<std::string, Bytes> before = Snapshot(rig.dir.Path());
    const fs::file_type type = fs::symlink_status(rig.BackupFile()).type();

    const RunRecord run = RunUpgradeOnce(rig);

    ExpectRunInvariants(rig, originals, run);
    EXPECT_EQ(run.end, RunEnd::EndedEarly);
    EXPECT_EQ(run.texts.back(), kSaveError);
    ExpectUntouched(rig, originals);
    EXPECT_EQ(fs::symlink_status(rig.BackupFile()).type(), type);
    EXPECT_EQ(Snapshot(rig.dir.Path()), before) << "a file was changed, added or removed";

    // The operator moves it out of the way; nothing else changes.
    fs::rename(rig.BackupFile(), rig.dir.Path() / "odd");
    ExpectSecondRunRecovers(rig, scenario, originals);
    EXPECT_EQ(test::ReadFile(elsewhere), test::BackupPattern(5));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableBackupCampaign,
    ::testing::Values(OddBackup{"link_to_another_file",
                                [](const fs::path& backup, const fs::path& elsewhere) {
                                    fs::create_symlink(elsewhere, backup);
                                }},
                      OddBackup{"dangling_link",
                                [](const fs::path& backup, const fs::path& elsewhere) {
                                    fs::create_symlink(elsewhere.parent_path() / "nowhere", backup);
                                }},
                      OddBackup{"folder",
                                [](const fs::path& backup, const fs::path&) {
                                    fs::create_directory(backup);
                                    test::WriteFile(backup / "inside.bin", test::BackupPattern(6));
                                }},
                      OddBackup{"over_the_size_limit",
                                [](const fs::path& backup, const fs::path&) {
                                    test::WriteFile(backup, Bytes(64 * 1024 + 1, 0x5A));
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// The power fails just after any one file call of an upgrade's save, with another device's
// backup in the folder. At that moment the device has not been asked for its boot-loader, so
// it still holds its configuration; the folder holds the other backup whole (under its name or
// a kept one) and "membuff.bin" is never anything but a whole backup. When the power is back,
// an upgrade from that folder loses neither configuration and leaves no temporary file.
TEST(FileFaultCampaign, PowerCutAtAnyMomentOfTheSave) {
    sim::Scenario scenario;
    const Bytes other = test::BackupPattern(9);
    std::vector<std::map<std::string, Bytes>> moments;
    Blocks originals;
    {
        test::Rig rig({scenario});
        originals = ConfigOf(rig.bus);
        test::WriteFile(rig.BackupFile(), other);
        test::BackupStoreDouble store;
        rig.context.backupStore = &store;
        moments.push_back(Snapshot(rig.dir.Path()));
        store.after = [&](const test::BackupStoreDouble::Record&) {
            if (rig.bus.BootloaderRequests() == 0) {
                moments.push_back(Snapshot(rig.dir.Path()));
            }
        };
        ASSERT_EQ(RunUpgradeOnce(rig).end, RunEnd::Succeeded);
    }
    ASSERT_GT(moments.size(), 10u);
    const Bytes own = BackupImageOf(originals);

    for (std::size_t moment = 0; moment < moments.size(); ++moment) {
        SCOPED_TRACE("power cut after file call " + std::to_string(moment));
        const std::map<std::string, Bytes>& files = moments[moment];
        bool otherWhole = false;
        for (const auto& [name, bytes] : files) {
            otherWhole |= bytes == other && name != kTemporary;
        }
        EXPECT_TRUE(otherWhole);
        ASSERT_EQ(files.count("membuff.bin"), 1u);
        EXPECT_TRUE(files.at("membuff.bin") == other || files.at("membuff.bin") == own);

        test::Rig rig({scenario});
        for (const auto& [name, bytes] : files) {
            test::WriteFile(rig.dir.Path() / name, bytes);
        }
        const RunRecord run = RunUpgradeOnce(rig);
        ExpectRunInvariants(rig, originals, run);
        EXPECT_EQ(run.end, RunEnd::Succeeded);
        EXPECT_TRUE(FolderHolds(rig.dir.Path(), other)) << "the other device's backup is gone";
        EXPECT_FALSE(fs::exists(rig.dir.Path() / kTemporary));
        EXPECT_FALSE(fs::exists(rig.BackupFile()));
    }
}

Blocks BlocksOfBackup(const Bytes& image) {
    Blocks blocks;
    for (int record = 0; record < 7; ++record) {
        std::copy_n(image.begin() + record * 64, 64, blocks[255 - record].begin());
    }
    return blocks;
}

// A leftover from an earlier run on a device that still has its own configuration: this run's
// fresh backup wins, the leftover is never written to the device, and it is kept.
TEST(FileFaultCampaign, LeftoverBackupBeforeAFullUpgrade) {
    sim::Scenario scenario;
    test::Rig rig({scenario});
    const Blocks originals = ConfigOf(rig.bus);
    const Bytes leftover = test::BackupPattern(7);
    test::WriteFile(rig.BackupFile(), leftover);

    const RunRecord run = RunUpgradeOnce(rig);
    ExpectRunInvariants(rig, originals, run);
    EXPECT_EQ(run.end, RunEnd::Succeeded);
    EXPECT_TRUE(HoldsNewImageAndConfiguration(rig.bus, originals));
    EXPECT_EQ(test::ReadFile(rig.dir.Path() / test::kRigKeptName), leftover);
}

// The leftover of a run that programmed the device and could not write the configuration
// back: this run finds the latest version and writes the leftover back.
TEST(FileFaultCampaign, LeftoverBackupOnAProgrammedDevice) {
    const LatestWithLeftover start = LatestVersionWithLeftover();
    test::Rig rig({start.scenario});
    test::WriteFile(rig.BackupFile(), BackupImageOf(start.originals));

    const RunRecord run = RunUpgradeOnce(rig);
    ExpectRunInvariants(rig, start.originals, run);
    EXPECT_EQ(run.end, RunEnd::Succeeded);
    EXPECT_TRUE(HoldsNewImageAndConfiguration(rig.bus, start.originals));
    EXPECT_TRUE(fs::is_empty(rig.dir.Path())) << "nothing kept: the blocks were erased";
}

// A short backup is nobody's configuration: it is neither written to the device nor removed
// (whoever cut it short may still want it), the run that finds it does not call the device
// updated, and a fresh save keeps it aside before it takes the name.
TEST(FileFaultCampaign, ShortBackupFile) {
    Bytes shortFile = test::BackupPattern(7);
    shortFile.resize(300);
    {
        test::Rig rig({LatestVersionWithLeftover().scenario});
        test::WriteFile(rig.BackupFile(), shortFile);
        const Blocks before = ConfigOf(rig.bus);

        const RunRecord run = RunUpgradeOnce(rig);
        EXPECT_TRUE(Shows(run, kReadError));
        // The configuration it stood for is not on the device: no "OK".
        EXPECT_EQ(run.end, RunEnd::Failed);
        EXPECT_EQ(run.okLines, 0);
        EXPECT_EQ(ConfigOf(rig.bus).at(249), before.at(249)) << "nothing written back";
        EXPECT_EQ(test::ReadFile(rig.BackupFile()), shortFile);
    }
    {
        sim::Scenario scenario;
        test::Rig rig({scenario});
        const Blocks originals = ConfigOf(rig.bus);
        test::WriteFile(rig.BackupFile(), shortFile);

        const RunRecord run = RunUpgradeOnce(rig);
        ExpectRunInvariants(rig, originals, run);
        EXPECT_EQ(run.end, RunEnd::Succeeded);
        EXPECT_TRUE(HoldsNewImageAndConfiguration(rig.bus, originals));
        EXPECT_EQ(test::ReadFile(rig.dir.Path() / test::kRigKeptName), shortFile);
    }
}

// Two devices on one bench, updated one after the other from the same folder. Device A's
// upgrade is cut off after the programming: its configuration is only in "membuff.bin". Then
// device B is updated from that folder: whether it needs the upgrade or is already at the
// latest version, neither configuration is lost, and each can be put back where it belongs.
sim::Scenario DeviceB(std::uint16_t version) {
    sim::Scenario scenario;
    scenario.version = version;
    scenario.typeText = "Device B";
    for (int number = 249; number <= 255; ++number) {
        FlashBlock block;
        block.fill(static_cast<std::uint8_t>(0x30 + number - 249));
        scenario.blocks[number] = block;
    }
    return scenario;
}

struct BenchCase {
    const char* name;
    std::uint16_t versionOfB;
};

void PrintTo(const BenchCase& c, std::ostream* os) {
    *os << c.name;
}

class TwoDevicesOneFolder : public ::testing::TestWithParam<BenchCase> {};

TEST_P(TwoDevicesOneFolder, NeitherConfigurationIsLost) {
    test::TempDir bench;
    // Device A: programmed, then the cable is pulled before it comes back.
    sim::Scenario scenarioA;
    sim::Fault pulled;
    pulled.kind = sim::FaultKind::RefuseEnumerate;
    pulled.at.mode = "application";
    pulled.at.occurrence = 5;  // the opening look, three stages, then the re-entry
    pulled.count = 1000;
    scenarioA.faults.push_back(pulled);
    test::Rig deviceA({scenarioA});
    deviceA.context.backupDir = bench.Path();
    const Blocks configA = ConfigOf(deviceA.bus);
    ASSERT_EQ(RunUpgradeOnce(deviceA).end, RunEnd::EndedEarly);
    ASSERT_TRUE(BackupHolds(bench.Path() / "membuff.bin", configA));

    test::Rig deviceB({DeviceB(GetParam().versionOfB)});
    deviceB.context.backupDir = bench.Path();
    const Blocks configB = ConfigOf(deviceB.bus);
    const RunRecord runB = RunUpgradeOnce(deviceB);

    // Both configurations are on a device or in a file of the folder.
    const auto somewhere = [&](const Blocks& config) {
        return FolderHolds(bench.Path(), BackupImageOf(config)) ||
               SameConfiguration(ConfigOf(deviceA.bus), config) ||
               SameConfiguration(ConfigOf(deviceB.bus), config);
    };
    EXPECT_TRUE(somewhere(configA)) << "device A's configuration lost";
    EXPECT_TRUE(somewhere(configB)) << "device B's configuration lost";
    ASSERT_TRUE(fs::exists(bench.Path() / test::kRigKeptName));
    const Blocks kept = BlocksOfBackup(test::ReadFile(bench.Path() / test::kRigKeptName));
    EXPECT_EQ(runB.okLines, 1);

    // Each kept copy is a backup as the save writes it: put back under the name, it goes back.
    fs::rename(bench.Path() / test::kRigKeptName, bench.Path() / "membuff.bin");
    test::Rig& owner = kept == configA ? deviceA : deviceB;
    const Blocks& ownConfig = kept == configA ? configA : configB;
    ASSERT_TRUE(kept == configA || kept == configB);
    ReplugWithoutFaults(owner.bus, kept == configA ? scenarioA : DeviceB(GetParam().versionOfB));
    const RunRecord putBack = RunUpgradeOnce(owner);
    EXPECT_EQ(putBack.end, RunEnd::Succeeded);
    EXPECT_TRUE(HoldsNewImageAndConfiguration(owner.bus, ownConfig));
}

INSTANTIATE_TEST_SUITE_P(Bench, TwoDevicesOneFolder,
                         ::testing::Values(BenchCase{"second_device_needs_the_upgrade", 0x0015},
                                           BenchCase{"second_device_at_the_latest_version",
                                                     0x0021}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::campaign
