// SIGTERM to the desktop program, as a session manager or a shutdown sends it, by the
// command-line program's rules: with no run the dialog closes; with the device at risk the first
// one is held off and the run goes on to its end. (A stop ends the process, which no test here
// may do: the command-line program's tests show it.)
#include <QPushButton>
#include <csignal>

#include "app/qt/session_end.h"
#include "tests/app/dialog_fixture.h"

namespace tarnwick::test {
namespace {

class PoliteKillTest : public DialogFixture {};

TEST_F(PoliteKillTest, WithoutARunTheDialogCloses) {
    Start(ApplicationScenario());
    app::PoliteKill politeKill(*dialog_);
    ASSERT_TRUE(dialog_->isVisible());
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_TRUE(WaitUntil([this] { return !dialog_->isVisible(); }));
}

TEST_F(PoliteKillTest, HeldOffWhileTheDeviceIsAtRisk) {
    Start(ApplicationScenario());
    app::PoliteKill politeKill(*dialog_);
    dialog_->Button(dialog::kIdUpgrade)->click();
    ASSERT_TRUE(WaitUntil([this] { return Shows(u"Enter boot loader mode:\r\n"); }));
    ASSERT_TRUE(dialog_->Logic().DeviceAtRisk());
    ASSERT_EQ(std::raise(SIGTERM), 0);

    WaitForWorkers();
    EXPECT_TRUE(Shows(u"\r\nUpdate your device OK\r\n"));
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_FALSE(dialog_->Logic().DeviceAtRisk());
    // The run is over: the next one closes the dialog.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_TRUE(WaitUntil([this] { return !dialog_->isVisible(); }));
}

}  // namespace
}  // namespace tarnwick::test
