// The two workers clicked through on the virtual clock: what the log shows, the buttons, the
// focus, the progress bar, the title while the device re-enumerates, and a refused close.
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "tests/app/dialog_fixture.h"
#include "tests/app/styled_chars.h"

namespace tarnwick::test {
namespace {

// Window titles in the order the dialog showed them.
class TitleRecorder : public QObject {
public:
    explicit TitleRecorder(QWidget& window) : window_(window) { window.installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::WindowTitleChange) {
            titles.push_back(window_.windowTitle());
        }
        return false;
    }
    std::vector<QString> titles;

private:
    QWidget& window_;
};

std::size_t IndexOf(const std::vector<AppendOp>& appends, const std::u16string& text) {
    for (std::size_t i = 0; i < appends.size(); ++i) {
        if (appends[i].entry.text == text) {
            return i;
        }
    }
    return appends.size();
}

using WorkerRunTest = DialogFixture;

TEST_F(WorkerRunTest, VersionQueryShowsVersionAndTypeAndGivesTheButtonsBack) {
    Start(ApplicationScenario());
    dialog_->Button(dialog::kIdGetFirmwareVersion)->click();
    // Disabled by the click itself, before the worker thread had a chance to run.
    EXPECT_TRUE(ButtonsDisabled());
    EXPECT_TRUE(dialog_->WorkerRunning());
    // Still disabled while the worker writes its first lines.
    ASSERT_TRUE(WaitUntil([this] { return Shows(u"Enter application mode:\r\n"); }));
    EXPECT_TRUE(ButtonsDisabled());
    WaitForWorkers();

    const std::vector<AppendOp> lines = Visible();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().entry, PlainGreen(u"Enter application mode:\r\n"));
    const std::size_t version = IndexOf(lines, u"Your device firmware version is ");
    ASSERT_LT(version + 1, lines.size());
    EXPECT_EQ(lines[version + 1].entry.colour, kCyan);
    EXPECT_TRUE(lines[version + 1].entry.bold);
    EXPECT_NE(lines[version + 1].entry.text.find(u"0.0.1.5"), std::u16string::npos);
    EXPECT_LT(IndexOf(lines, u"Your device firmware is the latest version.\r\n"), lines.size());
    EXPECT_LT(IndexOf(lines, u"Your device type is "), lines.size());
    EXPECT_EQ(IndexOf(lines, NoticeBannerLines().front().text), lines.size());
    EXPECT_EQ(ShownChars(*dialog_->LogPane()), ExpectedChars(lines));

    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_EQ(dialog_->focusWidget(), dialog_->LogPane());
    EXPECT_EQ(Title(), QString::fromUtf8(dialog::kTitleConnected));
}

TEST_F(WorkerRunTest, UpgradeRunsThroughWhileTheDeviceComesAndGoes) {
    Start(ApplicationScenario());
    TitleRecorder titles(*dialog_);
    int mostPagesShown = 0;
    QObject::connect(dialog_->ProgressBar(), &QProgressBar::valueChanged,
                     [&](int value) { mostPagesShown = std::max(mostPagesShown, value); });

    dialog_->Button(dialog::kIdUpgrade)->click();
    EXPECT_TRUE(ButtonsDisabled());
    ASSERT_TRUE(WaitUntil([this] { return Shows(u">Enter boot loader program mode.\r\n"); }));
    EXPECT_TRUE(ButtonsDisabled());
    WaitForWorkers();

    const std::vector<AppendOp> lines = Visible();
    ASSERT_FALSE(lines.empty());
    // The device left and came back twice during the run; the arrivals touched only the title:
    // the log is the run's own from its first line, without a banner in between.
    EXPECT_EQ(lines.front().entry.text, u"Enter application mode:\r\n");
    EXPECT_EQ(IndexOf(lines, NoticeBannerLines().front().text), lines.size());
    EXPECT_EQ(IndexOf(lines, std::u16string(dialog::kLineConnected)), lines.size());
    const std::size_t ok = IndexOf(lines, u"\r\nUpdate your device OK\r\n");
    ASSERT_LT(ok, lines.size());
    EXPECT_EQ(lines[ok].entry, PlainGreen(u"\r\nUpdate your device OK\r\n"));
    EXPECT_EQ(ShownChars(*dialog_->LogPane()), ExpectedChars(lines));
    EXPECT_EQ(bus_->FirmwareVersion(), 0x0021);

    const std::vector<QString> seen = titles.titles;
    EXPECT_NE(std::find(seen.begin(), seen.end(), QString::fromUtf8(dialog::kTitleBootloader)),
              seen.end());
    EXPECT_EQ(Title(), QString::fromUtf8(dialog::kTitleConnected));

    EXPECT_GT(mostPagesShown, 100);  // the image has 161 pages
    EXPECT_FALSE(dialog_->ProgressBar()->isVisible());
    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_EQ(dialog_->focusWidget(), dialog_->LogPane());
}

TEST_F(WorkerRunTest, ClosingDuringARunIsRefusedAndTheRunFinishes) {
    Start(ApplicationScenario());
    dialog_->Button(dialog::kIdUpgrade)->click();
    ASSERT_TRUE(dialog_->WorkerRunning());

    dialog_->close();  // title bar
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    dialog_->reject();  // what Cancel does
    dialog_->accept();  // what OK does
    EXPECT_TRUE(dialog_->isVisible());
    auto* refused = dialog_->findChild<QMessageBox*>(QStringLiteral("closeRefused"));
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->isVisible());
    EXPECT_FALSE(refused->isModal());
    EXPECT_EQ(refused->windowTitle(), QStringLiteral("Tarnwick"));
    // It says what the operator can do.
    EXPECT_TRUE(refused->text().contains(QStringLiteral("Wait until it has ended")));
    EXPECT_TRUE(refused->text().contains(QStringLiteral("then close")));

    WaitForWorkers();
    EXPECT_TRUE(Shows(u"\r\nUpdate your device OK\r\n"));
    EXPECT_TRUE(dialog_->isVisible());
    // The run has ended: the note stays where the operator reads it, and says so.
    EXPECT_TRUE(refused->isVisible());
    EXPECT_EQ(refused->text(), QString::fromUtf8(dialog::kCloseNowSafe));
    dialog_->close();
    EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(WorkerRunTest, WithoutADeviceTheUpgradeGivesUpAndTheButtonsComeBack) {
    Start(AbsentScenario());
    dialog_->Button(dialog::kIdUpgrade)->click();
    WaitForWorkers();
    const std::vector<AppendOp> lines = Visible();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().entry.text, u"Error,Can not enter application mode.\r\n");
    EXPECT_EQ(Title(), QString::fromUtf8(dialog::kTitleDisconnected));
    EXPECT_TRUE(ButtonsEnabled());
}

TEST_F(WorkerRunTest, UnpluggingShowsDisconnectedWithoutTouchingTheRunsLog) {
    Start(ApplicationScenario());
    dialog_->Button(dialog::kIdGetFirmwareVersion)->click();
    ASSERT_TRUE(WaitUntil([this] { return Shows(u"Enter application mode:\r\n"); }));
    bus_->UnplugDevice();
    WaitForWorkers();
    Settle();
    EXPECT_EQ(Title(), QString::fromUtf8(dialog::kTitleDisconnected));
    EXPECT_EQ(Visible().front().entry.text, u"Enter application mode:\r\n");
    // Plugged in again after the run: a fresh start, banner and all.
    bus_->PlugDevice();
    Settle();
    EXPECT_EQ(Title(), QString::fromUtf8(dialog::kTitleConnected));
    EXPECT_EQ(Visible().front().entry, NoticeBannerLines().front());
}

}  // namespace
}  // namespace tarnwick::test
