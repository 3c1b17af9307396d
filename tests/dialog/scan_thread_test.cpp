// The dialog's looks for the device run away from the UI thread: an enumeration opens every HID
// interface and reads its strings, which on a busy bus takes long enough to freeze the window.
#include <atomic>
#include <mutex>
#include <thread>

#include "tests/dialog/dialog_rig.h"

namespace tarnwick::test {
namespace {

// The bus, counting the enumerations and opens made on the thread that built it: the UI thread.
class UiThreadScans final : public HidPlatform {
public:
    explicit UiThreadScans(HidPlatform& target) : target_(target) {}

    std::vector<HidInterface> Enumerate() override {
        Count();
        return target_.Enumerate();
    }
    std::unique_ptr<HidDevice> Open(const std::string& path) override {
        Count();
        return target_.Open(path);
    }

    int onUiThread() const { return onUiThread_; }
    int elsewhere() const { return elsewhere_; }

private:
    void Count() { ++(std::this_thread::get_id() == uiThread_ ? onUiThread_ : elsewhere_); }

    HidPlatform& target_;
    const std::thread::id uiThread_ = std::this_thread::get_id();
    std::atomic<int> onUiThread_{0};
    std::atomic<int> elsewhere_{0};
};

class ScanThreadTest : public DialogRig {
protected:
    HidPlatform& PlatformOver(sim::VirtualBus& bus) override {
        scans_ = std::make_unique<UiThreadScans>(bus);
        return *scans_;
    }

    std::unique_ptr<UiThreadScans> scans_;
};

// Every way into a look: start-up, the device and other interfaces coming and going (from the
// bus and from the platform's notifications), the end of a run, and Recover's look before it
// starts.
TEST_F(ScanThreadTest, NoLookForTheDeviceRunsOnTheUiThread) {
    Start(StuckInBootloader());
    EXPECT_EQ(view_.title, dialog::kTitleBootloader);
    logic_->OnUnplugDevice();
    Settle();
    logic_->OnPlugDevice();
    logic_->OnPlugUnrelated();
    Settle();
    logic_->OnDeviceArrival();
    logic_->OnDeviceRemoval();
    AwaitLooks();
    EXPECT_EQ(view_.title, dialog::kTitleBootloader);

    logic_->OnGetFirmwareVersion();  // the run's end looks where the device is
    WaitForWorkers();
    logic_->OnRecover();  // looks before it starts the run
    WaitForWorkers();
    EXPECT_EQ(bus_->FirmwareVersion(), 0x0021);
    EXPECT_EQ(view_.title, dialog::kTitleConnected);

    EXPECT_GT(scans_->elsewhere(), 0);
    EXPECT_EQ(scans_->onUiThread(), 0);
}

// The window is up before the device is found, and a click meanwhile is not lost: the run
// waits for the open under way, and the start-up report leaves the run's log alone.
TEST_F(ScanThreadTest, AClickBeforeTheStartUpLookHasReportedRunsAlone) {
    bus_ = std::make_unique<sim::VirtualBus>(clock_, ApplicationScenario(), settings_);
    dialog::DialogSetup setup(PlatformOver(*bus_), clock_, settings_);
    setup.firmware = EmbeddedFirmwareScript();
    setup.backupDir = folder_;
    setup.virtualBus = bus_.get();
    logic_ = std::make_unique<dialog::DialogLogic>(view_, std::move(setup));
    logic_->OnInitDialog();
    logic_->OnGetFirmwareVersion();
    WaitForWorkers();

    const std::vector<AppendOp> lines = view_.Visible();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().entry.text, u"Enter application mode:\r\n");
    EXPECT_FALSE(view_.Shows(NoticeBannerLines().front().text));
    EXPECT_TRUE(view_.Shows(u"Your device firmware version is "));
    EXPECT_EQ(view_.title, dialog::kTitleConnected);
    EXPECT_EQ(scans_->onUiThread(), 0);
}

// A storm of comings and goings while the dialog looks: each look after the last of them sees
// where things are, and the dialog ends in the state the bench is in.
TEST_F(ScanThreadTest, EventsDuringALookEndInTheBenchesState) {
    Start(ApplicationScenario());
    for (int i = 0; i < 50; ++i) {
        logic_->OnPlugUnrelated();
        logic_->OnUnplugDevice();
        logic_->OnPlugDevice();
        view_.Drain();
    }
    Settle();
    EXPECT_EQ(view_.title, dialog::kTitleConnected);
    EXPECT_EQ(view_.Visible(), BannerAndReadyLines());
    EXPECT_FALSE(logic_->Connection().OpenPath().empty());
    EXPECT_TRUE(view_.MenuItemEnabled(dialog::MenuItem::UnplugUnrelated));
    EXPECT_EQ(scans_->onUiThread(), 0);
}

}  // namespace
}  // namespace tarnwick::test
