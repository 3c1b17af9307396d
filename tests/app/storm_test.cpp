// An impatient bench during an upgrade: other HID devices coming and going all the time, every
// button clicked again and again, the window closed again and again. The run must finish on its
// own, once, with its log intact, and nothing may deadlock.
#include <QAction>
#include <QElapsedTimer>
#include <QPushButton>

#include "log/writers.h"
#include "tests/app/dialog_fixture.h"

namespace tarnwick::test {
namespace {

int CountLines(const std::vector<AppendOp>& lines, const std::u16string& text) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const AppendOp& op) { return op.entry.text == text; }));
}

using StormTest = DialogFixture;

TEST_F(StormTest, UpgradeSurvivesEventStormsClicksAndCloseAttempts) {
    Start(ApplicationScenario());
    QAction* recover = dialog_->findChild<QAction*>(QStringLiteral("actionRecover"));
    ASSERT_NE(recover, nullptr);

    dialog_->Button(dialog::kIdUpgrade)->click();
    int rounds = 0;
    bool keyboardIn = false;
    QElapsedTimer sinceLastRound;
    sinceLastRound.start();
    const bool finished = WaitUntil([&] {
        if (!dialog_->WorkerRunning()) {
            return true;
        }
        // Once the verdict is out the hand rests: an arrival handled after the run's end would
        // rightly start the log afresh, and the worker's last lines queue behind whatever the
        // hand did before, so all of that is still handled during the run.
        if (Shows(u"\r\nUpdate your device OK\r\n") || sinceLastRound.elapsed() < 3) {
            return false;
        }
        // A hand at the bench every few milliseconds: far faster than anyone plugs, slow enough
        // to leave the worker its turns.
        sinceLastRound.restart();
        ++rounds;
        keyboardIn ? bus_->UnplugUnrelated() : bus_->PlugUnrelated();
        keyboardIn = !keyboardIn;
        for (int id : {dialog::kIdUpgrade, dialog::kIdGetFirmwareVersion, dialog::kIdOk,
                       dialog::kIdCancel}) {
            QTest::mouseClick(dialog_->Button(id), Qt::LeftButton);
        }
        if (recover->isEnabled()) {
            recover->trigger();
        }
        dialog_->close();
        return false;
    });
    ASSERT_TRUE(finished) << "the run did not end after " << rounds << " rounds; last line: "
                          << ToUtf8(Visible().empty() ? u"" : Visible().back().entry.text);
    EXPECT_GT(rounds, 10);

    const std::vector<AppendOp> lines = Visible();
    EXPECT_EQ(lines.front().entry.text, u"Enter application mode:\r\n");
    // One run: its first entry and its re-entry, one verdict, no banner in between.
    EXPECT_EQ(CountLines(lines, u"Enter application mode:\r\n"), 2);
    EXPECT_EQ(CountLines(lines, u"\r\nUpdate your device OK\r\n"), 1);
    EXPECT_EQ(CountLines(lines, NoticeBannerLines().front().text), 0);
    EXPECT_EQ(bus_->FirmwareVersion(), 0x0021);
    EXPECT_EQ(bus_->BootloaderRequests(), 1);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(ButtonsEnabled());
    // The device runs its new firmware: there is no boot-loader device to recover.
    EXPECT_FALSE(recover->isEnabled());
}

}  // namespace
}  // namespace tarnwick::test
