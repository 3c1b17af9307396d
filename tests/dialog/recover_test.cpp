// File > "Recover boot-loader device": enabled only beside a boot-loader device and no run, a
// late choice refused below the log, a failed run beside such a device pointing to it, and a
// real recovery writing the saved configuration back.
#include <fstream>

#include "tests/dialog/dialog_rig.h"

namespace tarnwick::test {
namespace {

using dialog::MenuItem;
using dialog::Note;

struct AvailabilityCase {
    const char* name;
    sim::Scenario (*scenario)();
    void (*hand)(dialog::DialogLogic&);  // what happens at the bench after start-up
    bool enabled;
};

void PrintTo(const AvailabilityCase& c, std::ostream* os) {
    *os << c.name;
}

class RecoverAvailabilityTest : public DialogRig,
                                public ::testing::WithParamInterface<AvailabilityCase> {};

TEST_P(RecoverAvailabilityTest, EnabledOnlyWhileABootloaderDeviceIsThere) {
    const AvailabilityCase& c = GetParam();
    Start(c.scenario());
    c.hand(*logic_);
    Settle();
    EXPECT_EQ(view_.MenuItemEnabled(MenuItem::Recover), c.enabled);
}

void Untouched(dialog::DialogLogic&) {}

INSTANTIATE_TEST_SUITE_P(
    DeviceStates, RecoverAvailabilityTest,
    ::testing::Values(
        AvailabilityCase{"Application", &ApplicationScenario, &Untouched, false},
        AvailabilityCase{"Bootloader", &StuckInBootloader, &Untouched, true},
        AvailabilityCase{"Absent", &AbsentScenario, &Untouched, false},
        AvailabilityCase{"BootloaderUnplugged", &StuckInBootloader,
                         [](dialog::DialogLogic& logic) { logic.OnUnplugDevice(); }, false},
        AvailabilityCase{"BootloaderPluggedIn",
                         [] {
                             sim::Scenario scenario = StuckInBootloader();
                             scenario.present = false;
                             return scenario;
                         },
                         [](dialog::DialogLogic& logic) { logic.OnPlugDevice(); }, true},
        AvailabilityCase{"OtherInterfaceComesAndGoesBesideTheBootloader", &StuckInBootloader,
                         [](dialog::DialogLogic& logic) {
                             logic.OnPlugUnrelated();
                             logic.OnUnplugUnrelated();
                         },
                         true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogRig, RecoverIsDisabledDuringARunOfAnyWorker) {
    Start(StuckInBootloader());
    ASSERT_TRUE(view_.MenuItemEnabled(MenuItem::Recover));
    logic_->OnGetFirmwareVersion();
    EXPECT_FALSE(view_.MenuItemEnabled(MenuItem::Recover));
    // An arrival during the run does not bring it back.
    logic_->OnPlugUnrelated();
    ASSERT_TRUE(
        view_.RunPostedUntil([this] { return view_.MenuItemEnabled(MenuItem::UnplugUnrelated); }));
    EXPECT_FALSE(view_.MenuItemEnabled(MenuItem::Recover));
    WaitForWorkers();
    EXPECT_TRUE(view_.MenuItemEnabled(MenuItem::Recover));
}

TEST_F(DialogRig, RecoverChosenAfterTheDeviceLeftRefusesBelowTheLog) {
    Start(StuckInBootloader());
    const std::vector<AppendOp> before = view_.Visible();
    ASSERT_FALSE(before.empty());
    // The cable comes out; the item is chosen before the dialog has heard of it.
    bus_->UnplugDevice();
    ASSERT_TRUE(view_.MenuItemEnabled(MenuItem::Recover));
    const std::size_t reportsBefore = bus_->Traffic().size();
    logic_->OnRecover();
    // Nothing else starts while the dialog looks.
    EXPECT_TRUE(logic_->WorkerRunning());
    EXPECT_FALSE(view_.buttonsEnabled);
    AwaitLooks();

    EXPECT_FALSE(logic_->WorkerRunning());
    EXPECT_EQ(bus_->Traffic().size(), reportsBefore);
    std::vector<AppendOp> expected = before;
    expected.push_back(AppendOp{BoldRedLarge(u"Error,No boot loader mode device.\r\n"), kArial});
    EXPECT_EQ(view_.Visible(), expected);
    EXPECT_EQ(view_.log.Operations().back(), LogOp{ScrollOp{}});
    EXPECT_EQ(view_.title, dialog::kTitleDisconnected);
    EXPECT_FALSE(view_.MenuItemEnabled(MenuItem::Recover));
    EXPECT_TRUE(view_.buttonsEnabled);
}

TEST_F(DialogRig, RecoverProgramsTheDeviceAndWritesTheConfigurationBack) {
    Start(StuckInBootloader());
    // The backup an interrupted upgrade left behind: blocks 255 down to 249.
    std::string backup;
    for (int block = 255; block >= 249; --block) {
        for (int i = 0; i < 64; ++i) {
            backup.push_back(static_cast<char>(block ^ (i * 3)));
        }
    }
    const std::filesystem::path backupPath = folder_ / "membuff.bin";
    {
        std::ofstream file(backupPath, std::ios::binary);
        file.write(backup.data(), static_cast<std::streamsize>(backup.size()));
        ASSERT_TRUE(file.good());
    }

    logic_->OnRecover();
    EXPECT_FALSE(view_.buttonsEnabled);
    WaitForWorkers();

    EXPECT_TRUE(view_.Shows(u"\r\nUpdate your device OK\r\n"));
    EXPECT_EQ(bus_->FirmwareVersion(), 0x0021);
    EXPECT_FALSE(std::filesystem::exists(backupPath));
    const FlashBlock block250 = bus_->Block(250);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block250.data()), 64),
              backup.substr(5 * 64, 64));
    // The device runs its firmware again: nothing left to recover, nothing to advise.
    EXPECT_FALSE(view_.MenuItemEnabled(MenuItem::Recover));
    EXPECT_FALSE(view_.NoteShown(Note::RecoverHint));
}

// A boot-loader whose image is complete needs only a restart: Recover brings it back with its
// own configuration, programs nothing, and leaves the backup file for the upgrade.
TEST_F(DialogRig, RecoverRestartsADeviceWhoseImageIsComplete) {
    Start(BootloaderScenario());
    std::vector<FlashBlock> before;
    for (int block = 249; block <= 255; ++block) {
        before.push_back(bus_->Block(block));
    }
    const std::filesystem::path backupPath = folder_ / "membuff.bin";
    const std::string backup(448, '\x5A');
    std::ofstream(backupPath, std::ios::binary) << backup;
    ASSERT_TRUE(view_.MenuItemEnabled(MenuItem::Recover));

    logic_->OnRecover();
    WaitForWorkers();

    EXPECT_EQ(bus_->Mode(), sim::DeviceMode::Application);
    EXPECT_EQ(bus_->FirmwareVersion(), 0x0015);
    for (int block = 249; block <= 255; ++block) {
        EXPECT_EQ(bus_->Block(block), before[block - 249]) << "block " << block;
    }
    EXPECT_TRUE(view_.Shows(u"Your device type is "));
    EXPECT_FALSE(view_.Shows(u">Enter boot loader program mode.\r\n"));
    EXPECT_FALSE(view_.Shows(u"\r\nUpdate your device OK\r\n"));
    EXPECT_TRUE(std::filesystem::exists(backupPath));
    EXPECT_FALSE(view_.MenuItemEnabled(MenuItem::Recover));
    EXPECT_FALSE(view_.NoteShown(Note::RecoverHint));
}

// After a run: is the operator pointed to Recover?
struct HintCase {
    const char* name;
    sim::Scenario (*scenario)();
    void (dialog::DialogLogic::*click)();
    bool hint;
};

void PrintTo(const HintCase& c, std::ostream* os) {
    *os << c.name;
}

class RecoverHintTest : public DialogRig, public ::testing::WithParamInterface<HintCase> {};

TEST_P(RecoverHintTest, OnlyAfterAFailedRunWithABootloaderDevice) {
    const HintCase& c = GetParam();
    Start(c.scenario());
    ((*logic_).*(c.click))();
    WaitForWorkers();
    EXPECT_EQ(view_.NoteShown(Note::RecoverHint), c.hint);
    EXPECT_EQ(view_.MenuItemEnabled(MenuItem::Recover), c.hint);
    // The hint is beside the log, not in it.
    EXPECT_FALSE(view_.Shows(u"File > Recover"));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RecoverHintTest,
    ::testing::Values(HintCase{"UpgradeFailsOnABootloaderDevice", &StuckInBootloader,
                               &dialog::DialogLogic::OnUpgrade, true},
                      HintCase{"VersionQueryFindsABootloaderDevice", &StuckInBootloader,
                               &dialog::DialogLogic::OnGetFirmwareVersion, true},
                      HintCase{"UpgradeFailsWithoutADevice", &AbsentScenario,
                               &dialog::DialogLogic::OnUpgrade, false},
                      HintCase{"UpgradeSucceeds", &ApplicationScenario,
                               &dialog::DialogLogic::OnUpgrade, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Outside a run, a device that comes in its boot-loader is pointed to Recover once: not again
// when another interface comes beside it, and not during a run, where it passes through its
// boot-loader on the way.
TEST_F(DialogRig, RecoverHintWhenABootloaderDeviceIsPluggedIn) {
    sim::Scenario absent = StuckInBootloader();
    absent.present = false;
    Start(absent);
    ASSERT_FALSE(view_.NoteShown(Note::RecoverHint));
    logic_->OnPlugDevice();
    Settle();
    EXPECT_EQ(view_.title, dialog::kTitleBootloader);
    EXPECT_TRUE(view_.NoteShown(Note::RecoverHint));
    EXPECT_FALSE(view_.Shows(u"File > Recover"));  // beside the log, not in it

    view_.notes.erase(Note::RecoverHint);  // read and dismissed
    logic_->OnPlugUnrelated();
    Settle();
    EXPECT_FALSE(view_.NoteShown(Note::RecoverHint));
    // Pulled and plugged in again: it comes back.
    logic_->OnUnplugDevice();
    Settle();
    logic_->OnPlugDevice();
    Settle();
    EXPECT_TRUE(view_.NoteShown(Note::RecoverHint));
}

TEST_F(DialogRig, NoRecoverHintWhileAnUpgradePassesThroughTheBootloader) {
    Start(ApplicationScenario());
    logic_->OnUpgrade();
    ASSERT_TRUE(view_.RunUntil([this] { return view_.title == dialog::kTitleBootloader; }));
    EXPECT_FALSE(view_.NoteShown(Note::RecoverHint));
    WaitForWorkers();
    EXPECT_TRUE(view_.Shows(u"\r\nUpdate your device OK\r\n"));
    EXPECT_FALSE(view_.NoteShown(Note::RecoverHint));
}

// Recover with no backup file: the firmware is programmed, the configuration cannot come back.
// The log keeps the procedure's lines and its verdict; the note says what is true and what to do.
TEST_F(DialogRig, RecoverWithoutABackupSaysTheFirmwareIsInAndTheConfigurationMissing) {
    Start(StuckInBootloader());
    logic_->OnRecover();
    WaitForWorkers();

    EXPECT_EQ(bus_->FirmwareVersion(), 0x0021);
    EXPECT_TRUE(view_.Shows(u"\r\nUpdate your device failed\r\n"));
    // The programming erased the type block: shown as erased, not as a row of U+00FF.
    EXPECT_TRUE(view_.Shows(u"[ERASED]\r\n"));
    EXPECT_FALSE(view_.Shows(u"\u00FF"));
    ASSERT_TRUE(view_.NoteShown(Note::ConfigurationMissing));
    EXPECT_NE(view_.notes[Note::ConfigurationMissing].find(Utf8(folder_.filename())),
              std::string::npos);
    EXPECT_FALSE(view_.NoteShown(Note::RecoverHint));

    // The next run starts without the old advice.
    logic_->OnGetFirmwareVersion();
    EXPECT_FALSE(view_.NoteShown(Note::ConfigurationMissing));
    WaitForWorkers();
    EXPECT_FALSE(view_.NoteShown(Note::ConfigurationMissing));
}

TEST_F(DialogRig, RecoverHintGoesWhenRecoverStartsOrTheDeviceLeaves) {
    for (const bool recoverFirst : {true, false}) {
        SCOPED_TRACE(recoverFirst ? "Recover chosen" : "device unplugged");
        TearDown();
        SetUp();
        Start(StuckInBootloader());
        logic_->OnUpgrade();
        WaitForWorkers();
        ASSERT_TRUE(view_.NoteShown(Note::RecoverHint));
        if (recoverFirst) {
            logic_->OnRecover();
            EXPECT_FALSE(view_.NoteShown(Note::RecoverHint));
            WaitForWorkers();
        } else {
            logic_->OnUnplugDevice();
            Settle();
        }
        EXPECT_FALSE(view_.NoteShown(Note::RecoverHint));
    }
}

}  // namespace
}  // namespace tarnwick::test
