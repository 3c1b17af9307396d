// The dialog as it comes up in each device state: title, lines and their colours, the banner,
// the focus step, the buttons and the menu items; and the note when notifications are missing.
#include "tests/dialog/dialog_rig.h"

namespace tarnwick::test {
namespace {

using dialog::MenuItem;
using dialog::Note;

struct StartCase {
    const char* name;
    sim::Scenario (*scenario)();
    const char* title;
    std::vector<AppendOp> (*lines)();
    bool recover;  // the item, and the note that points to it
    bool plugDevice;
    bool unplugUnrelated;
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class StartUpTest : public DialogRig, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUpTest, TitleLinesFocusAndItems) {
    const StartCase& c = GetParam();
    Start(c.scenario());

    EXPECT_EQ(view_.title, c.title);
    EXPECT_EQ(view_.titles, std::vector<std::string>{c.title});
    EXPECT_EQ(view_.Visible(), c.lines());
    // The focus step comes after the last line, in every state.
    ASSERT_FALSE(view_.log.Operations().empty());
    EXPECT_EQ(view_.log.Operations().back(), LogOp{ReleaseFocusOp{}});
    EXPECT_EQ(view_.focus, "Upgrade");
    EXPECT_TRUE(view_.buttonsEnabled);
    EXPECT_EQ(view_.progressTotal, 0);
    // A device waiting in its boot-loader gets a pointer to Recover, beside the log.
    EXPECT_EQ(view_.NoteShown(Note::RecoverHint), c.recover);
    EXPECT_EQ(view_.notes.size(), c.recover ? 1u : 0u);

    EXPECT_EQ(view_.MenuItemEnabled(MenuItem::Recover), c.recover);
    EXPECT_EQ(view_.MenuItemEnabled(MenuItem::PlugDevice), c.plugDevice);
    EXPECT_EQ(view_.MenuItemEnabled(MenuItem::UnplugDevice), !c.plugDevice);
    EXPECT_TRUE(view_.MenuItemEnabled(MenuItem::PlugUnrelated));
    EXPECT_EQ(view_.MenuItemEnabled(MenuItem::UnplugUnrelated), c.unplugUnrelated);
    EXPECT_TRUE(view_.MenuItemEnabled(MenuItem::SwitchScenario));
    // The connection holds the device found, or nothing.
    EXPECT_EQ(logic_->Connection().OpenPath().empty(), c.plugDevice);
}

INSTANTIATE_TEST_SUITE_P(
    DeviceStates, StartUpTest,
    ::testing::Values(StartCase{"Application", &ApplicationScenario, dialog::kTitleConnected,
                                &BannerAndReadyLines, false, false, false},
                      // Not cleared and no banner: only the two lines.
                      StartCase{"Bootloader", &StuckInBootloader, dialog::kTitleBootloader,
                                &BootloaderLines, true, false, false},
                      StartCase{"Absent", &AbsentScenario, dialog::kTitleDisconnected,
                                [] { return std::vector<AppendOp>{}; }, false, true, false},
                      StartCase{"ApplicationBesideAKeyboard",
                                [] { return WithKeyboard(ApplicationScenario()); },
                                dialog::kTitleConnected, &BannerAndReadyLines, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogRig, ApplicationStartClearsThePaneBeforeTheBanner) {
    Start(ApplicationScenario());
    const std::vector<LogOp>& ops = view_.log.Operations();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front(), LogOp{ClearOp{}});
    // The banner's notice is bold red; the ready line yellow.
    const std::vector<AppendOp> shown = view_.Visible();
    ASSERT_EQ(shown.size(), 12u);
    EXPECT_EQ(shown[1].entry.text, u"NOTICE:\r\n");
    EXPECT_TRUE(shown[1].entry.bold);
    EXPECT_EQ(shown[1].entry.colour, kRed);
    EXPECT_EQ(shown[11].entry.colour, kYellow);
}

TEST_F(DialogRig, MissingNotificationsAreNotedWithTheirReasonAndTheDialogGoesOn) {
    bus_ = std::make_unique<sim::VirtualBus>(clock_, ApplicationScenario(), settings_);
    dialog::DialogSetup setup(*bus_, clock_, settings_);
    setup.notificationsActive = false;
    setup.notificationError = "no udev monitor";
    logic_ = std::make_unique<dialog::DialogLogic>(view_, std::move(setup));
    logic_->OnInitDialog();
    AwaitLooks();

    ASSERT_TRUE(view_.NoteShown(Note::NotificationFailed));
    EXPECT_EQ(view_.notes[Note::NotificationFailed], "no udev monitor");
    EXPECT_EQ(view_.title, dialog::kTitleConnected);
    EXPECT_EQ(view_.Visible(), BannerAndReadyLines());
}

TEST_F(DialogRig, WithoutSimulationTheVirtualDeviceItemsAreLeftAlone) {
    Start(AbsentScenario(), /*simulate=*/false);
    for (MenuItem item : {MenuItem::PlugDevice, MenuItem::UnplugDevice, MenuItem::PlugUnrelated,
                          MenuItem::UnplugUnrelated, MenuItem::SwitchScenario}) {
        EXPECT_EQ(view_.menuItems.count(item), 0u) << static_cast<int>(item);
    }
    EXPECT_EQ(view_.title, dialog::kTitleDisconnected);
    // The menu's calls act on nothing.
    logic_->OnPlugDevice();
    logic_->OnSwitchScenario();
    view_.Drain();
    EXPECT_FALSE(bus_->DevicePresent());
    EXPECT_TRUE(view_.scenarioFolders.empty());
}

TEST_F(DialogRig, AboutIsTheViewsDialog) {
    Start(ApplicationScenario());
    logic_->OnAboutInfo();
    EXPECT_EQ(view_.aboutShown, 1);
}

}  // namespace
}  // namespace tarnwick::test
