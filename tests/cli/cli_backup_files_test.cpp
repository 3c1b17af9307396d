// The backup's files: whatever is at "membuff.bin" that the save cannot read whole is never
// replaced, and --log never names a backup file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/test_platform.h"

namespace tarnwick::cli_test {
namespace {

namespace fs = std::filesystem;
using test::MakeFifo;
using test::RunningAsRoot;

// The 448 bytes are seven blocks of 64. Byte i is i * 11 + seed cut to eight bits, so seed 3 gives
// 3, 14, 25 and so on, wrapping to 0 at byte 23 (253 + 3 = 256). Different seeds differ at every
// position, so one file's content can't pass for another's.
std::string Configuration(char seed) {
    std::string bytes(448, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 11 + seed);
    }
    return bytes;
}

// Whatever is at "membuff.bin" that the save cannot read whole stays as it is: the run names it
// and why, and ends with status 1 before the boot-loader request.
struct OddBackupCase {
    // Becomes part of the test's name, so it must be unique in the suite and hold no spaces.
    const char* name;
    // Puts the odd thing at "membuff.bin"; what it holds when it is a file.
    std::function<std::string(const TempDir&)> plant;
    // The exact text expected between the parentheses of the message.
    const char* why;
    const char* posixOnly = nullptr;  // what it needs that Windows lacks
    bool needsNonRoot = false;        // root reads a file whatever its mode
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the case.
void PrintTo(const OddBackupCase& c, std::ostream* os) {
    *os << c.name;
}

class OddBackupTest : public ::testing::TestWithParam<OddBackupCase> {};

// Plants the odd entry, runs an upgrade in that folder, then checks the message, that the
// boot-loader was not requested, and that the entry kept its type and content.
TEST_P(OddBackupTest, IsNeverReplaced) {
    const OddBackupCase& c = GetParam();
    TempDir dir;
    dir.Write("s.json", R"({"state_file": "state.json"})");
    // Both skips come before the planting, which may need what the system lacks.
    if (c.posixOnly != nullptr) {
        TARNWICK_SKIP_ON_WINDOWS(c.posixOnly);
    }
    if (c.needsNonRoot && RunningAsRoot()) {
        GTEST_SKIP() << "root reads a file whatever its mode";
    }
    const std::string before = c.plant(dir);
    // Taken without following a link or opening the entry, so it works for a FIFO and an
    // unreadable file too.
    const fs::file_type type = fs::symlink_status(dir / "membuff.bin").type();

    const RunResult run = RunCli(dir.Path(), {Simulated({"upgrade", "--trace"}, "s.json")});

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(std::string(">Earlier buffer file can not be replaced: membuff.bin (") +
                           c.why + "): left as it is."),
              std::string::npos)
        << run.out;
    // Checked twice: in the text shown to the operator, and in the traffic that --trace puts on
    // the error stream.
    EXPECT_EQ(run.out.find("Enter boot loader mode:"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("> 00 AA 55 FE"), std::string::npos) << "boot-loader requested";
    // The unreadable case took every permission away. They are given back only after the run, so
    // that the content can be read below.
    fs::permissions(dir / "membuff.bin", fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(fs::symlink_status(dir / "membuff.bin").type(), type);
    // Only a regular file has content to compare; reading a FIFO that has no writer would block
    // the test.
    if (type == fs::file_type::regular) {
        EXPECT_EQ(dir.Read("membuff.bin"), before);
    }
    EXPECT_FALSE(fs::exists(dir / "membuff.bin.new"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, OddBackupTest,
    ::testing::Values(OddBackupCase{"Folder",
                                    [](const TempDir& dir) {
                                        fs::create_directory(dir / "membuff.bin");
                                        // Never compared, since the content check is for regular
                                        // files only.
                                        return std::string();
                                    },
                                    "not a regular file (a folder)"},
                      OddBackupCase{"OverTheSizeLimit",
                                    [](const TempDir& dir) {
                                        // 65537 bytes, one more than the limit named in the
                                        // message.
                                        dir.Write("membuff.bin", std::string(64 * 1024 + 1, 'x'));
                                        return std::string(64 * 1024 + 1, 'x');
                                    },
                                    "larger than 65536 bytes"},
                      OddBackupCase{"Fifo",
                                    [](const TempDir& dir) {
                                        MakeFifo(dir / "membuff.bin");
                                        return std::string();
                                    },
                                    "not a regular file", "FIFOs"},
                      // An earlier run as root left it, readable by root only.
                      OddBackupCase{"OnlyRootMayReadIt",
                                    [](const TempDir& dir) {
                                        dir.Write("membuff.bin", Configuration(3));
                                        // Must follow the write. The bytes returned are generated
                                        // again, as the file itself can no longer be read.
                                        fs::permissions(dir / "membuff.bin", fs::perms::none);
                                        return Configuration(3);
                                    },
                                    "permission denied", "POSIX modes", true}),
    [](const ::testing::TestParamInfo<OddBackupCase>& info) {
        return std::string(info.param.name);
    });

// --log never names a backup file, whatever it calls it: the run is refused before the device
// is touched (status 2), and the backup is left as it was.
struct LogPathCase {
    const char* name;
    const char* log;
    // Runs once the folder is filled, so it can link to the files there; it may also skip the
    // test.
    std::function<void(const TempDir&)> prepare;
    bool refused;
};

void PrintTo(const LogPathCase& c, std::ostream* os) {
    *os << c.name;
}

class LogOverBackupTest : public ::testing::TestWithParam<LogPathCase> {};

// Runs both commands in one folder with the same log path, and checks the backups after each.
TEST_P(LogOverBackupTest, IsRefusedBeforeTheRun) {
    const LogPathCase& c = GetParam();
    TempDir dir;
    // Must exist for the paths that go through "sub" to resolve.
    fs::create_directory(dir / "sub");
    dir.Write("membuff.bin", Configuration(1));
    dir.Write("membuff-20250131T120000Z.bin", Configuration(2));
    dir.Write("s.json", R"({"version": "0x0021", "state_file": "state.json"})");
    c.prepare(dir);
    // A skip inside the callback returns from the callback alone, so the test has to stop here
    // itself.
    if (::testing::Test::IsSkipped()) {
        return;
    }

    // "version" goes first, while the backup is still as planted; an accepted upgrade may change
    // or remove it.
    for (const char* command : {"version", "upgrade"}) {
        SCOPED_TRACE(command);
        const RunResult run =
            RunCli(dir.Path(), {Simulated({command, "--trace", "--log", c.log}, "s.json")});
        if (c.refused) {
            EXPECT_EQ(run.status, 2) << run.out << run.err;
            // Compared whole: with --trace on, any device traffic would add lines here.
            EXPECT_EQ(run.err, std::string("tarnwick-cli: ") + c.log +
                                   ": cannot write the log file: it is a configuration backup "
                                   "(membuff.bin, its temporary file or a kept copy)\n");
            EXPECT_EQ(run.out, "");
            EXPECT_FALSE(fs::exists(dir / "state.json")) << "the device was started";
        } else {
            // Only the refusal is ruled out; how the accepted run ends is not this test's concern.
            EXPECT_NE(run.status, 2) << run.out << run.err;
            EXPECT_NE(dir.Read(c.log).find("{\\rtf1"), std::string::npos);
        }
        EXPECT_EQ(dir.Read("membuff-20250131T120000Z.bin"), Configuration(2));
        // Not checked after "upgrade", which may use the backup up when the log path is accepted.
        if (std::string(command) == "version") {
            EXPECT_EQ(dir.Read("membuff.bin"), Configuration(1));
        }
    }
}

// For the cases that need no more than the files the test itself writes.
void Nothing(const TempDir&) {}

INSTANTIATE_TEST_SUITE_P(
    Paths, LogOverBackupTest,
    ::testing::Values(
        LogPathCase{"TheBackup", "membuff.bin", &Nothing, true},
        LogPathCase{"AnotherSpelling", "sub/../membuff.bin", &Nothing, true},
        LogPathCase{"AKeptCopy", "membuff-20250131T120000Z.bin", &Nothing, true},
        // Not there yet: the save would create it, or rename over it.
        LogPathCase{"TheTemporaryName", "membuff.bin.new", &Nothing, true},
        LogPathCase{"AKeptCopyToCome", "membuff-20990101T000000Z.bin", &Nothing, true},
        LogPathCase{"AHardLink", "run.rtf",
                    [](const TempDir& dir) {
                        TARNWICK_SKIP_ON_WINDOWS("hard links in Wine's prefix");
                        // Both names belong equally to one file, so comparing resolved paths would
                        // not reveal the backup; the files' identity must be compared.
                        fs::create_hard_link(dir / "membuff.bin", dir / "run.rtf");
                    },
                    true},
        LogPathCase{"ASymbolicLink", "run.rtf",
                    [](const TempDir& dir) {
                        TARNWICK_SKIP_ON_WINDOWS("symbolic links (Wine creates none)");
                        // The relative target resolves from the link's own folder, so it reaches
                        // the planted backup.
                        fs::create_symlink("membuff.bin", dir / "run.rtf");
                    },
                    true},
        LogPathCase{"ALinkToTheTemporaryName", "run.rtf",
                    [](const TempDir& dir) {
                        TARNWICK_SKIP_ON_WINDOWS("symbolic links (Wine creates none)");
                        // The link dangles, as its target does not exist yet: opening the log
                        // through it would create the temporary file.
                        fs::create_symlink("membuff.bin.new", dir / "run.rtf");
                    },
                    true},
        // Another folder's file of that name is nobody's backup here.
        LogPathCase{"SameNameElsewhere", "sub/membuff.bin", &Nothing, false},
        LogPathCase{"AnOrdinaryLog", "run.rtf", &Nothing, false}),
    [](const ::testing::TestParamInfo<LogPathCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::cli_test
