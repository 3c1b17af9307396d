// The session's end and sleep are held off while a run has the device at risk: the hold is
// taken before the boot-loader request and let go once the configuration is back; where the
// system has nobody to ask, the run carries on, and says so once.
#include <string>
#include <vector>

#include "session/session_inhibitor.h"
#include "tests/dialog/dialog_rig.h"

namespace tarnwick::test {
namespace {

constexpr char16_t kBackupRead[] = u">Read buffer file is OK.\r\n";

// What the system was asked, with what the run had done by then.
class FakeInhibitor final : public session::SessionInhibitor {
public:
    struct Call {
        bool hold;
        int bootloaderRequests;
        bool restoreUnderway;  // the backup was read back for the restore
    };

    std::function<Call(bool hold)> observe;
    std::string refusal;  // non-empty: Hold refuses with it
    std::vector<Call> calls;

    std::string Hold() override {
        calls.push_back(observe(true));
        return refusal;
    }
    void Release() override { calls.push_back(observe(false)); }
};

class SessionInhibitTest : public DialogRig {
protected:
    void StartWith(FakeInhibitor& fake, sim::Scenario scenario) {
        fake.observe = [this](bool hold) {
            return FakeInhibitor::Call{hold, bus_->BootloaderRequests(), view_.Shows(kBackupRead)};
        };
        inhibitor_ = &fake;
        Start(std::move(scenario));
    }
};

TEST_F(SessionInhibitTest, HeldFromTheBootloaderRequestUntilTheConfigurationIsBack) {
    FakeInhibitor fake;
    StartWith(fake, ApplicationScenario());
    EXPECT_FALSE(logic_->DeviceAtRisk());
    logic_->OnUpgrade();
    RunUntilShown(u"Enter boot loader mode:\r\n");
    EXPECT_TRUE(logic_->DeviceAtRisk());
    WaitForWorkers();

    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_TRUE(fake.calls[0].hold);
    EXPECT_EQ(fake.calls[0].bootloaderRequests, 0);
    EXPECT_FALSE(fake.calls[1].hold);
    EXPECT_TRUE(fake.calls[1].restoreUnderway);
    EXPECT_FALSE(logic_->DeviceAtRisk());
    EXPECT_TRUE(view_.Shows(u"\r\nUpdate your device OK\r\n"));
}

// Nothing is at risk on the latest version, nor in a version query: nothing is asked.
TEST_F(SessionInhibitTest, NothingHeldWithoutRisk) {
    FakeInhibitor fake;
    sim::Scenario latest = ApplicationScenario();
    latest.version = 0x0021;
    StartWith(fake, latest);
    logic_->OnUpgrade();
    WaitForWorkers();
    logic_->OnGetFirmwareVersion();
    WaitForWorkers();
    EXPECT_TRUE(fake.calls.empty());
}

// No logind: the upgrade goes on to its end, and nothing is let go that was never held.
TEST_F(SessionInhibitTest, RefusedHoldLetsTheRunGoOn) {
    FakeInhibitor fake;
    fake.refusal = "no system bus";
    StartWith(fake, ApplicationScenario());
    logic_->OnUpgrade();
    WaitForWorkers();
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_TRUE(fake.calls[0].hold);
    EXPECT_TRUE(view_.Shows(u"\r\nUpdate your device OK\r\n"));
}

TEST(RiskInhibition, SaysOnceWhenNobodyHoldsOff) {
    FakeInhibitor fake;
    fake.observe = [](bool hold) { return FakeInhibitor::Call{hold, 0, false}; };
    fake.refusal = "no system bus";
    std::vector<std::string> told;
    {
        session::RiskInhibition inhibition(fake,
                                           [&](const std::string& text) { told.push_back(text); });
        for (int run = 0; run < 3; ++run) {
            inhibition.SetDeviceAtRisk(true);
            inhibition.SetDeviceAtRisk(false);
        }
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("no system bus"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("carrying on"), std::string::npos) << told[0];
}

TEST(RiskInhibition, HeldOnceAndLetGoAtTheEnd) {
    FakeInhibitor fake;
    fake.observe = [](bool hold) { return FakeInhibitor::Call{hold, 0, false}; };
    {
        session::RiskInhibition inhibition(fake, nullptr);
        inhibition.SetDeviceAtRisk(true);
        inhibition.SetDeviceAtRisk(true);  // a recovery says it at its start and again
    }
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_TRUE(fake.calls[0].hold);
    EXPECT_FALSE(fake.calls[1].hold);  // let go when the run's side goes, at the latest
}

}  // namespace
}  // namespace tarnwick::test
