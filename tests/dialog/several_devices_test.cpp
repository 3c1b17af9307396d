// Several devices plugged in: the dialog has no chooser, so "Upgrade", "Get Firmware Version" and
// Recover refuse with a note naming the ports, and send nothing to any device; with one device,
// a run keeps to its port.
#include "tests/dialog/dialog_rig.h"

namespace tarnwick::test {
namespace {

using dialog::Note;

sim::Scenario TwoUnits(sim::DeviceMode mode) {
    sim::Scenario scenario;
    scenario.location = "1-2";
    scenario.mode = mode;
    scenario.imageComplete = mode == sim::DeviceMode::Application;
    sim::DeviceScenario second = scenario;
    second.location = "1-3";
    scenario.moreDevices = {second};
    return scenario;
}

struct RefusedCase {
    const char* name;
    sim::DeviceMode mode;
    void (dialog::DialogLogic::*click)();
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class SeveralDevicesTest : public DialogRig, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SeveralDevicesTest, RunIsRefusedWithTheirPortsAndNothingSent) {
    const RefusedCase& c = GetParam();
    Start(TwoUnits(c.mode));
    const std::size_t first = bus_->Device("1-2").Traffic().size();
    const std::size_t second = bus_->Device("1-3").Traffic().size();

    ((*logic_).*(c.click))();
    WaitForWorkers();

    ASSERT_TRUE(view_.NoteShown(Note::SeveralDevices));
    EXPECT_EQ(view_.notes.at(Note::SeveralDevices), "Plugged in at ports 1-2, 1-3.");
    EXPECT_EQ(bus_->Device("1-2").Traffic().size(), first);
    EXPECT_EQ(bus_->Device("1-3").Traffic().size(), second);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "membuff.bin"));
    EXPECT_TRUE(view_.buttonsEnabled);

    // Once the second unit is gone, the same click runs, and the note goes.
    bus_->Device("1-3").Unplug();
    Settle();
    ((*logic_).*(c.click))();
    WaitForWorkers();
    EXPECT_FALSE(view_.NoteShown(Note::SeveralDevices));
    EXPECT_GT(bus_->Device("1-2").Traffic().size(), first);
    EXPECT_EQ(bus_->Device("1-3").Traffic().size(), second);
}

INSTANTIATE_TEST_SUITE_P(Clicks, SeveralDevicesTest,
                         ::testing::Values(RefusedCase{"Upgrade", sim::DeviceMode::Application,
                                                       &dialog::DialogLogic::OnUpgrade},
                                           RefusedCase{"GetFirmwareVersion",
                                                       sim::DeviceMode::Application,
                                                       &dialog::DialogLogic::OnGetFirmwareVersion},
                                           RefusedCase{"Recover", sim::DeviceMode::Bootloader,
                                                       &dialog::DialogLogic::OnRecover}),
                         [](const auto& info) { return std::string(info.param.name); });

// One unit at the start, a second plugged in at another port in the middle of the programming:
// the run keeps to its own, and the second is never sent anything.
TEST_F(DialogRig, AnUpgradeKeepsToItsPortWhenAnotherDeviceComes) {
    sim::Scenario scenario = TwoUnits(sim::DeviceMode::Application);
    scenario.moreDevices.front().present = false;
    sim::Fault plug;
    plug.kind = sim::FaultKind::Plug;
    plug.at.page = 120;
    plug.device = "1-3";
    scenario.faults.push_back(plug);
    Start(scenario);

    logic_->OnUpgrade();
    WaitForWorkers();

    EXPECT_TRUE(view_.Shows(u"Update your device OK"));
    EXPECT_EQ(bus_->Device("1-2").FirmwareVersion(), 0x21);
    EXPECT_TRUE(bus_->Device("1-3").Present());
    EXPECT_EQ(bus_->Device("1-3").FirmwareVersion(), 0x15);
    for (const sim::TrafficRecord& record : bus_->Device("1-3").Traffic()) {
        EXPECT_FALSE(record.toDevice) << "a report went to the second unit";
    }
}

}  // namespace
}  // namespace tarnwick::test
