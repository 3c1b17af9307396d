// Arrival and removal while no worker runs, with the device and with an unrelated interface.
#include <QAction>
#include <QFile>

#include "tests/app/dialog_fixture.h"

namespace tarnwick::test {
namespace {

// Makes devices come and go on the virtual bus and checks how the dialog's title, log, connection
// and menu follow. One table works through the menu's actions, the other changes the bus directly
// and reads which actions are enabled, and the DeviceReplugTest cases chain several events.
// Changes to the bus are followed by Settle(), which advances the virtual clock, polls the bus and
// waits until the dialog has finished looking for the device; expectations read before that could
// see the old state. Logs are compared as whole lists, so an extra line fails as surely as a
// missing one.
std::vector<AppendOp> BannerAndReadyLines() {
    std::vector<AppendOp> lines;
    for (const LogEntry& line : NoticeBannerLines()) {
        lines.push_back(AppendOp{line, kArial});
    }
    lines.push_back(AppendOp{PlainGreen(dialog::kLineConnected), kArial});
    lines.push_back(AppendOp{PlainYellow(dialog::kLineGetReady), kArial});
    return lines;
}

// The log of a device found in boot-loader mode: these two lines alone, without the notice banner.
std::vector<AppendOp> BootloaderLines() {
    return {AppendOp{PlainYellow(dialog::kLineBootloader), kArial},
            AppendOp{PlainWhite(dialog::kLineReplug), kArial}};
}

// Works on its own copy and returns it. Start() counts the unrelated entries and passes the count
// to the dialog, so one keyboard added here gives unrelatedAtStart = 1.
sim::Scenario WithKeyboard(sim::Scenario scenario) {
    sim::UnrelatedInterface keyboard;
    keyboard.name = "keyboard";
    keyboard.vendorId = 0x1209;
    keyboard.productId = 0x0002;
    keyboard.manufacturer = "Generic";
    keyboard.product = "USB Keyboard";
    scenario.unrelated.push_back(keyboard);
    return scenario;
}

struct EventCase {
    // Also becomes the end of the test's name, so it must be unique in its table and hold only
    // letters, digits or underscores.
    const char* name;
    // A plain function pointer: a lambda in the table converts to it only if it captures nothing.
    sim::Scenario (*scenario)();
    const char* menuAction;  // what the operator does, through the "Virtual device" menu
    const char* title;
    std::vector<AppendOp> (*lines)();
    bool connectionKept;  // the dialog's handle is the one it had before
};

void PrintTo(const EventCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceEventTest : public DialogFixture, public ::testing::WithParamInterface<EventCase> {};

TEST_P(DeviceEventTest, TitleLogAndConnection) {
    const EventCase& c = GetParam();
    Start(c.scenario());
    const std::string pathBefore = dialog_->Connection().OpenPath();

    auto* action = dialog_->findChild<QAction*>(QString::fromUtf8(c.menuAction));
    ASSERT_NE(action, nullptr);
    action->trigger();
    Settle();

    EXPECT_EQ(Title(), QString::fromUtf8(c.title));
    EXPECT_EQ(Visible(), c.lines());
    // False means "not compared", not "must differ": DevicePluggedIn starts without a device, so
    // it has no earlier connection to keep.
    if (c.connectionKept) {
        EXPECT_EQ(dialog_->Connection().OpenPath(), pathBefore);
    }
}

// DeviceUnplugged expects the start-up log and the same open path, so only the title may change
// when the device goes.
INSTANTIATE_TEST_SUITE_P(
    Events, DeviceEventTest,
    ::testing::Values(
        EventCase{"DevicePluggedIn", &AbsentScenario, "actionPlugDevice", dialog::kTitleConnected,
                  &BannerAndReadyLines, false},
        EventCase{"DeviceUnplugged", &ApplicationScenario, "actionUnplugDevice",
                  dialog::kTitleDisconnected, &BannerAndReadyLines, true},
        EventCase{"BootloaderUnplugged", &BootloaderScenario, "actionUnplugDevice",
                  dialog::kTitleDisconnected, &BootloaderLines, true},
        // An unrelated keyboard coming looks for the device again, as at start-up; going, it
        // leaves title, log and connection alone.
        EventCase{"UnrelatedPluggedIn", &ApplicationScenario, "actionPlugUnrelated",
                  dialog::kTitleConnected, &BannerAndReadyLines, true},
        EventCase{"UnrelatedUnplugged", [] { return WithKeyboard(ApplicationScenario()); },
                  "actionUnplugUnrelated", dialog::kTitleConnected, &BannerAndReadyLines, true},
        EventCase{"UnrelatedUnpluggedBootloader", [] { return WithKeyboard(BootloaderScenario()); },
                  "actionUnplugUnrelated", dialog::kTitleBootloader, &BootloaderLines, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The "Virtual device" menu offers what the operator's hand could do at the bench right now.
struct HandCase {
    const char* name;
    sim::Scenario (*scenario)();
    // Acts on the bus and not through the menu, so the items must also follow changes that the
    // menu did not make.
    void (*hand)(sim::VirtualBus&);
    // Rows give these by position: false, true, true, false means the device can be unplugged and
    // an unrelated interface plugged in, but there is none to unplug.
    bool plugDevice, unplugDevice, plugUnrelated, unplugUnrelated;
};

void PrintTo(const HandCase& c, std::ostream* os) {
    *os << c.name;
}

class VirtualDeviceMenuTest : public DialogFixture,
                              public ::testing::WithParamInterface<HandCase> {};

TEST_P(VirtualDeviceMenuTest, ItemsEnabledOnlyWhenTheyCanAct) {
    const HandCase& c = GetParam();
    Start(c.scenario());
    c.hand(*bus_);
    Settle();
    const auto enabled = [this](const char* name) {
        return dialog_->findChild<QAction*>(QString::fromUtf8(name))->isEnabled();
    };
    EXPECT_EQ(enabled("actionPlugDevice"), c.plugDevice);
    EXPECT_EQ(enabled("actionUnplugDevice"), c.unplugDevice);
    EXPECT_EQ(enabled("actionPlugUnrelated"), c.plugUnrelated);
    EXPECT_EQ(enabled("actionUnplugUnrelated"), c.unplugUnrelated);
}

// For rows that check the menu as the scenario leaves it at start-up.
void Untouched(sim::VirtualBus&) {}

// In every row exactly one of plugging and unplugging the device is enabled, and one more
// unrelated interface can be plugged in. Unplugging an unrelated one needs at least one present.
INSTANTIATE_TEST_SUITE_P(
    Bench, VirtualDeviceMenuTest,
    ::testing::Values(
        HandCase{"DeviceThere", &ApplicationScenario, &Untouched, false, true, true, false},
        HandCase{"BootloaderThere", &BootloaderScenario, &Untouched, false, true, true, false},
        HandCase{"NoDevice", &AbsentScenario, &Untouched, true, false, true, false},
        HandCase{"ScenarioKeyboard", [] { return WithKeyboard(ApplicationScenario()); }, &Untouched,
                 false, true, true, true},
        HandCase{"DeviceUnplugged", &ApplicationScenario,
                 [](sim::VirtualBus& bus) { bus.UnplugDevice(); }, true, false, true, false},
        HandCase{"DevicePluggedIn", &AbsentScenario, [](sim::VirtualBus& bus) { bus.PlugDevice(); },
                 false, true, true, false},
        HandCase{"KeyboardPluggedIn", &ApplicationScenario,
                 [](sim::VirtualBus& bus) { bus.PlugUnrelated(); }, false, true, true, true},
        HandCase{"TwoKeyboardsInOneOut", &ApplicationScenario,
                 [](sim::VirtualBus& bus) {
                     // Two in and one out leaves one, so unplugging must stay enabled; an item
                     // that merely followed the last event would be disabled here.
                     bus.PlugUnrelated();
                     bus.PlugUnrelated();
                     bus.UnplugUnrelated();
                 },
                 false, true, true, true},
        HandCase{"LastKeyboardOut", [] { return WithKeyboard(ApplicationScenario()); },
                 [](sim::VirtualBus& bus) { bus.UnplugUnrelated(); }, false, true, true, false},
        HandCase{"ScenarioSwitchedToOneWithAKeyboardAndNoDevice", &ApplicationScenario,
                 [](sim::VirtualBus& bus) { bus.ReplaceScenario(WithKeyboard(AbsentScenario())); },
                 true, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

using DeviceReplugTest = DialogFixture;

TEST_F(DeviceReplugTest, UnrelatedArrivalWhileIdleStartsTheLogAfresh) {
    Start(ApplicationScenario());
    dialog_->LogPane()->AppendLog(PlainGreen(u"an earlier run\r\n"), kArial);
    // Shows that the extra line is in the log, so the match at the end proves that it was cleared.
    ASSERT_NE(Visible(), BannerAndReadyLines());
    bus_->PlugUnrelated();
    Settle();
    EXPECT_EQ(Title(), QString::fromUtf8(dialog::kTitleConnected));
    EXPECT_EQ(Visible(), BannerAndReadyLines());
}

TEST_F(DeviceReplugTest, ReplugInBootloaderModeOnlyChangesTheTitle) {
    // Without a complete image the device can only start its boot-loader.
    sim::Scenario scenario = BootloaderScenario();
    // Has to be set before Start(), which takes a copy of the scenario.
    scenario.imageComplete = false;
    Start(scenario);
    bus_->UnplugDevice();
    Settle();
    // The final title equals the one at start-up, so without this check an unplugging that went
    // unnoticed would pass.
    ASSERT_EQ(Title(), QString::fromUtf8(dialog::kTitleDisconnected));
    bus_->PlugDevice();
    Settle();
    EXPECT_EQ(Title(), QString::fromUtf8(dialog::kTitleBootloader));
    EXPECT_EQ(Visible(), BootloaderLines());
    // Asks only for an open connection; the path may differ from the one before the unplugging.
    EXPECT_FALSE(dialog_->Connection().OpenPath().empty());
}

TEST_F(DeviceReplugTest, ReplugInApplicationModeStartsAFreshLog) {
    Start(ApplicationScenario());
    dialog_->Button(dialog::kIdGetFirmwareVersion)->click();
    // The run has to end first, so that both events arrive while no worker runs.
    WaitForWorkers();
    // If the version run left the log as it was, the last comparison would prove nothing about a
    // fresh start.
    ASSERT_NE(Visible(), BannerAndReadyLines());
    bus_->UnplugDevice();
    Settle();
    bus_->PlugDevice();
    Settle();
    EXPECT_EQ(Title(), QString::fromUtf8(dialog::kTitleConnected));
    EXPECT_EQ(Visible(), BannerAndReadyLines());
}

TEST_F(DeviceReplugTest, SwitchingTheScenarioPutsTheNewDeviceOnTheBus) {
    Start(ApplicationScenario());
    const QString file = backupDir_.filePath(QStringLiteral("bootloader.json"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"({"mode": "bootloader"})");
    // QFile buffers what is written; closing puts it on disk before SwitchScenario() opens the
    // file by name.
    out.close();

    QString error;
    ASSERT_TRUE(dialog_->SwitchScenario(file, &error)) << error.toStdString();
    Settle();
    // The mode shows that the bus took the new scenario, the title that the dialog noticed.
    EXPECT_EQ(bus_->Mode(), sim::DeviceMode::Bootloader);
    EXPECT_EQ(Title(), QString::fromUtf8(dialog::kTitleBootloader));
}

}  // namespace
}  // namespace tarnwick::test
