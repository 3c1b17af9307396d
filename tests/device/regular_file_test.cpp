// What the program reads when it is given a file by name: a regular file of at most the limit,
// nothing else, and never by waiting on it or reading it without end.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>

#include "device/regular_file.h"
#include "tests/test_platform.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::MakeUniqueTempDir("tarnwick-file");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path Write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return dir_ / name;
    }
    fs::path dir_;
};

TEST_F(RegularFileTest, ReadsAWholeFileUpToTheLimit) {
    const std::string content(
        "a\0b\r\n\x1a"
        "end",
        9);  // binary: no text mode anywhere
    RegularFileText read = ReadRegularFile(Write("f", content), content.size());
    ASSERT_TRUE(read.text) << read.error;
    EXPECT_EQ(*read.text, content);
    EXPECT_FALSE(read.missing);

    read = ReadRegularFile(Write("empty", ""), 10);
    ASSERT_TRUE(read.text) << read.error;
    EXPECT_EQ(*read.text, "");
}

TEST_F(RegularFileTest, RefusesWhatIsNotAFileOfItsSize) {
    RegularFileText read = ReadRegularFile(Write("long", "0123456789!"), 10);
    EXPECT_FALSE(read.text);
    EXPECT_TRUE(read.tooLarge);
    EXPECT_EQ(read.error, "larger than 10 bytes");

    read = ReadRegularFile(dir_ / "absent", 10);
    EXPECT_FALSE(read.text);
    EXPECT_TRUE(read.missing);
    EXPECT_EQ(read.error, "no such file");

    fs::create_directory(dir_ / "folder");
    read = ReadRegularFile(dir_ / "folder", 10);
    EXPECT_FALSE(read.text);
    EXPECT_FALSE(read.missing);
    EXPECT_EQ(read.error, "not a regular file (a folder)");
}

// A pipe with nobody at its other end would block an open for reading; a device would be read
// until memory runs out.
TEST_F(RegularFileTest, NeitherWaitsOnAPipeNorReadsADevice) {
    TARNWICK_SKIP_ON_WINDOWS("FIFOs and /dev/zero");
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    RegularFileText read = ReadRegularFile(dir_ / "fifo", 10);
    EXPECT_FALSE(read.text);
    EXPECT_EQ(read.error, "not a regular file");

    read = ReadRegularFile("/dev/zero", 10);
    EXPECT_FALSE(read.text);
    EXPECT_EQ(read.error, "not a regular file");
#endif
}

TEST_F(RegularFileTest, LinksAreFollowedOnlyWhenAsked) {
    TARNWICK_SKIP_ON_WINDOWS("symbolic links (Wine creates none)");
    const fs::path target = Write("target", "text");
    fs::create_symlink(target, dir_ / "link");
    RegularFileText read = ReadRegularFile(dir_ / "link", 10, FileLinks::Follow);
    ASSERT_TRUE(read.text) << read.error;
    EXPECT_EQ(*read.text, "text");

    read = ReadRegularFile(dir_ / "link", 10, FileLinks::Refuse);
    EXPECT_FALSE(read.text);
    EXPECT_FALSE(read.missing);
    EXPECT_EQ(read.error, "not a regular file (a symbolic link)");

    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
    read = ReadRegularFile(dir_ / "dangling", 10, FileLinks::Refuse);
    EXPECT_FALSE(read.missing) << "a dangling link is something at the name";
    EXPECT_EQ(read.error, "not a regular file (a symbolic link)");
}

}  // namespace
}  // namespace tarnwick
