// The backup file's faults: a folder that cannot take the file, a disk that fills during the
// save, a link planted at the name, a leftover backup, a short backup. Same invariants as the
// device faults.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/campaign/campaign_rig.h"
#include "tests/test_platform.h"

namespace tarnwick::campaign {
namespace {

namespace fs = std::filesystem;

const std::u16string kCreateError = u">Create buffer file is Error.\r\n";
const std::u16string kSaveError = u">Save MCU flash block memory is Error\r\n";
const std::u16string kReadError = u">Read buffer file is Error.\r\n";

bool Shows(const RunRecord& run, const std::u16string& line)
{
    return std::find(run.texts.begin(), run.texts.end(), line) != run.texts.end();
}

// A device left untouched by a run that ended before the erase.
void ExpectUntouched(const test::Rig& rig, const Blocks& originals)
{
    EXPECT_EQ(rig.bus.FirmwareVersion(), 0x0015);
    EXPECT_EQ(rig.bus.Mode(), sim::DeviceMode::Application);
    EXPECT_EQ(rig.bus.BootloaderRequests(), 0);
    EXPECT_EQ(ConfigOf(rig.bus), originals);
}

// The file calls fail from the n-th write on, as on a disk that has just filled up.
class FillingDisk final : public BackupFileIo {
public:
    FillingDisk(int failingWrite, bool syncFails) : failingWrite_(failingWrite), syncFails_(syncFails)
    {
    }
    bool WriteAll(int fd, std::span<const std::uint8_t> bytes) override
    {
        return ++writes_ < failingWrite_ && BackupFileIo::WriteAll(fd, bytes);
    }
    bool Sync(int fd) override { return !syncFails_ && BackupFileIo::Sync(fd); }

private:
    int failingWrite_;
    bool syncFails_;
    int writes_ = 0;
};

// Root ignores permission bits, so the folder is made unusable another way: its path goes
// through a regular file.
TEST(FileFaultCampaign, FolderThatCannotHoldTheFile)
{
    sim::Scenario scenario;
    test::Rig rig({scenario});
    const Blocks originals = ConfigOf(rig.bus);
    test::WriteFile(rig.dir.Path() / "plain", {1, 2, 3});
    rig.context.backupDir = rig.dir.Path() / "plain" / "folder";

    const RunRecord run = RunUpgradeOnce(rig);
    ExpectRunInvariants(rig, originals, run);
    EXPECT_EQ(run.end, RunEnd::EndedEarly);
    EXPECT_TRUE(Shows(run, kCreateError));
    ExpectUntouched(rig, originals);

    rig.context.backupDir = rig.dir.Path();
    ExpectSecondRunRecovers(rig, scenario, originals);
}

struct FillCase {
    const char* name;
    int failingWrite;  // 1-7: that record's write fails; 8: none
    bool syncFails;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class DiskFillsDuringSave : public ::testing::TestWithParam<FillCase> {};

TEST_P(DiskFillsDuringSave, RunEndsBeforeTheEraseAndLeavesNoFile)
{
    sim::Scenario scenario;
    test::Rig rig({scenario});
    const Blocks originals = ConfigOf(rig.bus);
    FillingDisk disk(GetParam().failingWrite, GetParam().syncFails);
    rig.context.backupIo = &disk;

    const RunRecord run = RunUpgradeOnce(rig);
    ExpectRunInvariants(rig, originals, run);
    EXPECT_EQ(run.end, RunEnd::EndedEarly);
    EXPECT_TRUE(Shows(run, kSaveError));
    EXPECT_FALSE(fs::exists(fs::symlink_status(rig.BackupFile())));
    ExpectUntouched(rig, originals);

    rig.context.backupIo = nullptr;
    ExpectSecondRunRecovers(rig, scenario, originals);
}

INSTANTIATE_TEST_SUITE_P(Writes, DiskFillsDuringSave,
                         ::testing::Values(FillCase{"first_record", 1, false},
                                           FillCase{"fourth_record", 4, false},
                                           FillCase{"last_record", 7, false},
                                           FillCase{"sync", 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A real file size limit, in a child process so that the limit binds nobody else. The child
// reports by its exit status which check failed (0: all held).
TEST(FileFaultCampaign, FileSizeLimitDuringSave)
{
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
        } else if (fs::exists(fs::symlink_status(rig.BackupFile()))) {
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

TEST(FileFaultCampaign, LinkPlantedAtTheName)
{
    TARNWICK_SKIP_ON_WINDOWS("symbolic links (Wine creates none)");
    sim::Scenario scenario;
    test::Rig rig({scenario});
    const Blocks originals = ConfigOf(rig.bus);
    const fs::path target = rig.dir.Path() / "precious.txt";
    test::WriteFile(target, {'k', 'e', 'e', 'p'});
    fs::create_symlink(target, rig.BackupFile());

    const RunRecord run = RunUpgradeOnce(rig);
    ExpectRunInvariants(rig, originals, run);
    EXPECT_EQ(run.end, RunEnd::Succeeded);
    EXPECT_EQ(test::ReadFile(target), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}))
        << "the link was written through";
    EXPECT_FALSE(fs::exists(fs::symlink_status(rig.BackupFile())));
}

// A device that an earlier run already programmed but whose configuration never went back:
// the erased blocks, the new version.
sim::Scenario ProgrammedWithoutConfiguration()
{
    sim::Scenario scenario;
    scenario.version = kNewVersion;
    FlashBlock erased{};
    erased.fill(0xFF);
    for (int number = 249; number <= 255; ++number) {
        scenario.blocks[number] = erased;
    }
    return scenario;
}

Blocks BlocksOfBackup(const std::vector<std::uint8_t>& image)
{
    Blocks blocks;
    for (int record = 0; record < 7; ++record) {
        std::copy_n(image.begin() + record * 64, 64, blocks[255 - record].begin());
    }
    return blocks;
}

// A leftover from an earlier run on a device that still has its own configuration: this run's
// fresh backup wins, the leftover is never written to the device.
TEST(FileFaultCampaign, LeftoverBackupBeforeAFullUpgrade)
{
    sim::Scenario scenario;
    test::Rig rig({scenario});
    const Blocks originals = ConfigOf(rig.bus);
    test::WriteFile(rig.BackupFile(), test::BackupPattern(7));

    const RunRecord run = RunUpgradeOnce(rig);
    ExpectRunInvariants(rig, originals, run);
    EXPECT_EQ(run.end, RunEnd::Succeeded);
    EXPECT_TRUE(HoldsNewImageAndConfiguration(rig.bus, originals));
}

// The leftover of a run that programmed the device and could not write the configuration
// back: this run finds the latest version and writes the leftover back.
TEST(FileFaultCampaign, LeftoverBackupOnAProgrammedDevice)
{
    const std::vector<std::uint8_t> saved = test::BackupPattern(7);
    test::Rig rig({ProgrammedWithoutConfiguration()});
    test::WriteFile(rig.BackupFile(), saved);
    const Blocks originals = BlocksOfBackup(saved);

    const RunRecord run = RunUpgradeOnce(rig);
    ExpectRunInvariants(rig, originals, run);
    EXPECT_EQ(run.end, RunEnd::Succeeded);
    EXPECT_TRUE(HoldsNewImageAndConfiguration(rig.bus, originals));
    EXPECT_FALSE(fs::exists(rig.BackupFile()));
}

// A short backup is nobody's configuration: it is neither written to the device nor removed
// (whoever cut it short may still want it), the run that finds it does not call the device
// updated, and a fresh save replaces it.
TEST(FileFaultCampaign, ShortBackupFile)
{
    std::vector<std::uint8_t> shortFile = test::BackupPattern(7);
    shortFile.resize(300);
    {
        test::Rig rig({ProgrammedWithoutConfiguration()});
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
    }
}

}  // namespace
}  // namespace tarnwick::campaign
