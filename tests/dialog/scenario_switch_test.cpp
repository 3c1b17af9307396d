// "Switch scenario...": a new device on the virtual bus from a file chosen by the operator, a
// file that cannot be used named once in the warning, and no switch during a run.
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/dialog/dialog_rig.h"

namespace tarnwick::test {
namespace {

using dialog::MenuItem;

// Counts matches that do not overlap, as each search resumes behind the last match: "aa" is found
// once in "aaa". The part must not be empty, since the search would then resume where it stood and
// never end.
int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

class ScenarioSwitchTest : public DialogRig {
protected:
    // Each call writes the same file name, so a second call in one test replaces the first file.
    // With nullptr nothing is written, yet the path is still returned, so a test can choose a file
    // that does not exist.
    std::string MakeFile(const char* content) {
        const std::filesystem::path path = folder_ / "bench scenario.json";
        if (content != nullptr) {
            // The stream is a temporary and closes at the end of this statement, so the content is
            // in the file before its path is handed out.
            std::ofstream(path, std::ios::binary) << content;
        }
        return Utf8(path);
    }
};

TEST_F(ScenarioSwitchTest, PutsTheNewDeviceOnTheBus) {
    Start(WithKeyboard(ApplicationScenario()));
    // The chooser's answer has to be queued before the click that asks for it.
    view_.scenarioPaths.push_back(MakeFile(R"({"mode": "bootloader"})"));
    logic_->OnSwitchScenario();
    Settle();
    EXPECT_EQ(view_.scenarioFolders, std::vector<std::string>{"/scenarios"});
    EXPECT_TRUE(view_.warnings.empty());
    EXPECT_EQ(bus_->Mode(), sim::DeviceMode::Bootloader);
    EXPECT_EQ(view_.title, dialog::kTitleBootloader);
    // The keyboard went with the old scenario.
    EXPECT_FALSE(view_.MenuItemEnabled(MenuItem::UnplugUnrelated));
}

TEST_F(ScenarioSwitchTest, ToOneWithAKeyboardAndNoDevice) {
    Start(ApplicationScenario());
    // The raw string's line break falls between two JSON members, where white space is allowed.
    view_.scenarioPaths.push_back(MakeFile(
        R"({"mode": "absent", "unrelated": [{"name": "keyboard", "vendor_id": "0x1209",
            "product_id": "0x0002", "manufacturer": "Generic", "product": "USB Keyboard"}]})"));
    logic_->OnSwitchScenario();
    Settle();
    // The message is evaluated only when the assertion fails, so front() is reached only with a
    // warning there.
    ASSERT_TRUE(view_.warnings.empty()) << view_.warnings.front();
    EXPECT_EQ(view_.title, dialog::kTitleDisconnected);
    EXPECT_TRUE(view_.MenuItemEnabled(MenuItem::PlugDevice));
    EXPECT_FALSE(view_.MenuItemEnabled(MenuItem::UnplugDevice));
    EXPECT_TRUE(view_.MenuItemEnabled(MenuItem::UnplugUnrelated));
}

TEST_F(ScenarioSwitchTest, CancelledChooserChangesNothing) {
    Start(ApplicationScenario());
    // No path was queued, which the view takes as a cancelled chooser.
    logic_->OnSwitchScenario();
    Settle();
    // The chooser did open, so it was the cancel that kept the device, not a refused click.
    EXPECT_EQ(view_.scenarioFolders.size(), 1u);
    EXPECT_EQ(bus_->Mode(), sim::DeviceMode::Application);
    EXPECT_TRUE(view_.warnings.empty());
}

TEST_F(ScenarioSwitchTest, NotDuringARun) {
    Start(ApplicationScenario());
    logic_->OnGetFirmwareVersion();
    // A path is ready, so a chooser opened by mistake would have a device to switch to.
    view_.scenarioPaths.push_back(MakeFile(R"({"mode": "bootloader"})"));
    logic_->OnSwitchScenario();
    EXPECT_TRUE(view_.scenarioFolders.empty());
    WaitForWorkers();
    // Looked at again after the run: the refused switch was not merely put off until its end.
    EXPECT_EQ(bus_->Mode(), sim::DeviceMode::Application);
}

struct BadScenario {
    const char* name;
    const char* content;  // nullptr: the file does not exist
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const BadScenario& c, std::ostream* os) {
    *os << c.name;
}

class BadScenarioTest : public ScenarioSwitchTest,
                        public ::testing::WithParamInterface<BadScenario> {};

TEST_P(BadScenarioTest, IsWarnedNamingTheFileOnceAndKeepsTheDevice) {
    Start(ApplicationScenario());
    const std::string path = MakeFile(GetParam().content);
    view_.scenarioPaths.push_back(path);
    logic_->OnSwitchScenario();
    Settle();
    ASSERT_EQ(view_.warnings.size(), 1u);
    // Exactly one: zero would leave the operator guessing which file is meant, and two would mean
    // the path was put in front of a message that already had it.
    EXPECT_EQ(Occurrences(view_.warnings.front(), path), 1) << view_.warnings.front();
    EXPECT_EQ(view_.title, dialog::kTitleConnected);
    EXPECT_EQ(bus_->Mode(), sim::DeviceMode::Application);
}

// A state file that is there but is no device state may be anything of the operator's: the
// switch is refused, and the file is neither taken for a fresh device nor written over.
TEST_F(ScenarioSwitchTest, StateFileThatIsNoDeviceStateIsRefused) {
    Start(ApplicationScenario());
    const std::filesystem::path notes = folder_ / "notes.txt";
    std::ofstream(notes, std::ios::binary) << "the operator's notes";
    // Built with the library, not as a raw string, so that characters in the path that JSON
    // reserves are escaped. The mode is a valid one, which leaves the state file as the reason for
    // the refusal.
    const std::string scenario =
        nlohmann::json{{"mode", "bootloader"}, {"state_file", Utf8(notes)}}.dump();
    const std::string path = MakeFile(scenario.c_str());
    view_.scenarioPaths.push_back(path);
    logic_->OnSwitchScenario();
    Settle();
    ASSERT_EQ(view_.warnings.size(), 1u);
    EXPECT_EQ(view_.warnings.front(),
              path + ": the device state file " + Utf8(notes) + " is not a device state");
    EXPECT_EQ(bus_->Mode(), sim::DeviceMode::Application);
    std::ifstream in(notes, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the operator's notes");
}

// The cases fail at successive stages: no file to open, text that does not parse, and valid JSON
// whose mode is not accepted.
INSTANTIATE_TEST_SUITE_P(Files, BadScenarioTest,
                         ::testing::Values(BadScenario{"Missing", nullptr},
                                           BadScenario{"NotJson", "{mode: app"},
                                           BadScenario{"UnknownMode", R"({"mode": "sideways"})"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::test
