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

}  // namespace
}  // namespace tarnwick::cli_test
