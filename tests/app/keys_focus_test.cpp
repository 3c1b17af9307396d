// What the keyboard does in the main dialog: Return in the log pane starts nothing, the close
// note stays up through the end of a run, Escape closes an idle dialog; where the focus is shows
// (the pane's frame, the default button); the notes open beside the log; and the dialog fits a
// small screen with its buttons whole.
#include <QImage>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>

#include "tests/app/dialog_fixture.h"

namespace tarnwick::test {
namespace {

using KeysTest = DialogFixture;

bool AnyButtonIsDefault(app::CTarnwickDlg& dialog) {
    for (int id :
         {dialog::kIdOk, dialog::kIdCancel, dialog::kIdUpgrade, dialog::kIdGetFirmwareVersion}) {
        if (dialog.Button(id)->isDefault()) {
            return true;
        }
    }
    return false;
}

void PressReturn(QWidget* widget) {
    QTest::keyClick(widget, Qt::Key_Return);
    QTest::keyClick(widget, Qt::Key_Enter, Qt::KeypadModifier);
    QCoreApplication::processEvents();
}

TEST_F(KeysTest, ReturnInTheLogPaneStartsNothing) {
    Start(ApplicationScenario());
    const std::vector<AppendOp> before = Visible();
    dialog_->LogPane()->setFocus(Qt::MouseFocusReason);  // clicked into the pane
    PressReturn(dialog_->LogPane());
    EXPECT_FALSE(dialog_->WorkerRunning());
    EXPECT_EQ(Visible(), before);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(bus_->BootloaderRequests(), 0);
}

// The bench's story: a close refused during an upgrade, the note dismissed with Return once
// the run is over, and Return again with the focus back in the pane.
TEST_F(KeysTest, ReturnAfterARunDismissesTheNoteAndStartsNoSecondRun) {
    Start(ApplicationScenario());
    dialog_->Button(dialog::kIdUpgrade)->click();
    dialog_->close();
    QMessageBox* note = dialog_->Note(dialog::Note::CloseRefused);
    ASSERT_NE(note, nullptr);
    WaitForWorkers();
    ASSERT_TRUE(Shows(u"\r\nUpdate your device OK\r\n"));
    const std::vector<AppendOp> log = Visible();

    ASSERT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QString::fromUtf8(dialog::kCloseNowSafe));
    PressReturn(note->focusWidget() != nullptr ? note->focusWidget() : note);
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(dialog_->focusWidget(), dialog_->LogPane());
    PressReturn(dialog_->LogPane());

    EXPECT_FALSE(dialog_->WorkerRunning());
    EXPECT_EQ(Visible(), log);
    EXPECT_EQ(bus_->BootloaderRequests(), 1);
}

TEST_F(KeysTest, EscapeClosesAnIdleDialogWithAnUnsavedLog) {
    Start(ApplicationScenario());
    dialog_->Button(dialog::kIdGetFirmwareVersion)->click();
    WaitForWorkers();
    QTest::keyClick(dialog_->LogPane(), Qt::Key_Escape);
    EXPECT_FALSE(dialog_->isVisible());
}

// Return presses the button that has the focus, which alone wears the default frame; with the
// focus in the pane, no button does.
TEST_F(KeysTest, TheDefaultFrameFollowsTheFocus) {
    Start(ApplicationScenario());
    dialog_->LogPane()->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(AnyButtonIsDefault(*dialog_));

    QPushButton* version = dialog_->Button(dialog::kIdGetFirmwareVersion);
    version->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(version->isDefault());
    EXPECT_FALSE(dialog_->Button(dialog::kIdUpgrade)->isDefault());
    QTest::keyClick(version, Qt::Key_Return);
    EXPECT_TRUE(dialog_->WorkerRunning());
    WaitForWorkers();
    EXPECT_TRUE(Shows(u"Your device firmware is the latest version.\r\n"));
    EXPECT_EQ(bus_->BootloaderRequests(), 0);  // no upgrade

    // After the run the focus is in the pane: again no default button.
    EXPECT_EQ(dialog_->focusWidget(), dialog_->LogPane());
    EXPECT_FALSE(AnyButtonIsDefault(*dialog_));
}

// The pane's frame, as drawn: the highlight colour while it has the focus, not without it.
TEST_F(KeysTest, ThePaneShowsThatItHasTheFocus) {
    Start(ApplicationScenario());
    const QColor highlight =
        dialog_->LogPane()->palette().color(QPalette::Active, QPalette::Highlight);
    const auto frameColour = [this] {
        const QImage shot = dialog_->LogPane()->grab().toImage();
        return shot.pixelColor(shot.width() / 2, 0);
    };
    dialog_->Button(dialog::kIdUpgrade)->setFocus(Qt::TabFocusReason);
    EXPECT_NE(frameColour(), highlight);
    dialog_->LogPane()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(frameColour(), highlight);
    dialog_->Button(dialog::kIdGetFirmwareVersion)->setFocus(Qt::BacktabFocusReason);
    EXPECT_NE(frameColour(), highlight);
}

// A note opens where it hides least of the log: beside the dialog when the screen has room,
// never over the newest lines at the bottom of the pane.
TEST_F(KeysTest, TheCloseNoteOpensBesideTheLog) {
    Start(ApplicationScenario());
    const QRect screen = dialog_->screen()->availableGeometry();
    for (const int left : {screen.left(), screen.right() - dialog_->frameGeometry().width()}) {
        SCOPED_TRACE(left == screen.left() ? "dialog at the left" : "dialog at the right");
        dialog_->move(left, screen.top());
        dialog_->Button(dialog::kIdGetFirmwareVersion)->click();
        dialog_->close();
        QMessageBox* note = dialog_->Note(dialog::Note::CloseRefused);
        ASSERT_NE(note, nullptr);
        ASSERT_TRUE(note->isVisible());
        const QRect placed = note->frameGeometry();
        const QRect pane(dialog_->LogPane()->mapToGlobal(QPoint(0, 0)), dialog_->LogPane()->size());
        EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
        // The bottom quarter of the pane, where the run's lines are being written, stays clear.
        const QRect newest(pane.left(), pane.bottom() - pane.height() / 4, pane.width(),
                           pane.height() / 4);
        EXPECT_FALSE(placed.intersects(newest));
        if (screen.width() >= dialog_->frameGeometry().width() + placed.width() + 8) {
            EXPECT_FALSE(placed.intersects(dialog_->frameGeometry()));
        }
        WaitForWorkers();
        note->hide();
    }
}

// A small screen, or a large scale: the dialog fits with all its buttons whole and in reach.
TEST_F(KeysTest, TheDialogFitsASmallScreenWithItsButtonsWhole) {
    Start(ApplicationScenario());
    const QSize full = dialog_->size();
    const int paneFull = dialog_->LogPane()->height();
    const QRect small(0, 0, full.width() - 40, full.height() - 150);
    dialog_->FitToArea(small);

    const QRect frame = dialog_->frameGeometry();
    EXPECT_LE(frame.width(), small.width());
    EXPECT_LE(frame.height(), small.height());
    EXPECT_TRUE(small.contains(frame.topLeft()));
    EXPECT_LT(dialog_->LogPane()->height(), paneFull);
    const QRect client = dialog_->rect();
    const QRect pane = dialog_->LogPane()->geometry();
    for (int id :
         {dialog::kIdOk, dialog::kIdCancel, dialog::kIdUpgrade, dialog::kIdGetFirmwareVersion}) {
        QPushButton* button = dialog_->Button(id);
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_TRUE(client.contains(button->geometry()));
        EXPECT_GT(button->geometry().top(), pane.bottom());
        EXPECT_GE(button->width(), button->sizeHint().width() * 3 / 4);
    }
    EXPECT_FALSE(dialog_->Button(dialog::kIdGetFirmwareVersion)
                     ->geometry()
                     .intersects(dialog_->Button(dialog::kIdOk)->geometry()));

    // Back on a large screen it takes its whole size again.
    dialog_->FitToArea(QRect(0, 0, 4000, 3000));
    EXPECT_EQ(dialog_->size(), full);
    EXPECT_EQ(dialog_->LogPane()->height(), paneFull);
}

}  // namespace
}  // namespace tarnwick::test
