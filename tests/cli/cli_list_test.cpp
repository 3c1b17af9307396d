// `tarnwick-cli list` on the virtual bus.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"

namespace tarnwick::cli_test {
namespace {

struct ListCase {
    const char* name;
    const char* scenario;  // "" for the built-in one
    const char* settings;  // "" for none
    int status;
    const char* pattern;  // the whole stdout
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class ListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListTest, ListsWhatIsThere) {
    const ListCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args{"list"};
    std::string scenario;
    if (c.scenario[0] != '\0') {
        dir.Write("scenario.json", c.scenario);
        scenario = "scenario.json";
    }
    if (c.settings[0] != '\0') {
        dir.Write("settings.json", c.settings);
        args.insert(args.end(), {"--settings", "settings.json"});
    }
    const RunResult run = RunCli(dir.Path(), {Simulated(args, scenario)});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex(c.pattern))) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ListTest,
    ::testing::Values(
        ListCase{"Application", "", "", 0, "application  1-1  /\\S+\n"},
        ListCase{"Bootloader", R"({"mode": "bootloader"})", "", 0, "boot-loader  1-1  /\\S+\n"},
        ListCase{"Absent", R"({"present": false})", "", 1, "No Velmora device found\\.\n"},
        // Unrelated interfaces around the device, one with the device's ids but no strings.
        ListCase{"AmongOthers",
                 R"({"unrelated": [
                      {"name": "keyboard", "vendor_id": 1133, "product_id": 49970,
                       "manufacturer": "Generic", "product": "Keyboard", "before": true},
                      {"name": "mute", "vendor_id": 1204, "product_id": 57350, "before": false}]})",
                 "", 0, "application  1-1  /\\S+\n"},
        // A device that answers with another maker's name than the settings' is not listed.
        ListCase{"OtherManufacturer", R"({"manufacturer": "www.velmora.com"})",
                 R"({"manufacturer": "someone else"})", 1, "No Velmora device found\\.\n"},
        ListCase{"ManufacturerFromSettings", R"({"manufacturer": "Bench Co"})",
                 R"({"manufacturer": "Bench Co"})", 0, "application  1-1  /\\S+\n"},
        // Each device with its port, as the system lists them; one that is not plugged in is not
        // listed.
        ListCase{"SeveralDevices",
                 R"({"devices": [{"location": "1-4.2", "mode": "bootloader"},
                                 {"location": "1-3", "present": false},
                                 {"location": "2-1"}]})",
                 "", 0, "boot-loader  1-4\\.2  /\\S+\napplication  2-1  /\\S+\n"}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// A path is the system's text (here a scenario's): what a terminal would obey in it is shown as
// U+FFFD.
TEST(List, PathsReachTheTerminalNeutralised) {
    TempDir dir;
    dir.Write("settings.json", R"({"manufacturer": "Bench Co"})");
    dir.Write("scenario.json", R"({"present": false, "unrelated": [
        {"name": "\u001b]2;x\u0007\u009b2J\u007f", "vendor_id": "0x04B4",
         "product_id": "0xE006", "manufacturer": "Bench Co", "product": "VelmoraV4"}]})");
    const RunResult run =
        RunCli(dir.Path(), {Simulated({"list", "--settings", "settings.json"}, "scenario.json")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "application  0-1  /dev/hidraw-virtual/\xEF\xBF\xBD]2;x\xEF\xBF\xBD\xEF\xBF\xBD"
              "2J\xEF\xBF\xBD-1\n");
    EXPECT_TRUE(OnlyShowableText(run.out)) << run.out;
}

// Interfaces that cannot be opened get a word on why, as this system has it: on Windows the
// system keeps its keyboards and mice to itself, and there is no /dev/hidraw to look at.
TEST(List, InterfacesThatCannotBeOpenedAreExplainedForTheSystem) {
    TempDir dir;
    dir.Write("scenario.json", R"({"present": false, "unrelated": [
        {"name": "keyboard", "vendor_id": "0x1209", "product_id": 1, "opens": false},
        {"name": "mouse", "vendor_id": "0x1209", "product_id": 2}]})");
    const RunResult run = RunCli(dir.Path(), {Simulated({"list"}, "scenario.json")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "No Velmora device found.\n");
    EXPECT_NE(run.err.find("tarnwick-cli: 1 HID interface(s) could not be opened"),
              std::string::npos)
        << run.err;
#ifdef _WIN32
    EXPECT_EQ(run.err.find("/dev/hidraw"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Windows keeps keyboards and mice to itself"), std::string::npos)
        << run.err;
#else
    EXPECT_NE(run.err.find("check the permissions of /dev/hidraw*"), std::string::npos) << run.err;
#endif
}

}  // namespace
}  // namespace tarnwick::cli_test
