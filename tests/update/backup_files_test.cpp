// Which paths stand for a backup file: by identity for what exists, by name in the backup's
// folder for what does not exist yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/test_platform.h"
#include "tests/update/update_rig.h"
#include "update/backup_files.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

TEST(BackupFilesTest, NamesOfTheBackup) {
    // The current backup, its not yet renamed successor, a kept one with a time stamp, and a
    // second one with the same stamp.
    for (const char* name : {"membuff.bin", "membuff.bin.new", "membuff-20250131T120000Z.bin",
                             "membuff-20250131T120000Z-2.bin"}) {
        EXPECT_TRUE(IsBackupName(name)) << name;
    }
    // Near misses: another extension, the lock file, an empty stamp, and extra text before or
    // after the name.
    for (const char* name : {"membuff.rtf", "membuff.bin.lock", "membuff-.bin", "run.rtf",
                             "xmembuff.bin", "membuff.bin.old"}) {
        EXPECT_FALSE(IsBackupName(name)) << name;
    }
    // Windows takes these for "membuff.bin".
    EXPECT_EQ(IsBackupName("MEMBUFF.BIN"), test::kOnWindows);
    // Windows drops dots and spaces at the end of a name, so ". ." vanishes there; elsewhere they
    // are part of a different name.
    EXPECT_EQ(IsBackupName("membuff.bin. ."), test::kOnWindows);
}

TEST(BackupFilesTest, PathsThatWouldWriteOverABackup) {
    test::TempDir dir;
    const fs::path folder = dir.Path() / "bench";
    fs::create_directory(folder);
    fs::create_directory(dir.Path() / "elsewhere");
    std::ofstream(folder / "membuff.bin") << "configuration";
    std::ofstream(folder / "membuff-20250131T120000Z.bin") << "kept";
    std::ofstream(folder / "run.rtf") << "log";
    // The same name in another folder, to show that the name alone does not make a file this
    // folder's backup.
    std::ofstream(dir.Path() / "elsewhere" / "membuff.bin") << "another folder's";

    // Paths that exist must match whatever way they are spelled. For missing ones both parts
    // count: new.rtf has the right folder but the wrong name, elsewhere/membuff.bin.new the right
    // name but the wrong folder.
    const struct {
        fs::path path;
        bool backup;
    } cases[] = {
        {folder / "membuff.bin", true},
        {folder / "." / "membuff.bin", true},
        {dir.Path() / "elsewhere" / ".." / "bench" / "membuff.bin", true},
        {folder / "membuff-20250131T120000Z.bin", true},
        {folder / "membuff.bin.new", true},               // not there yet
        {folder / "membuff-20990101T000000Z.bin", true},  // not there yet
        {folder / "run.rtf", false},
        {folder / "new.rtf", false},
        {folder / "membuff.bin.lock", false},
        {dir.Path() / "elsewhere" / "membuff.bin", false},
        {dir.Path() / "elsewhere" / "membuff.bin.new", false},
        {dir.Path() / "missing" / "membuff.bin", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsBackupFile(c.path, folder), c.backup) << c.path;
    }
}

TEST(BackupFilesTest, LinksLeadToTheBackup) {
    TARNWICK_SKIP_ON_WINDOWS("links in Wine's prefix");
    test::TempDir dir;
    const fs::path folder = dir.Path();
    std::ofstream(folder / "membuff.bin") << "configuration";
    // A hard link is the same file under another name, so only its identity gives it away, not its
    // name or a link target.
    fs::create_hard_link(folder / "membuff.bin", folder / "hard.rtf");
    fs::create_symlink("membuff.bin", folder / "soft.rtf");
    // The target does not exist yet, so there is no identity to compare and the target's name
    // decides. The chain below needs two steps to reach that name.
    fs::create_symlink("membuff.bin.new", folder / "dangling.rtf");
    fs::create_symlink("dangling.rtf", folder / "chain.rtf");
    fs::create_symlink("loop.rtf", folder / "loop.rtf");
    for (const char* name : {"hard.rtf", "soft.rtf", "dangling.rtf", "chain.rtf"}) {
        EXPECT_TRUE(IsBackupFile(folder / name, folder)) << name;
    }
    // A link to itself never reaches a file or a final name, so the search must end and answer no.
    EXPECT_FALSE(IsBackupFile(folder / "loop.rtf", folder));
}

}  // namespace
}  // namespace tarnwick
