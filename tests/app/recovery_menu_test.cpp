// File > "Recover boot-loader device": a device left with only its boot-loader is programmed and
// its saved configuration written back. The item is there only while a boot-loader device is,
// a run that fails beside one points the operator to it, and a late choice of it refuses
// without taking the log away.
#include <QAction>
#include <QFile>
#include <QMessageBox>

#include "tests/app/dialog_fixture.h"

namespace tarnwick::test {
namespace {

using RecoveryMenuTest = DialogFixture;

QAction* RecoverAction(QWidget& dialog) {
    return dialog.findChild<QAction*>(QStringLiteral("actionRecover"));
}

QMessageBox* RecoverHint(QWidget& dialog) {
    return dialog.findChild<QMessageBox*>(QStringLiteral("recoverHint"));
}

bool HintShown(QWidget& dialog) {
    QMessageBox* hint = RecoverHint(dialog);
    return hint != nullptr && hint->isVisible();
}

TEST_F(RecoveryMenuTest, ProgramsTheBootloaderAndWritesTheConfigurationBack) {
    Start(StuckInBootloader());

    // The backup an interrupted upgrade left behind: blocks 255 down to 249.
    QByteArray backup;
    for (int block = 255; block >= 249; --block) {
        for (int i = 0; i < 64; ++i) {
            backup.append(static_cast<char>(block ^ (i * 3)));
        }
    }
    const QString backupPath =
        QString::fromStdString(backupDir_.path().toStdString() + "/membuff.bin");
    QFile file(backupPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(backup), 448);
    file.close();

    QAction* recover = RecoverAction(*dialog_);
    ASSERT_NE(recover, nullptr);
    ASSERT_TRUE(recover->isEnabled());
    recover->trigger();
    EXPECT_FALSE(recover->isEnabled());
    EXPECT_TRUE(ButtonsDisabled());
    WaitForWorkers();

    EXPECT_TRUE(Shows(u"\r\nUpdate your device OK\r\n"));
    EXPECT_EQ(bus_->FirmwareVersion(), 0x0021);
    EXPECT_FALSE(QFile::exists(backupPath));
    const FlashBlock block250 = bus_->Block(250);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block250.data()), 64),
              backup.mid(5 * 64, 64));
    EXPECT_TRUE(ButtonsEnabled());
    // The device runs its firmware again: nothing left to recover, nothing to advise.
    EXPECT_FALSE(recover->isEnabled());
    EXPECT_FALSE(HintShown(*dialog_));
}

TEST_F(RecoveryMenuTest, DisabledDuringARunOfAnyWorker) {
    Start(StuckInBootloader());
    QAction* recover = RecoverAction(*dialog_);
    ASSERT_TRUE(recover->isEnabled());
    dialog_->Button(dialog::kIdGetFirmwareVersion)->click();
    EXPECT_FALSE(recover->isEnabled());
    WaitForWorkers();
    EXPECT_TRUE(recover->isEnabled());
}

TEST_F(RecoveryMenuTest, ChosenAfterTheDeviceLeftItRefusesBelowTheLog) {
    Start(StuckInBootloader());
    const std::vector<AppendOp> before = Visible();
    ASSERT_FALSE(before.empty());
    // The cable comes out; the item is chosen before the dialog has heard of it.
    bus_->UnplugDevice();
    QAction* recover = RecoverAction(*dialog_);
    ASSERT_TRUE(recover->isEnabled());
    const std::size_t reportsBefore = bus_->Traffic().size();
    recover->trigger();
    AwaitLooks();

    EXPECT_FALSE(dialog_->WorkerRunning());
    EXPECT_EQ(bus_->Traffic().size(), reportsBefore);
    std::vector<AppendOp> expected = before;
    expected.push_back(AppendOp{BoldRedLarge(u"Error,No boot loader mode device.\r\n"), kArial});
    EXPECT_EQ(Visible(), expected);
    EXPECT_EQ(Title(), QString::fromUtf8(dialog::kTitleDisconnected));
    EXPECT_FALSE(recover->isEnabled());
    EXPECT_TRUE(ButtonsEnabled());
}

// After which runs the operator is pointed to Recover is the dialog logic's and tested with it;
// here, the note Qt shows for it.
TEST_F(RecoveryMenuTest, HintAfterAFailedUpgradeOnABootloaderDevice) {
    Start(StuckInBootloader());
    dialog_->Button(dialog::kIdUpgrade)->click();
    WaitForWorkers();
    ASSERT_TRUE(HintShown(*dialog_));
    const QMessageBox& hint = *RecoverHint(*dialog_);
    EXPECT_EQ(hint.windowTitle(), QStringLiteral("Tarnwick"));
    EXPECT_TRUE(hint.text().contains(QStringLiteral("File > Recover boot-loader device")));
    EXPECT_FALSE(hint.isModal());
    // The hint is beside the log, not in it: the run's lines end with its own verdict.
    EXPECT_EQ(Text().find(u"Recover"), std::u16string::npos);
    EXPECT_TRUE(RecoverAction(*dialog_)->isEnabled());
}

TEST_F(RecoveryMenuTest, HintGoesWhenRecoverStartsOrTheDeviceLeaves) {
    for (const bool recoverFirst : {true, false}) {
        SCOPED_TRACE(recoverFirst ? "Recover chosen" : "device unplugged");
        TearDown();
        Start(StuckInBootloader());
        dialog_->Button(dialog::kIdUpgrade)->click();
        WaitForWorkers();
        ASSERT_TRUE(HintShown(*dialog_));
        if (recoverFirst) {
            RecoverAction(*dialog_)->trigger();
            EXPECT_FALSE(HintShown(*dialog_));
            WaitForWorkers();
        } else {
            bus_->UnplugDevice();
            Settle();
        }
        EXPECT_FALSE(HintShown(*dialog_));
    }
}

}  // namespace
}  // namespace tarnwick::test
