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

// Which event changes what, and when each "Virtual device" item can act, is the dialog logic's and
// tested with it; here, that each of the menu's actions reaches the dialog and that the actions'
// enabled states follow what it says.
using VirtualDeviceMenuTest = DialogFixture;

TEST_F(VirtualDeviceMenuTest, EachActionReachesTheDialogAndTheItemsFollow) {
    Start(ApplicationScenario());
    const auto action = [this](const char* name) {
        return dialog_->findChild<QAction*>(QString::fromUtf8(name));
    };
    struct Step {
        const char* action;
        const char* title;
        bool plugDevice, unplugDevice, unplugUnrelated;
    };
    for (const Step& step :
         {Step{"actionUnplugDevice", dialog::kTitleDisconnected, true, false, false},
          Step{"actionPlugDevice", dialog::kTitleConnected, false, true, false},
          Step{"actionPlugUnrelated", dialog::kTitleConnected, false, true, true},
          Step{"actionUnplugUnrelated", dialog::kTitleConnected, false, true, false}}) {
        SCOPED_TRACE(step.action);
        QAction* chosen = action(step.action);
        ASSERT_NE(chosen, nullptr);
        ASSERT_TRUE(chosen->isEnabled());
        chosen->trigger();
        Settle();
        EXPECT_EQ(Title(), QString::fromUtf8(step.title));
        EXPECT_EQ(action("actionPlugDevice")->isEnabled(), step.plugDevice);
        EXPECT_EQ(action("actionUnplugDevice")->isEnabled(), step.unplugDevice);
        EXPECT_TRUE(action("actionPlugUnrelated")->isEnabled());
        EXPECT_EQ(action("actionUnplugUnrelated")->isEnabled(), step.unplugUnrelated);
    }
    EXPECT_EQ(Visible(), BannerAndReadyLines());
}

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
