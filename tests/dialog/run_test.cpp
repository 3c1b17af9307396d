// The life of a run: the buttons and items at the click, during the run and after it, one
// worker at a time, the focus and the progress at the end, closing refused meanwhile, and a
// dialog that goes while a worker runs.
#include "tests/dialog/dialog_rig.h"

namespace tarnwick::test {
namespace {

using dialog::MenuItem;
using dialog::Note;

int CountLines(const std::vector<AppendOp>& lines, const std::u16string& text) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const AppendOp& op) { return op.entry.text == text; }));
}

struct ClickCase {
    const char* name;
    sim::Scenario (*scenario)();
    void (dialog::DialogLogic::*click)();
    const char16_t* verdict;  // a line the finished run shows
};

void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.name;
}

class RunLifeTest : public DialogRig, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(RunLifeTest, DisabledFromTheClickUntilTheEnd) {
    const ClickCase& c = GetParam();
    Start(c.scenario());
    ((*logic_).*(c.click))();
    // Disabled by the click itself, before the worker thread had a chance to run.
    EXPECT_TRUE(logic_->WorkerRunning());
    EXPECT_FALSE(view_.buttonsEnabled);
    EXPECT_FALSE(view_.MenuItemEnabled(MenuItem::Recover));
    EXPECT_FALSE(view_.MenuItemEnabled(MenuItem::SwitchScenario));

    // Any start clicked again meanwhile starts nothing.
    logic_->OnUpgrade();
    logic_->OnGetFirmwareVersion();
    logic_->OnRecover();
    WaitForWorkers();

    const std::vector<AppendOp> lines = view_.Visible();
    EXPECT_TRUE(view_.Shows(c.verdict));
    EXPECT_EQ(CountLines(lines, c.verdict), 1);
    EXPECT_TRUE(view_.buttonsEnabled);
    EXPECT_TRUE(view_.MenuItemEnabled(MenuItem::SwitchScenario));
    EXPECT_EQ(view_.focus, "LogPane");
    EXPECT_EQ(view_.progressTotal, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, RunLifeTest,
    ::testing::Values(ClickCase{"VersionQuery", &ApplicationScenario,
                                &dialog::DialogLogic::OnGetFirmwareVersion,
                                u"Your device firmware is the latest version.\r\n"},
                      ClickCase{"Upgrade", &ApplicationScenario, &dialog::DialogLogic::OnUpgrade,
                                u"\r\nUpdate your device OK\r\n"},
                      ClickCase{"Recover", &StuckInBootloader, &dialog::DialogLogic::OnRecover,
                                u"Recovery your device firmware:\r\n"},
                      ClickCase{"UpgradeWithoutADevice", &AbsentScenario,
                                &dialog::DialogLogic::OnUpgrade,
                                u"Error,Can not enter application mode.\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The system refuses the thread of a run (no resources left): nothing reaches the device, the
// dialog is as the click found it and says why, and a later click runs.
TEST_P(RunLifeTest, ARefusedThreadLeavesTheDialogAsTheClickFoundIt) {
    const ClickCase& c = GetParam();
    bool refuse = true;
    startThread_ = [&refuse](std::function<void()> body) {
        if (refuse) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread");
        }
        return std::thread(std::move(body));
    };
    Start(c.scenario());
    const bool recoverBefore = view_.MenuItemEnabled(MenuItem::Recover);
    bus_->ClearTraffic();

    ((*logic_).*(c.click))();
    AwaitLooks();  // Recover looks for the device again first
    EXPECT_FALSE(logic_->WorkerRunning());
    EXPECT_TRUE(bus_->Traffic().empty());
    EXPECT_TRUE(view_.buttonsEnabled);
    EXPECT_EQ(view_.MenuItemEnabled(MenuItem::Recover), recoverBefore);
    EXPECT_TRUE(view_.MenuItemEnabled(MenuItem::SwitchScenario));
    EXPECT_EQ(view_.focus, "Upgrade");
    EXPECT_EQ(view_.warnings, std::vector<std::string>{dialog::kRunNotStarted});

    refuse = false;
    ((*logic_).*(c.click))();
    WaitForWorkers();
    EXPECT_TRUE(view_.Shows(c.verdict));
    EXPECT_TRUE(logic_->OnCloseRequested(1));
}

TEST_F(DialogRig, UpgradeShowsItsPagesWhileProgramming) {
    Start(ApplicationScenario());
    logic_->OnUpgrade();
    int mostPages = 0;
    int total = 0;
    ASSERT_TRUE(view_.RunUntil([&] {
        mostPages = std::max(mostPages, view_.progressProgrammed);
        total = std::max(total, view_.progressTotal);
        return !logic_->WorkerRunning();
    }));
    EXPECT_EQ(total, 161);  // the image's pages
    EXPECT_GT(mostPages, 100);
    EXPECT_EQ(view_.progressTotal, 0);  // hidden at the end
    EXPECT_EQ(bus_->BootloaderRequests(), 1);
}

// The note stays where the operator may be reading it (a key meant for it must not fall through
// to the dialog when it vanishes) and says when closing is safe.
TEST_F(DialogRig, CloseIsRefusedDuringARunAndTheNoteSaysWhenItHasEnded) {
    Start(ApplicationScenario());
    logic_->OnUpgrade();
    for (const int result : {0, 1, 2}) {
        EXPECT_FALSE(logic_->OnCloseRequested(result));
    }
    EXPECT_FALSE(view_.endedWith.has_value());
    EXPECT_TRUE(view_.NoteShown(Note::CloseRefused));
    EXPECT_EQ(view_.noteTexts.count(Note::CloseRefused), 0u);  // its own text while refused

    WaitForWorkers();
    EXPECT_TRUE(view_.Shows(u"\r\nUpdate your device OK\r\n"));
    EXPECT_TRUE(view_.NoteShown(Note::CloseRefused));
    EXPECT_EQ(view_.noteTexts[Note::CloseRefused], dialog::kCloseNowSafe);
    EXPECT_FALSE(view_.endedWith.has_value());
    EXPECT_TRUE(logic_->OnCloseRequested(2));
    EXPECT_EQ(view_.endedWith, 2);
}

TEST_F(DialogRig, ACloseNoteTheOperatorDismissedStaysAwayAfterTheRun) {
    Start(ApplicationScenario());
    logic_->OnGetFirmwareVersion();
    EXPECT_FALSE(logic_->OnCloseRequested(2));
    view_.notes.erase(Note::CloseRefused);  // read and dismissed
    WaitForWorkers();
    EXPECT_FALSE(view_.NoteShown(Note::CloseRefused));
    // A refusal in a later run says again that the run cannot be stopped.
    logic_->OnGetFirmwareVersion();
    EXPECT_FALSE(logic_->OnCloseRequested(2));
    EXPECT_TRUE(view_.NoteShown(Note::CloseRefused));
    EXPECT_EQ(view_.noteTexts.count(Note::CloseRefused), 0u);
}

TEST_F(DialogRig, CloseWhileIdleEndsTheDialogWithoutANote) {
    Start(AbsentScenario());
    EXPECT_TRUE(logic_->OnCloseRequested(1));
    EXPECT_EQ(view_.endedWith, 1);
    EXPECT_FALSE(view_.NoteShown(Note::CloseRefused));
}

// An impatient bench during an upgrade: other HID devices coming and going between every two
// steps of the run, every start clicked again and again, the window closed again and again.
// The run finishes on its own, once, with its log intact.
TEST_F(DialogRig, UpgradeSurvivesEventStormsClicksAndCloseAttempts) {
    Start(ApplicationScenario());
    logic_->OnUpgrade();
    int rounds = 0;
    std::size_t stepsSeen = 0;
    bool keyboardIn = false;
    ASSERT_TRUE(view_.RunUntil([&] {
        if (!logic_->WorkerRunning()) {
            return true;
        }
        // A hand between every two steps of the worker's log.
        if (view_.log.Operations().size() == stepsSeen) {
            return false;
        }
        stepsSeen = view_.log.Operations().size();
        ++rounds;
        keyboardIn ? logic_->OnUnplugUnrelated() : logic_->OnPlugUnrelated();
        keyboardIn = !keyboardIn;
        logic_->OnUpgrade();
        logic_->OnGetFirmwareVersion();
        logic_->OnRecover();
        EXPECT_FALSE(logic_->OnCloseRequested(2));
        return false;
    }));
    EXPECT_FALSE(view_.endedWith.has_value());
    EXPECT_GT(rounds, 100);

    const std::vector<AppendOp> lines = view_.Visible();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().entry.text, u"Enter application mode:\r\n");
    // One run: its first entry and its re-entry, one verdict, no banner in between.
    EXPECT_EQ(CountLines(lines, u"Enter application mode:\r\n"), 2);
    EXPECT_EQ(CountLines(lines, u"\r\nUpdate your device OK\r\n"), 1);
    EXPECT_EQ(CountLines(lines, NoticeBannerLines().front().text), 0);
    EXPECT_EQ(bus_->FirmwareVersion(), 0x0021);
    EXPECT_EQ(bus_->BootloaderRequests(), 1);
    EXPECT_TRUE(view_.buttonsEnabled);
    EXPECT_FALSE(view_.MenuItemEnabled(MenuItem::Recover));
}

TEST_F(DialogRig, ADialogThatGoesWaitsForItsWorker) {
    Start(ApplicationScenario());
    logic_->OnUpgrade();
    logic_.reset();  // handles the worker's calls until it has ended
    EXPECT_TRUE(view_.Shows(u"\r\nUpdate your device OK\r\n"));
    EXPECT_EQ(bus_->FirmwareVersion(), 0x0021);
}

TEST_F(DialogRig, BootLoaderModeButtonRequestsTheBootloaderAndNothingElse) {
    Start(ApplicationScenario());
    const std::vector<AppendOp> before = view_.Visible();
    logic_->OnBootLoaderMode();
    EXPECT_EQ(bus_->BootloaderRequests(), 1);
    EXPECT_FALSE(logic_->WorkerRunning());
    EXPECT_EQ(view_.Visible(), before);
    Settle();
    EXPECT_EQ(view_.title, dialog::kTitleBootloader);
}

// On the real clock, time passes by itself and the device's timed events wait for someone to
// look: the front end's poll. Here a clock the test moves by hand stands in for it.
class HandClock final : public Clock {
public:
    std::chrono::milliseconds Now() const override { return now_; }
    void SleepFor(std::chrono::milliseconds duration) override { now_ += duration; }
    void Move(std::chrono::milliseconds duration) { now_ += duration; }

private:
    std::chrono::milliseconds now_{0};
};

TEST(DialogPollTest, TimedEventsHappenWhenPolled) {
    HandClock clock;
    const DeviceSettings settings = DeviceSettings::Defaults();
    sim::VirtualBus bus(clock, ApplicationScenario(), settings);
    RecordingView view;
    dialog::DialogSetup setup(bus, clock, settings);
    setup.virtualBus = &bus;
    dialog::DialogLogic logic(view, std::move(setup));
    const auto looked = [&] { return view.RunUntil([&] { return !logic.LookingForDevice(); }); };
    logic.OnInitDialog();
    ASSERT_TRUE(looked());
    ASSERT_EQ(view.title, dialog::kTitleConnected);

    logic.OnBootLoaderMode();  // the device restarts into its boot-loader
    view.Drain();
    ASSERT_TRUE(looked());
    ASSERT_EQ(view.title, dialog::kTitleDisconnected);
    clock.Move(std::chrono::seconds(5));
    view.Drain();
    ASSERT_TRUE(looked());
    EXPECT_EQ(view.title, dialog::kTitleDisconnected);  // nobody looked yet
    logic.Poll();
    view.Drain();
    ASSERT_TRUE(looked());
    EXPECT_EQ(view.title, dialog::kTitleBootloader);
}

}  // namespace
}  // namespace tarnwick::test
