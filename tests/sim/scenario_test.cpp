/*
 * Checks how JSON text becomes a Scenario, or else an error and no Scenario. ParseScenario takes
 * the text itself and LoadScenarioFile takes a path; both return a ScenarioResult whose optional
 * scenario is empty on failure, with the reason in error. The tests go from a text that sets many
 * keys, through the defaults and the device list, to a table of rejected texts and the exact
 * wording for text that is not JSON. The last two work on files. No state is shared between tests,
 * so their order does not matter.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "sim/scenario.h"
#include "tests/sim/sim_test_support.h"

namespace tarnwick::sim {
namespace {

// Apart from present, the keys whose defaults EmptyObjectGivesTheDefaults pins are given other
// values here, so a key that is accepted but not stored shows up as a mismatch.
TEST(ScenarioTest, EveryKeyIsRead) {
    // 128 hex digits make the 64 bytes of one block, so 128 times 'a' has to come back as 64 bytes
    // of 0xAA.
    const std::string hex254(128, 'a');
    // The raw string is closed and reopened around hex254, since nothing is substituted inside a
    // literal. image_complete may be false here because the mode is bootloader; on its own the
    // error table rejects it.
    const ScenarioResult result = ParseScenario(R"({
        "present": true, "mode": "bootloader", "version": "0x1A2B", "type_text": "Bench unit",
        "manufacturer": "other.example", "blocks": {"254": ")" +
                                                hex254 + R"("},
        "image_complete": false, "reenumerate_ms": 200, "usb_ms": 2, "page_ms": 7,
        "unrelated": [{"name": "mouse", "vendor_id": "0x046D", "product_id": 49232,
                       "manufacturer": "Mice", "product": "Mouse", "before": false},
                      {"name": "twin", "vendor_id": 1204, "product_id": 57350, "manufacturer": null,
                       "opens": false}],
        "faults": [{"kind": "late", "command": "0x21", "block": 254, "mode": "application",
                    "occurrence": 2, "duration_ms": 300},
                   {"kind": "status", "page": 90, "half": 1, "status": 4},
                   {"kind": "flap", "exchange": 3, "count": 2}],
        "state_file": "device-state.json"})");
    // ASSERT, not EXPECT: the next line dereferences the optional, which holds nothing after a
    // parse error.
    ASSERT_TRUE(result.scenario) << result.error;
    const Scenario& s = *result.scenario;
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.mode, DeviceMode::Bootloader);
    EXPECT_EQ(s.version, 0x1A2B);
    EXPECT_EQ(s.typeText, "Bench unit");
    EXPECT_EQ(s.manufacturer, "other.example");
    // at() throws for a missing key, so the count is asserted first. The JSON key is the text
    // "254" and becomes the number 254.
    ASSERT_EQ(s.blocks.count(254), 1u);
    EXPECT_EQ(s.blocks.at(254), test::Filled(0xAA));
    EXPECT_FALSE(s.imageComplete);
    EXPECT_EQ(s.reenumerateMs, 200);
    EXPECT_EQ(s.usbMs, 2);
    EXPECT_EQ(s.pageMs, 7);
    ASSERT_EQ(s.unrelated.size(), 2u);
    EXPECT_EQ(s.unrelated[0].name, "mouse");
    // Ids can be written as a hex string or as a plain number: "0x046D" here, 49232 for the
    // product.
    EXPECT_EQ(s.unrelated[0].vendorId, 0x046D);
    EXPECT_EQ(s.unrelated[0].productId, 49232);
    EXPECT_EQ(s.unrelated[0].product, "Mouse");
    EXPECT_FALSE(s.unrelated[0].before);
    // An explicit null and a key left out both end as nullopt: this entry has a null manufacturer
    // and no product.
    EXPECT_EQ(s.unrelated[1].manufacturer, std::nullopt);
    EXPECT_EQ(s.unrelated[1].product, std::nullopt);
    // The two entries leave out opposite keys: the first sets before and omits opens, the second
    // does the reverse. Both default to true.
    EXPECT_TRUE(s.unrelated[1].before);
    EXPECT_TRUE(s.unrelated[0].opens);
    EXPECT_FALSE(s.unrelated[1].opens);
    ASSERT_EQ(s.faults.size(), 3u);
    EXPECT_EQ(s.faults[0].kind, FaultKind::Late);
    // The keys that say when a fault strikes are stored in the nested at, while duration_ms,
    // status and count stay on the fault itself.
    EXPECT_EQ(s.faults[0].at.command, 0x21);
    EXPECT_EQ(s.faults[0].at.block, 254);
    EXPECT_EQ(s.faults[0].at.mode, "application");
    EXPECT_EQ(s.faults[0].at.occurrence, 2);
    EXPECT_EQ(s.faults[0].durationMs, 300);
    EXPECT_EQ(s.faults[1].kind, FaultKind::Status);
    EXPECT_EQ(s.faults[1].at.page, 90);
    EXPECT_EQ(s.faults[1].at.half, 1);
    EXPECT_EQ(s.faults[1].status, 4);
    EXPECT_EQ(s.faults[2].kind, FaultKind::Flap);
    EXPECT_EQ(s.faults[2].at.exchange, 3);
    EXPECT_EQ(s.faults[2].count, 2);
    EXPECT_EQ(s.stateFile, "device-state.json");
}

// An empty object is a valid scenario, unlike empty text, which is an error. A changed default
// also reaches the tests that start from a plain Scenario or leave keys out.
TEST(ScenarioTest, EmptyObjectGivesTheDefaults) {
    const ScenarioResult result = ParseScenario("{}");
    ASSERT_TRUE(result.scenario) << result.error;
    EXPECT_TRUE(result.scenario->present);
    EXPECT_EQ(result.scenario->mode, DeviceMode::Application);
    EXPECT_EQ(result.scenario->version, 0x0015);
    EXPECT_EQ(result.scenario->reenumerateMs, 1500);
    EXPECT_EQ(result.scenario->usbMs, 1);
    EXPECT_TRUE(result.scenario->imageComplete);
}

TEST(ScenarioTest, ASingleDeviceSitsAtTheDefaultPortUnlessItNamesOne) {
    EXPECT_EQ(ParseScenario("{}").scenario->location, "1-1");
    // Without a devices list the scenario itself is the one device, so there are no further ones
    // to hold.
    EXPECT_TRUE(ParseScenario("{}").scenario->moreDevices.empty());
    EXPECT_EQ(ParseScenario(R"({"location": "2-4.1"})").scenario->location, "2-4.1");
}

TEST(ScenarioTest, DevicesEachTakeTheSingleDeviceKeys) {
    // The json delimiter is needed because the text holds a parenthesis followed by a quote, in
    // USB(3)", which would end a plain R"( literal there.
    const ScenarioResult result = ParseScenario(R"json({
        "devices": [
            {"location": "1-2", "version": "0x0021", "state_file": "a.json",
             "faults": [{"kind": "relocate", "command": "0xFD", "location": "1-7"}]},
            {"location": "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)", "mode": "bootloader",
             "image_complete": false, "usb_ms": 0, "state_file": "b.json",
             "faults": [{"kind": "unplug", "page": 90, "device": "1-2"}]},
            {"location": "1-4", "present": false}],
        "unrelated": [{"name": "keyboard"}]})json");
    ASSERT_TRUE(result.scenario) << result.error;
    // Devices() gives one list in the order of the JSON, with the scenario's own device at index
    // 0.
    const std::vector<DeviceScenario> devices = result.scenario->Devices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].location, "1-2");
    EXPECT_EQ(devices[0].version, 0x0021);
    EXPECT_EQ(devices[0].stateFile, "a.json");
    ASSERT_EQ(devices[0].faults.size(), 1u);
    EXPECT_EQ(devices[0].faults[0].kind, FaultKind::Relocate);
    // For relocate, location is the port to move to. It must not be a port that an entry already
    // has: 1-7 is free here, while the error table has a move to 1-1 refused because an entry sits
    // there.
    EXPECT_EQ(devices[0].faults[0].location, "1-7");
    EXPECT_EQ(devices[1].location, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)");
    EXPECT_EQ(devices[1].mode, DeviceMode::Bootloader);
    EXPECT_FALSE(devices[1].imageComplete);
    EXPECT_EQ(devices[1].usbMs, 0);
    EXPECT_EQ(devices[1].faults[0].kind, FaultKind::Unplug);
    // A fault may act on another entry's device, named by its port. A port that no entry has is an
    // error.
    EXPECT_EQ(devices[1].faults[0].device, "1-2");
    EXPECT_FALSE(devices[2].present);
    EXPECT_EQ(devices[2].version, 0x0015);  // each entry starts from the defaults
    // The first device is the scenario's own.
    EXPECT_EQ(result.scenario->location, "1-2");
    // The unrelated list belongs to the whole scenario and stands beside devices; inside an entry
    // it is an unknown key.
    EXPECT_EQ(result.scenario->unrelated.size(), 1u);
}

// Mode "absent" clears present without a present key. It also lets image_complete be false, which
// is refused when the mode is left at its default, application.
TEST(ScenarioTest, AbsentModeMeansNotPresent) {
    const ScenarioResult result = ParseScenario(R"({"mode": "absent", "image_complete": false})");
    ASSERT_TRUE(result.scenario) << result.error;
    EXPECT_FALSE(result.scenario->present);
}

// One row of the table below. Both pointers refer to string literals, so they stay valid however
// gtest copies the rows.
struct BadScenario {
    const char* json;
    const char* message;  // a part of the error the operator sees
};

// Adds nothing to the gtest base class; TEST_P and INSTANTIATE_TEST_SUITE_P need a named fixture
// to bind the rows to.
class ScenarioErrorTest : public ::testing::TestWithParam<BadScenario> {};

TEST_P(ScenarioErrorTest, GivesAClearErrorAndNoScenario) {
    const ScenarioResult result = ParseScenario(GetParam().json);
    EXPECT_FALSE(result.scenario);
    // The message is matched in part, so a row pins only the telling words and the rest may
    // change. The full error is printed on a mismatch.
    EXPECT_NE(result.error.find(GetParam().message), std::string::npos) << result.error;
}

// Each row runs as its own test, numbered by position, so a row added in the middle renumbers
// those after it. Several values sit just past a limit: 256 for a block, 2 for half, 0 for
// occurrence, -1 for usb_ms and 17 characters for a type_text of at most 16. Nested errors carry
// the whole path, such as "devices"[1]."faults"[0]."location", with indexes from 0. Rules between
// keys are covered too: duplicate ports, shared state files, and device keys placed beside a
// devices list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioErrorTest,
    ::testing::Values(
        BadScenario{"{", "not valid JSON"}, BadScenario{"[]", "must be a JSON object"},
        BadScenario{R"({"colour": 1})", "unknown key \"colour\""},
        BadScenario{R"({"mode": "sleeping"})", "\"mode\" must be"},
        BadScenario{R"({"version": 70000})", "\"version\" must be a whole number from 0 to 65535"},
        BadScenario{R"({"version": "21"})", "\"0x...\""},
        BadScenario{R"({"version": 1.5})", "\"version\" must be a whole number"},
        BadScenario{R"({"usb_ms": -1})", "\"usb_ms\""},
        BadScenario{R"({"type_text": "seventeen chars!!"})", "at most 16"},
        BadScenario{R"({"image_complete": "yes"})", "true or false"},
        BadScenario{R"({"image_complete": false})", "incomplete image"},
        BadScenario{R"({"present": true, "mode": "absent"})", "contradicts"},
        BadScenario{R"({"blocks": {"256": ""}})", "from 0 to 255"},
        BadScenario{R"({"blocks": {"12": "abc"}})", "exactly 128 hex digits"},
        BadScenario{R"({"unrelated": {}})", "\"unrelated\" must be a list"},
        BadScenario{R"({"unrelated": [{"vendor_id": 1}]})", "\"unrelated\"[0].\"name\" is missing"},
        BadScenario{R"({"unrelated": [{"name": "a", "speed": 1}]})",
                    "unknown key \"unrelated\"[0].\"speed\""},
        BadScenario{R"({"faults": [{"kind": "explode"}]})",
                    "\"faults\"[0].\"kind\" must be one of"},
        BadScenario{R"({"faults": [{"command": 33}]})", "\"kind\" is missing"},
        BadScenario{R"({"faults": [{"kind": "late"}]})", "\"duration_ms\" is needed"},
        BadScenario{R"({"faults": [{"kind": "status"}]})", "\"status\" is needed"},
        BadScenario{R"({"faults": [{"kind": "swallow", "half": 2}]})",
                    "\"half\" must be a whole number from 0 to 1"},
        BadScenario{R"({"faults": [{"kind": "swallow", "mode": "absent"}]})",
                    "\"application\" or \"bootloader\""},
        BadScenario{R"({"faults": [{"kind": "swallow", "occurrence": 0}]})", "\"occurrence\""},
        BadScenario{R"({"state_file": ""})", "must not be empty"},
        BadScenario{R"({"location": "1/2"})", "\"location\" must be a port location"},
        BadScenario{R"({"location": ".."})", "must be a port location"},
        BadScenario{R"({"location": ""})", "must be a port location"},
        BadScenario{R"({"devices": []})", "\"devices\" must list 1 to 64 devices"},
        BadScenario{R"({"devices": {}})", "\"devices\" must be a list"},
        BadScenario{R"({"devices": [{"version": 1}]})", "\"devices\"[0].\"location\" is missing"},
        BadScenario{R"({"devices": [{"location": "1-1", "unrelated": []}]})",
                    "unknown key \"devices\"[0].\"unrelated\""},
        BadScenario{R"({"version": 33, "devices": [{"location": "1-1"}]})",
                    "\"version\" belongs in each entry of \"devices\""},
        BadScenario{R"({"devices": [{"location": "1-1"}, {"location": "1-1"}]})",
                    "\"devices\"[1].\"location\": two devices cannot sit at \"1-1\""},
        BadScenario{R"({"devices": [{"location": "1-1", "state_file": "s"},
                                    {"location": "1-2", "state_file": "s"}]})",
                    "\"devices\"[1].\"state_file\": each device needs its own state file"},
        BadScenario{R"({"devices": [{"location": "1-1", "mode": "sideways"}]})",
                    "\"devices\"[0].\"mode\" must be"},
        BadScenario{R"({"faults": [{"kind": "relocate"}]})", "\"location\" is needed"},
        BadScenario{R"({"faults": [{"kind": "plug"}]})", "\"device\" is needed"},
        BadScenario{R"({"faults": [{"kind": "unplug", "device": "1-9"}]})",
                    "\"faults\"[0].\"device\": no device sits at \"1-9\""},
        BadScenario{R"({"devices": [{"location": "1-1"}, {"location": "1-2",
                       "faults": [{"kind": "relocate", "location": "1-1"}]}]})",
                    "\"devices\"[1].\"faults\"[0].\"location\": \"1-1\" is a device's own port"}));

// Text that is not JSON: where, in plain words, never the parser's internal message.
TEST(ScenarioTest, NotJsonIsToldWithItsLineAndColumn) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Unlike the table above, these rows share one test: the checks in the body are EXPECTs, so a
    // bad row does not stop the rest.
    for (const Case& c : {
             // Lines and columns count from 1. In the "tru" row, two spaces, the quoted key, the
             // colon, a space and "tru" fill columns 1 to 16, so the newline at 17 is where it
             // breaks. A newline or a control character gets no "near" part. The text that ends
             // too early is 12 characters long, so its column is 13, one past the end. Text of
             // whitespace alone counts as empty.
             Case{"", "not valid JSON: the file is empty"},
             Case{" \r\n", "not valid JSON: the file is empty"},
             Case{"x", "not valid JSON at line 1, column 1 (near \"x\")"},
             Case{"{\n  \"present\": true,\n}", "not valid JSON at line 3, column 1 (near \"}\")"},
             Case{"{\n  \"present\": tru\n}", "not valid JSON at line 2, column 17"},
             Case{"{\"mode\": [1,", "not valid JSON: the text ends too early (line 1, column 13)"},
             Case{"{\"a\": \"\x01\"}", "not valid JSON at line 1, column 8"},
         }) {
        // Puts the input into each failure message, since the rows have no test names of their
        // own.
        SCOPED_TRACE(c.text);
        const ScenarioResult result = ParseScenario(c.text);
        EXPECT_FALSE(result.scenario);
        // Compared as a whole, so any change to this wording has to be made here as well.
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(ScenarioTest, ProjectScenariosLoad) {
    const std::filesystem::path dir = TARNWICK_SCENARIO_DIR;
    struct Expected {
        const char* file;
        bool present;
        DeviceMode mode;
        std::uint16_t version;
    };
    // The absent device still has a mode and a version, here equal to the defaults. For
    // two-devices.json the values checked are the first device's, because the scenario itself
    // holds that one.
    for (const Expected& expected :
         {Expected{"app-0015.json", true, DeviceMode::Application, 0x0015},
          Expected{"app-0021.json", true, DeviceMode::Application, 0x0021},
          Expected{"bootloader.json", true, DeviceMode::Bootloader, 0x0015},
          Expected{"absent.json", false, DeviceMode::Application, 0x0015},
          Expected{"two-devices.json", true, DeviceMode::Application, 0x0015}}) {
        const ScenarioResult result = LoadScenarioFile((dir / expected.file).string());
        // A file that fails to load ends the whole test, so the files listed after it go unchecked
        // until it is repaired.
        ASSERT_TRUE(result.scenario) << expected.file << ": " << result.error;
        EXPECT_EQ(result.scenario->present, expected.present) << expected.file;
        EXPECT_EQ(result.scenario->mode, expected.mode) << expected.file;
        EXPECT_EQ(result.scenario->version, expected.version) << expected.file;
    }
}

TEST(ScenarioTest, MissingFileIsAnError) {
    // A new directory of its own makes sure that none.json does not exist.
    test::TempDir dir;
    const ScenarioResult result = LoadScenarioFile((dir.Path() / "none.json").string());
    EXPECT_FALSE(result.scenario);
    EXPECT_NE(result.error.find("cannot open the scenario file"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::sim
