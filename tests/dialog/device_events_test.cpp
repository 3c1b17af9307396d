// Arrivals and removals of the device and of unrelated interfaces: while idle, during a run
// (only the title follows), from the platform's notifications and from the virtual bus; the
// "Virtual device" items; events that come after the dialog is gone.
#include "tests/dialog/dialog_rig.h"

namespace tarnwick::test {
namespace {

using dialog::MenuItem;

// What the operator's hand does at the bench, through the "Virtual device" menu.
enum class Hand { PlugDevice, UnplugDevice, PlugUnrelated, UnplugUnrelated };

void Do(dialog::DialogLogic& logic, Hand hand) {
    switch (hand) {
    case Hand::PlugDevice:
        logic.OnPlugDevice();
        break;
    case Hand::UnplugDevice:
        logic.OnUnplugDevice();
        break;
    case Hand::PlugUnrelated:
        logic.OnPlugUnrelated();
        break;
    case Hand::UnplugUnrelated:
        logic.OnUnplugUnrelated();
        break;
    }
}

struct EventCase {
    const char* name;
    sim::Scenario (*scenario)();
    Hand hand;
    const char* title;
    std::vector<AppendOp> (*lines)();
    bool connectionKept;  // the dialog's handle is the one it had before
};

void PrintTo(const EventCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceEventTest : public DialogRig, public ::testing::WithParamInterface<EventCase> {};

TEST_P(DeviceEventTest, WhileIdle) {
    const EventCase& c = GetParam();
    Start(c.scenario());
    const std::string pathBefore = logic_->Connection().OpenPath();
    Do(*logic_, c.hand);
    Settle();

    EXPECT_EQ(view_.title, c.title);
    EXPECT_EQ(view_.Visible(), c.lines());
    if (c.connectionKept) {
        EXPECT_EQ(logic_->Connection().OpenPath(), pathBefore);
    }
    EXPECT_TRUE(view_.buttonsEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Events, DeviceEventTest,
    ::testing::Values(
        EventCase{"DevicePluggedIn", &AbsentScenario, Hand::PlugDevice, dialog::kTitleConnected,
                  &BannerAndReadyLines, false},
        EventCase{"DeviceUnplugged", &ApplicationScenario, Hand::UnplugDevice,
                  dialog::kTitleDisconnected, &BannerAndReadyLines, true},
        EventCase{"BootloaderUnplugged", &BootloaderScenario, Hand::UnplugDevice,
                  dialog::kTitleDisconnected, &BootloaderLines, true},
        // An unrelated keyboard coming looks for the device again, as at start-up; going, it
        // leaves title, log and connection alone.
        EventCase{"UnrelatedPluggedIn", &ApplicationScenario, Hand::PlugUnrelated,
                  dialog::kTitleConnected, &BannerAndReadyLines, true},
        EventCase{"UnrelatedUnplugged", [] { return WithKeyboard(ApplicationScenario()); },
                  Hand::UnplugUnrelated, dialog::kTitleConnected, &BannerAndReadyLines, true},
        EventCase{"UnrelatedUnpluggedBesideTheBootloader",
                  [] { return WithKeyboard(BootloaderScenario()); }, Hand::UnplugUnrelated,
                  dialog::kTitleBootloader, &BootloaderLines, true},
        EventCase{"UnrelatedPluggedInWithoutTheDevice", &AbsentScenario, Hand::PlugUnrelated,
                  dialog::kTitleDisconnected, [] { return std::vector<AppendOp>{}; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogRig, BootloaderArrivalOnlyChangesTheTitle) {
    Start(StuckInBootloader());
    logic_->OnUnplugDevice();
    Settle();
    ASSERT_EQ(view_.title, dialog::kTitleDisconnected);
    logic_->OnPlugDevice();
    Settle();
    EXPECT_EQ(view_.title, dialog::kTitleBootloader);
    EXPECT_EQ(view_.Visible(), BootloaderLines());
    EXPECT_FALSE(logic_->Connection().OpenPath().empty());
    EXPECT_EQ(view_.log.Operations().back(), LogOp{ReleaseFocusOp{}});
}

TEST_F(DialogRig, UnrelatedArrivalWhileIdleStartsTheLogAfresh) {
    Start(ApplicationScenario());
    view_.AppendLog(PlainGreen(u"an earlier run\r\n"), kArial);
    logic_->OnPlugUnrelated();
    Settle();
    EXPECT_EQ(view_.Visible(), BannerAndReadyLines());
}

// The platform's own notifications, forwarded by the front end: they say only that something
// came or went, and the logic looks for itself.
TEST_F(DialogRig, PlatformNotificationsLookForTheDevice) {
    Start(ApplicationScenario(), /*simulate=*/false);
    bus_->PlugUnrelated();
    bus_->UnplugUnrelated();
    Settle();
    ASSERT_TRUE(view_.Visible() == BannerAndReadyLines());
    logic_->OnDeviceRemoval();  // the keyboard went
    AwaitLooks();
    EXPECT_EQ(view_.title, dialog::kTitleConnected);

    bus_->UnplugDevice();
    Settle();
    logic_->OnDeviceRemoval();
    AwaitLooks();
    EXPECT_EQ(view_.title, dialog::kTitleDisconnected);

    bus_->PlugDevice();
    Settle();
    view_.AppendLog(PlainGreen(u"left over\r\n"), kArial);
    logic_->OnDeviceArrival();
    AwaitLooks();
    EXPECT_EQ(view_.title, dialog::kTitleConnected);
    EXPECT_EQ(view_.Visible(), BannerAndReadyLines());
}

// During a run the worker owns the connection and the log: every event changes the title at
// most, and the log goes on as the run's own.
struct RunEventCase {
    const char* name;
    sim::Scenario (*scenario)();
    Hand hand;
    const char* title;
    bool unplugUnrelated;  // the item, which tells that the event was handled
};

void PrintTo(const RunEventCase& c, std::ostream* os) {
    *os << c.name;
}

class EventDuringRunTest : public DialogRig, public ::testing::WithParamInterface<RunEventCase> {};

TEST_P(EventDuringRunTest, OnlyTheTitleFollows) {
    const RunEventCase& c = GetParam();
    Start(c.scenario());
    logic_->OnGetFirmwareVersion();
    // The device is back from its restart and answers the worker.
    RunUntilShown(u"Your device firmware version is ");
    ASSERT_EQ(view_.title, dialog::kTitleConnected);
    const std::vector<AppendOp> before = view_.Visible();
    const std::string pathBefore = logic_->Connection().OpenPath();

    Do(*logic_, c.hand);
    ASSERT_TRUE(view_.RunPostedUntil([&] {
        return view_.title == c.title &&
               view_.MenuItemEnabled(MenuItem::UnplugUnrelated) == c.unplugUnrelated &&
               view_.MenuItemEnabled(MenuItem::UnplugDevice) == (c.hand != Hand::UnplugDevice);
    }));

    EXPECT_EQ(view_.Visible(), before);
    EXPECT_EQ(logic_->Connection().OpenPath(), pathBefore);
    EXPECT_FALSE(view_.buttonsEnabled);
    EXPECT_FALSE(view_.MenuItemEnabled(MenuItem::Recover));

    WaitForWorkers();
    // The run's log from its first line, without a banner in between.
    const std::vector<AppendOp> after = view_.Visible();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().entry.text, u"Enter application mode:\r\n");
    for (const AppendOp& op : after) {
        EXPECT_NE(op.entry.text, NoticeBannerLines().front().text);
    }
    EXPECT_TRUE(view_.buttonsEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventDuringRunTest,
    ::testing::Values(RunEventCase{"UnrelatedPluggedIn", &ApplicationScenario, Hand::PlugUnrelated,
                                   dialog::kTitleConnected, true},
                      RunEventCase{"UnrelatedUnplugged",
                                   [] { return WithKeyboard(ApplicationScenario()); },
                                   Hand::UnplugUnrelated, dialog::kTitleConnected, false},
                      RunEventCase{"DeviceUnplugged", &ApplicationScenario, Hand::UnplugDevice,
                                   dialog::kTitleDisconnected, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogRig, UpgradeRunsThroughTheDevicesOwnComingsAndGoings) {
    Start(ApplicationScenario());
    logic_->OnUpgrade();
    WaitForWorkers();
    // The device left and came back twice; the arrivals touched only the title.
    const std::vector<std::string>& titles = view_.titles;
    EXPECT_NE(std::find(titles.begin(), titles.end(), dialog::kTitleBootloader), titles.end());
    EXPECT_EQ(view_.title, dialog::kTitleConnected);
    const std::vector<AppendOp> lines = view_.Visible();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().entry.text, u"Enter application mode:\r\n");
    EXPECT_TRUE(view_.Shows(u"\r\nUpdate your device OK\r\n"));
    EXPECT_FALSE(view_.Shows(NoticeBannerLines().front().text));
    EXPECT_EQ(bus_->FirmwareVersion(), 0x0021);
}

// The "Virtual device" menu offers what a hand could do at the bench right now.
struct HandCase {
    const char* name;
    sim::Scenario (*scenario)();
    std::vector<Hand> hands;
    bool plugDevice, unplugDevice, unplugUnrelated;
    void (*bench)(sim::VirtualBus&) = nullptr;  // what changes on the bus itself, after the hands
};

void PrintTo(const HandCase& c, std::ostream* os) {
    *os << c.name;
}

class VirtualDeviceItemsTest : public DialogRig, public ::testing::WithParamInterface<HandCase> {};

TEST_P(VirtualDeviceItemsTest, EnabledOnlyWhenTheyCanAct) {
    const HandCase& c = GetParam();
    Start(c.scenario());
    for (Hand hand : c.hands) {
        Do(*logic_, hand);
    }
    if (c.bench != nullptr) {
        c.bench(*bus_);
    }
    Settle();
    EXPECT_EQ(view_.MenuItemEnabled(MenuItem::PlugDevice), c.plugDevice);
    EXPECT_EQ(view_.MenuItemEnabled(MenuItem::UnplugDevice), c.unplugDevice);
    EXPECT_TRUE(view_.MenuItemEnabled(MenuItem::PlugUnrelated));
    EXPECT_EQ(view_.MenuItemEnabled(MenuItem::UnplugUnrelated), c.unplugUnrelated);
}

INSTANTIATE_TEST_SUITE_P(
    Bench, VirtualDeviceItemsTest,
    ::testing::Values(
        HandCase{"DeviceThere", &ApplicationScenario, {}, false, true, false},
        HandCase{"BootloaderThere", &BootloaderScenario, {}, false, true, false},
        HandCase{"NoDevice", &AbsentScenario, {}, true, false, false},
        HandCase{"ScenarioKeyboard",
                 [] { return WithKeyboard(ApplicationScenario()); },
                 {},
                 false,
                 true,
                 true},
        HandCase{"DeviceUnplugged", &ApplicationScenario, {Hand::UnplugDevice}, true, false, false},
        HandCase{"DevicePluggedIn", &AbsentScenario, {Hand::PlugDevice}, false, true, false},
        HandCase{
            "KeyboardPluggedIn", &ApplicationScenario, {Hand::PlugUnrelated}, false, true, true},
        HandCase{"TwoKeyboardsInOneOut",
                 &ApplicationScenario,
                 {Hand::PlugUnrelated, Hand::PlugUnrelated, Hand::UnplugUnrelated},
                 false,
                 true,
                 true},
        HandCase{"LastKeyboardOut",
                 [] { return WithKeyboard(ApplicationScenario()); },
                 {Hand::UnplugUnrelated},
                 false,
                 true,
                 false},
        HandCase{
            "ScenarioSwitchedToOneWithAKeyboardAndNoDevice",
            &ApplicationScenario,
            {},
            true,
            false,
            true,
            [](sim::VirtualBus& bus) { bus.ReplaceScenario(WithKeyboard(AbsentScenario())); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogRig, EventsQueuedWhenTheDialogGoesAreDropped) {
    Start(ApplicationScenario());
    const std::vector<std::string> titlesBefore = view_.titles;
    logic_->OnUnplugDevice();
    ASSERT_GT(view_.QueuedCalls(), 0u);  // told, not yet handled
    logic_.reset();
    view_.Drain();
    EXPECT_EQ(view_.titles, titlesBefore);
}

}  // namespace
}  // namespace tarnwick::test
