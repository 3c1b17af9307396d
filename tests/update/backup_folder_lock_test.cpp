// One run per backup folder: the lock excludes a second taker, in another process (the CLI's
// process tests) or in this one, names its holder, and goes with the object that holds it.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/test_platform.h"
#include "tests/update/update_rig.h"
#include "update/backup_folder_lock.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

unsigned long ThisProcess() {
#ifdef _WIN32
    return ::GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

// The folder as the lock's lines show it: absolute, in UTF-8.
std::string Shown(const fs::path& path) {
    const std::u8string text = fs::absolute(path).lexically_normal().u8string();
    return std::string(text.begin(), text.end());
}

TEST(BackupFolderLockTest, SecondTakerIsRefusedUntilTheFirstLetsGo) {
    test::TempDir folder;
    BackupFolderLock::Result first = BackupFolderLock::Take(folder.Path(), "tarnwick upgrade");
    ASSERT_TRUE(first.lock) << first.error;
    EXPECT_TRUE(first.error.empty());

    // Another thread of this process, as a station's second worker would be.
    BackupFolderLock::Result second;
    std::thread([&] {
        second = BackupFolderLock::Take(folder.Path(), "tarnwick-cli recover");
    }).join();
    EXPECT_FALSE(second.lock);
    EXPECT_EQ(second.error, "another run is updating a device from " + Shown(folder.Path()) +
                                " (process " + std::to_string(ThisProcess()) +
                                ", tarnwick upgrade): wait for it to end, or work from another "
                                "folder");

    first.lock.reset();
    BackupFolderLock::Result third = BackupFolderLock::Take(folder.Path(), "tarnwick-cli recover");
    EXPECT_TRUE(third.lock) << third.error;
}

TEST(BackupFolderLockTest, EachFolderHasItsOwn) {
    test::TempDir bench;
    fs::create_directory(bench.Path() / "1-1");
    fs::create_directory(bench.Path() / "1-2");
    BackupFolderLock::Result one = BackupFolderLock::Take(bench.Path() / "1-1", "worker 1-1");
    BackupFolderLock::Result two = BackupFolderLock::Take(bench.Path() / "1-2", "worker 1-2");
    EXPECT_TRUE(one.lock) << one.error;
    EXPECT_TRUE(two.lock) << two.error;
    // The same folder by another spelling is the same folder.
    EXPECT_FALSE(BackupFolderLock::Take(bench.Path() / "1-2" / ".." / "1-1", "again").lock);
}

// The lock file is anybody's to write: what it says reaches a terminal only as printable ASCII.
TEST(BackupFolderLockTest, HolderLineIsShownAsPlainText) {
    test::TempDir folder;
    BackupFolderLock::Result held = BackupFolderLock::Take(folder.Path(), "x");
    ASSERT_TRUE(held.lock) << held.error;
    {
        std::ofstream planted(folder.Path() / kBackupLockName, std::ios::binary | std::ios::trunc);
        planted << "12 \x1b]0;title\x07\xC3\xA9 run\r\nsecond line";
    }
    const BackupFolderLock::Result refused = BackupFolderLock::Take(folder.Path(), "y");
    EXPECT_FALSE(refused.lock);
    EXPECT_NE(refused.error.find(" (process 12, ?]0;title??? run): "), std::string::npos)
        << refused.error;
}

TEST(BackupFolderLockTest, FolderThatCannotHoldTheFileIsToldAsSuch) {
    test::TempDir folder;
    const BackupFolderLock::Result result =
        BackupFolderLock::Take(folder.Path() / "missing", "tarnwick-cli upgrade");
    EXPECT_FALSE(result.lock);
    EXPECT_TRUE(result.error.starts_with("cannot lock " + Shown(folder.Path() / "missing") +
                                         " for its backup: membuff.bin.lock: "))
        << result.error;
}

TEST(BackupFolderLockTest, LinkAtTheLockNameIsNotFollowed) {
    TARNWICK_SKIP_ON_WINDOWS("symbolic links (Wine creates none)");
    test::TempDir folder;
    const fs::path victim = folder.Path() / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, folder.Path() / kBackupLockName);
    const BackupFolderLock::Result result = BackupFolderLock::Take(folder.Path(), "x");
    EXPECT_FALSE(result.lock);
    EXPECT_NE(result.error.find("a symbolic link"), std::string::npos) << result.error;
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
}

}  // namespace
}  // namespace tarnwick
