// `recover`: a device left in its boot-loader is restarted; one that stays there is programmed
// and gets its configuration back; with no device in boot-loader mode it is refused and nothing
// goes over the wire.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"

namespace tarnwick::cli_test {
namespace {

// The device an interrupted programming leaves behind: boot-loader only, half an image.
const char kLeftInBootloader[] = R"({"mode": "bootloader", "image_complete": false})";

std::string SavedConfiguration() {
    std::string bytes(448, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 13 + 5);
    }
    return bytes;
}

struct RecoverCase {
    const char* name;
    const char* scenario;  // nullptr: the default device, in application mode
    std::vector<std::string> extraArgs;
    int status;
    const char* outContains;
    const char* errContains;
    bool backupKept;
};

void PrintTo(const RecoverCase& c, std::ostream* os) {
    *os << c.name;
}

class RecoverTest : public ::testing::TestWithParam<RecoverCase> {};

TEST_P(RecoverTest, EndsWithItsStatus) {
    const RecoverCase& c = GetParam();
    TempDir dir;
    dir.Write("membuff.bin", SavedConfiguration());
    dir.Write("bad.txt", "FF38 not hex\r\n");
    std::vector<std::string> args{"recover", "--trace"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    if (c.scenario != nullptr) {
        dir.Write("scenario.json", c.scenario);
    }

    const RunResult run =
        RunCli(dir.Path(), {Simulated(args, c.scenario != nullptr ? "scenario.json" : "")});

    EXPECT_EQ(run.status, c.status) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
    EXPECT_NE(run.out.find(c.outContains), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.errContains), std::string::npos) << run.err;
    if (c.backupKept) {
        EXPECT_EQ(dir.Read("membuff.bin"), SavedConfiguration());
    } else {
        EXPECT_FALSE(std::filesystem::exists(dir / "membuff.bin"));
    }
    // Refused runs send nothing: no trace line of a written report.
    const bool sent = run.err.find("\n> ") != std::string::npos || run.err.rfind("> ", 0) == 0;
    EXPECT_EQ(sent, c.status == 0) << run.err.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RecoverTest,
    ::testing::Values(
        RecoverCase{"Recovered", kLeftInBootloader, {}, 0, "Update your device OK", "", false},
        // The image is complete: the restart brings the device back with its own
        // configuration; nothing is programmed, and the backup stays for the upgrade.
        RecoverCase{"CompleteImageIsOnlyRestarted",
                    R"({"mode": "bootloader"})",
                    {},
                    0,
                    ">Device firmware is complete: nothing is programmed, the configuration "
                    "stays.\nYour device firmware version is 0.0.1.5\nYour device type is "
                    "VelmoraV4 Pro\n",
                    "",
                    true},
        RecoverCase{"DeviceInApplicationMode",
                    nullptr,
                    {},
                    1,
                    "Error,No boot loader mode device.",
                    "",
                    true},
        RecoverCase{"NoDevice",
                    R"({"present": false})",
                    {},
                    1,
                    "Error,No boot loader mode device.",
                    "",
                    true},
        RecoverCase{"BadFirmwareFile",
                    kLeftInBootloader,
                    {"--firmware", "bad.txt"},
                    2,
                    "",
                    "bad.txt",
                    true}),
    [](const ::testing::TestParamInfo<RecoverCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::cli_test
