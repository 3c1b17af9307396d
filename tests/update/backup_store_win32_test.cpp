// The Windows backup store's own promises, beyond what the phases' tests show on every platform:
// the hidden mark on "membuff.bin" only, exclusive creation, replacing a hidden file, and what
// counts as unusable.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "tests/test_platform.h"
#include "tests/update/update_rig.h"
#include "update/backup_store.h"
#include "update/phases.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class Win32BackupStore : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = test::MakeUniqueTempDir("tarnwick-store");
        ASSERT_FALSE(folder_.empty());
        store_ = MakePlatformBackupStore();
    }
    void TearDown() override {
        // Hidden files go with remove_all; nothing here is read-only.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    bool Save(const fs::path& path, const Bytes& bytes,
              BackupStore::Mark mark = BackupStore::Mark::Hidden) {
        auto file = store_->Create(path, mark);
        return file && file->Write(bytes) && file->Commit();
    }

    static DWORD Attributes(const fs::path& path) { return ::GetFileAttributesW(path.c_str()); }

    fs::path folder_;
    std::unique_ptr<BackupStore> store_;
};

TEST_F(Win32BackupStore, CreatesAHiddenFileWithEveryByte) {
    const fs::path path = folder_ / "membuff.bin";
    Bytes bytes(448);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);  // 0x0A and 0x1A included: no text mode
    }
    ASSERT_TRUE(Save(path, bytes));
    ASSERT_NE(Attributes(path), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(Attributes(path) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(fs::file_size(path), 448u);

    const BackupStore::Contents read = store_->Read(path, 448);
    EXPECT_EQ(read.found, BackupStore::Found::File);
    EXPECT_EQ(read.bytes, bytes);
}

TEST_F(Win32BackupStore, PlainFileCarriesNoHiddenMark) {
    const fs::path path = folder_ / "membuff-20250131T120000Z.bin";
    ASSERT_TRUE(Save(path, Bytes(448, 7), BackupStore::Mark::Plain));
    ASSERT_NE(Attributes(path), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Attributes(path) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// A save that keeps an earlier backup aside: the log names the kept copy for the operator to
// find, so it is not hidden; "membuff.bin" is, as ever.
TEST(Win32BackupFiles, KeptCopyIsVisibleAndTheBackupHidden) {
    test::Rig rig;
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    test::WriteFile(rig.BackupFile(), test::BackupPattern(7));

    ASSERT_TRUE(SaveConfiguration(rig.context));

    const fs::path kept = rig.dir.Path() / test::kRigKeptName;
    ASSERT_EQ(test::ReadFile(kept), test::BackupPattern(7));
    EXPECT_EQ(::GetFileAttributesW(kept.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_NE(::GetFileAttributesW(rig.BackupFile().c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(Win32BackupStore, NeverCreatesOverAnExistingName) {
    const fs::path path = folder_ / "membuff.bin";
    ASSERT_TRUE(Save(path, {1, 2, 3}));
    EXPECT_EQ(store_->Create(path, BackupStore::Mark::Plain), nullptr);
    EXPECT_EQ(store_->Read(path, 448).bytes, (Bytes{1, 2, 3}));
}

TEST_F(Win32BackupStore, ReplacesAHiddenFileInOneStep) {
    const fs::path path = folder_ / "membuff.bin";
    const fs::path temporary = folder_ / "membuff.bin.new";
    ASSERT_TRUE(Save(path, {1}));
    ASSERT_TRUE(Save(temporary, {2, 2}));
    ASSERT_TRUE(store_->Replace(temporary, path));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(store_->Read(path, 448).bytes, (Bytes{2, 2}));
    EXPECT_TRUE(store_->SyncFolder(folder_));
}

TEST_F(Win32BackupStore, TellsNothingFromUnusable) {
    const fs::path missing = folder_ / "membuff.bin";
    EXPECT_EQ(store_->Read(missing, 448).found, BackupStore::Found::Nothing);
    EXPECT_EQ(store_->Read(folder_ / "no-folder" / "membuff.bin", 448).found,
              BackupStore::Found::Nothing);
    EXPECT_TRUE(store_->Remove(missing));

    fs::create_directory(folder_ / "a-folder");
    EXPECT_EQ(store_->Read(folder_ / "a-folder", 448).found, BackupStore::Found::Unusable);

    ASSERT_TRUE(Save(folder_ / "long.bin", Bytes(449, 7)));
    EXPECT_EQ(store_->Read(folder_ / "long.bin", 448).found, BackupStore::Found::Unusable);

    // A file someone else holds without sharing cannot be read, but is there.
    const fs::path held = folder_ / "held.bin";
    ASSERT_TRUE(Save(held, {9}));
    const HANDLE other = ::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(store_->Read(held, 448).found, BackupStore::Found::Unusable);
    ::CloseHandle(other);
    // Nor one that another program is still writing, though it lets others read.
    const HANDLE writer = ::CreateFileW(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(store_->Read(held, 448).found, BackupStore::Found::Unusable);
    ::CloseHandle(writer);

    EXPECT_TRUE(store_->Remove(held));
    EXPECT_FALSE(fs::exists(held));
    EXPECT_FALSE(store_->SyncFolder(folder_ / "no-folder"));
}

}  // namespace
}  // namespace tarnwick
