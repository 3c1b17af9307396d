// File > "Recover boot-loader device": a device left with only its boot-loader is programmed and
// its saved configuration written back; with no boot-loader device the item refuses.
#include <QAction>
#include <QFile>

#include "tests/app/dialog_fixture.h"

namespace tarnwick::test {
namespace {

using RecoveryMenuTest = DialogFixture;

QAction* RecoverAction(QWidget& dialog) {
    return dialog.findChild<QAction*>(QStringLiteral("actionRecover"));
}

TEST_F(RecoveryMenuTest, ProgramsTheBootloaderAndWritesTheConfigurationBack) {
    sim::Scenario scenario = BootloaderScenario();
    scenario.imageComplete = false;
    Start(scenario);

    // The backup an interrupted upgrade left behind: blocks 255 down to 249.
    QByteArray backup;
    for (int block = 255; block >= 249; --block) {
        for (int i = 0; i < 64; ++i) {
            backup.append(static_cast<char>(block ^ (i * 3)));
        }
    }
    const QString backupPath = QString::fromStdString(backupDir_.path().toStdString() +
                                                      "/membuff.bin");
    QFile file(backupPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(backup), 448);
    file.close();

    QAction* recover = RecoverAction(*dialog_);
    ASSERT_NE(recover, nullptr);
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
    EXPECT_TRUE(recover->isEnabled());
    EXPECT_TRUE(ButtonsEnabled());
}

TEST_F(RecoveryMenuTest, RefusesWithoutABootloaderDevice) {
    Start(ApplicationScenario());
    RecoverAction(*dialog_)->trigger();
    WaitForWorkers();
    const std::vector<AppendOp> lines = Visible();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().entry.text, u"Error,No boot loader mode device.\r\n");
    EXPECT_EQ(bus_->FirmwareVersion(), 0x0015);
    EXPECT_TRUE(ButtonsEnabled());
}

}  // namespace
}  // namespace tarnwick::test
