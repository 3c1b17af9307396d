// The backup's folder as the desktop program shares it: one run that reads or writes the backup
// at a time, a command-line run in the same folder included.
#include "tests/dialog/dialog_rig.h"
#include "update/backup_folder_lock.h"

namespace tarnwick::test {
namespace {

using dialog::MenuItem;

class BackupFolderTest : public DialogRig {};

// Another run holds the folder: "Upgrade" and "Recover" start nothing, touch no device, and
// say below the log who holds the folder; the buttons stay as they were.
TEST_F(BackupFolderTest, RunsThatUseTheBackupAreRefusedWhileAnotherHoldsTheFolder) {
    struct Case {
        const char* name;
        sim::Scenario (*scenario)();
        void (dialog::DialogLogic::*click)();
    };
    for (const Case& c : {Case{"Upgrade", &ApplicationScenario, &dialog::DialogLogic::OnUpgrade},
                          Case{"Recover", &StuckInBootloader, &dialog::DialogLogic::OnRecover}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        BackupFolderLock::Result other = BackupFolderLock::Take(folder_, "tarnwick-cli upgrade");
        ASSERT_TRUE(other.lock) << other.error;
        Start(c.scenario());
        const std::vector<AppendOp> before = view_.Visible();
        const std::size_t reportsBefore = bus_->Traffic().size();

        ((*logic_).*(c.click))();
        AwaitLooks();  // Recover looks for the device again first

        EXPECT_FALSE(logic_->WorkerRunning());
        EXPECT_EQ(bus_->Traffic().size(), reportsBefore);
        EXPECT_TRUE(view_.buttonsEnabled);
        std::vector<AppendOp> expected = before;
        const std::string line = "Error,Another run is updating a device from " +
                                 Utf8(std::filesystem::absolute(folder_).lexically_normal()) +
                                 " (process ";
        ASSERT_EQ(view_.Visible().size(), expected.size() + 1);
        const std::u16string shown = view_.Visible().back().entry.text;
        EXPECT_TRUE(shown.starts_with(std::u16string(line.begin(), line.end())));
        EXPECT_TRUE(
            shown.ends_with(u", tarnwick-cli upgrade): wait for it to end, or work from "
                            u"another folder.\r\n"));
        EXPECT_EQ(view_.Visible().back().entry, BoldRedLarge(shown));

        // Once the other run is over, the same click goes ahead.
        other.lock.reset();
        ((*logic_).*(c.click))();
        EXPECT_TRUE(logic_->WorkerRunning());
        WaitForWorkers();
    }
}

// The desktop program's own run holds the folder until it ends.
TEST_F(BackupFolderTest, OwnRunHoldsTheFolderToItsEnd) {
    Start(ApplicationScenario());
    logic_->OnUpgrade();
    RunUntilShown(u"Save your device configuration:\r\n");
    const BackupFolderLock::Result during = BackupFolderLock::Take(folder_, "tarnwick-cli upgrade");
    EXPECT_FALSE(during.lock);
    EXPECT_NE(during.error.find(", tarnwick upgrade): "), std::string::npos) << during.error;
    WaitForWorkers();
    EXPECT_TRUE(view_.Shows(u"\r\nUpdate your device OK\r\n"));
    EXPECT_TRUE(BackupFolderLock::Take(folder_, "tarnwick-cli upgrade").lock);
}

}  // namespace
}  // namespace tarnwick::test
