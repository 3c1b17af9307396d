// Several Velmora devices on one bus: each at its own port, with its own state, re-enumerating
// where it sits; the faults that move a device or plug and pull another one.

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "device/hid_discovery.h"
#include "tests/sim/sim_test_support.h"

namespace tarnwick::sim::test {
namespace {

Scenario Parsed(const std::string& json) {
    ScenarioResult result = ParseScenario(json);
    EXPECT_TRUE(result.scenario) << result.error;
    return result.scenario.value_or(Scenario{});
}

// What the bus lists, as (location, path) pairs of the Velmora devices.
std::vector<std::pair<std::string, std::string>> Listed(VirtualBus& bus) {
    std::vector<std::pair<std::string, std::string>> listed;
    for (const HidInterface& item : bus.Enumerate()) {
        if (item.ids && item.ids->vendorId == kVelmoraVendorId) {
            listed.emplace_back(item.location, item.path);
        }
    }
    return listed;
}

class SeveralDevicesTest : public BusTest {
protected:
    std::unique_ptr<HidDevice> OpenAt(const std::string& location) {
        const std::string path = bus->Device(location).Path();
        return path.empty() ? nullptr : bus->Open(path);
    }
};

TEST_F(SeveralDevicesTest, EachDeviceSitsAtItsPortWithItsOwnState) {
    Start(Parsed(R"({"devices": [
        {"location": "1-2", "version": "0x0015", "usb_ms": 0},
        {"location": "1-3.1", "mode": "bootloader", "image_complete": false, "usb_ms": 0},
        {"location": "3-1", "present": false}]})"));

    EXPECT_EQ(bus->DeviceLocations(), (std::vector<std::string>{"1-2", "1-3.1", "3-1"}));
    const auto listed = Listed(*bus);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], std::make_pair(std::string("1-2"), bus->Device("1-2").Path()));
    EXPECT_EQ(listed[1], std::make_pair(std::string("1-3.1"), bus->Device("1-3.1").Path()));
    EXPECT_FALSE(bus->Device("3-1").Present());

    // A block written to one device is not on the other.
    auto first = OpenAt("1-2");
    ASSERT_NE(first, nullptr);
    WriteAll(*first, {Command(0x20), Payload({250}), Payload({9, 9, 9})});
    EXPECT_EQ(bus->Device("1-2").Block(250)[0], 9);
    EXPECT_EQ(bus->Device("1-3.1").Block(250), Pattern(250));
    EXPECT_EQ(bus->Device("1-3.1").Mode(), DeviceMode::Bootloader);
    EXPECT_EQ(bus->Device("1-2").Traffic().size(), 3u);
    EXPECT_TRUE(bus->Device("1-3.1").Traffic().empty());
    // The functions without a name are the first device's.
    EXPECT_EQ(bus->Block(250)[0], 9);
    EXPECT_EQ(bus->DevicePath(), bus->Device("1-2").Path());
    // A name the scenario does not have is a device that is never there.
    EXPECT_FALSE(bus->Device("9-9").Present());
    EXPECT_EQ(bus->Device("9-9").Path(), "");
}

TEST_F(SeveralDevicesTest, ARestartComesBackAtTheSamePortAndIsListedAfterTheOthers) {
    Start(Parsed(R"({"devices": [{"location": "1-2", "usb_ms": 0},
                                 {"location": "1-3", "usb_ms": 0}]})"));
    auto first = OpenAt("1-2");
    const std::string oldPath = bus->Device("1-2").Path();
    WriteAll(*first, {Command(0xFD)});
    EXPECT_EQ(Listed(*bus).size(), 1u);
    clock.Advance(milliseconds(1500));

    const auto listed = Listed(*bus);
    ASSERT_EQ(listed.size(), 2u);
    // A system numbers a node that comes back anew: the device that stayed is listed first.
    EXPECT_EQ(listed[0].first, "1-3");
    EXPECT_EQ(listed[1].first, "1-2");
    EXPECT_NE(listed[1].second, oldPath);
    EXPECT_EQ(bus->Device("1-2").Location(), "1-2");
}

TEST_F(SeveralDevicesTest, EachDeviceKeepsItsOwnStateFile) {
    TempDir dir;
    const std::string a = (dir.Path() / "a.json").string();
    const std::string b = (dir.Path() / "b.json").string();
    const std::string json = R"({"devices": [{"location": "1-2", "state_file": ")" + a +
                             R"(", "usb_ms": 0}, {"location": "1-3", "state_file": ")" + b +
                             R"(", "usb_ms": 0}]})";
    Start(Parsed(json));
    auto second = OpenAt("1-3");
    WriteAll(*second, {Command(0x20), Payload({251}), Payload({5, 5})});
    bus.reset();

    Start(Parsed(json));
    EXPECT_EQ(bus->Device("1-3").Block(251)[0], 5);
    EXPECT_EQ(bus->Device("1-2").Block(251), Pattern(251));
    EXPECT_TRUE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(b));
}

TEST_F(SeveralDevicesTest, ARelocatedDeviceComesBackAtItsNewPort) {
    Start(Parsed(R"({"devices": [
        {"location": "1-2", "usb_ms": 0,
         "faults": [{"kind": "relocate", "command": "0xFE", "location": "1-4"}]},
        {"location": "1-3", "usb_ms": 0}]})"));
    auto first = OpenAt("1-2");
    // Still where it was until it re-enumerates; the unlock is carried out as usual.
    WriteAll(*first, {Command(0xFE), UnlockReport(kUnlockText)});
    EXPECT_FALSE(bus->Device("1-2").Present());
    clock.Advance(milliseconds(1500));

    EXPECT_EQ(bus->Device("1-2").Mode(), DeviceMode::Bootloader);
    EXPECT_EQ(bus->Device("1-2").Location(), "1-4");
    const auto listed = Listed(*bus);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].first, "1-3");
    EXPECT_EQ(listed[1].first, "1-4");
    // It stays there through later restarts.
    auto boot = OpenAt("1-2");
    WriteAll(*boot, {Command(0xFD)});
    clock.Advance(milliseconds(1500));
    EXPECT_EQ(bus->Device("1-2").Location(), "1-4");
}

TEST_F(SeveralDevicesTest, PlugAndUnplugFaultsActOnTheNamedDevice) {
    Start(Parsed(R"({"devices": [
        {"location": "1-2", "usb_ms": 0,
         "faults": [{"kind": "plug", "command": "0xFF", "device": "1-3"},
                    {"kind": "unplug", "command": "0xFF", "occurrence": 2, "device": "1-3"}]},
        {"location": "1-3", "present": false, "usb_ms": 0}]})"));
    auto first = OpenAt("1-2");
    Report answer{};
    EXPECT_FALSE(bus->Device("1-3").Present());

    // The command that strikes is carried out all the same.
    EXPECT_EQ(Ask(*first, {Command(0xFF)}, answer), ReadStatus::Ok);
    EXPECT_TRUE(bus->Device("1-3").Present());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, BusEvent::Kind::Arrival);
    EXPECT_EQ(events.back().path, bus->Device("1-3").Path());
    EXPECT_EQ(Listed(*bus).size(), 2u);

    EXPECT_EQ(Ask(*first, {Command(0xFF)}, answer), ReadStatus::Ok);
    EXPECT_FALSE(bus->Device("1-3").Present());
    EXPECT_EQ(events.back().kind, BusEvent::Kind::Removal);
    EXPECT_TRUE(bus->Device("1-2").Present());
}

TEST_F(SeveralDevicesTest, UnpluggingItselfLosesTheCommand) {
    Start(Parsed(R"({"location": "1-2", "usb_ms": 0,
                     "faults": [{"kind": "unplug", "command": "0x20", "device": "1-2"}]})"));
    auto device = OpenAt("1-2");
    WriteAll(*device, {Command(0x20), Payload({250}), Payload({1, 2, 3})});
    EXPECT_FALSE(bus->Device("1-2").Present());
    EXPECT_EQ(bus->Device("1-2").Block(250), Pattern(250));
}

// Two devices updated side by side, each by a member of a clock group: a device comes back from
// its restart at its own run's time, however far ahead the other run is when it looks at the bus.
TEST(SeveralDevicesOnTimelinesTest, ARestartEndsAtItsOwnRunsTime) {
    VirtualClock clock{milliseconds(1000)};
    VirtualBus bus(clock, Parsed(R"({"devices": [{"location": "1-2", "usb_ms": 0},
                                                 {"location": "1-3", "usb_ms": 0}]})"),
                   TestSettings());
    bool presentAfterTheOthersLook = true;
    bool presentAtTheEnd = false;
    std::size_t listedByTheOther = 0;
    clock.OpenGroup(2);
    // First in the order: restarts its device at 0 ms (back at 1500 ms) and pauses 1200 ms, more
    // than the run-ahead beyond the other run, which therefore goes on meanwhile.
    std::thread restarting([&] {
        const ClockGroupMember member(clock, 0);
        auto device = bus.Open(bus.Device("1-3").Path());
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->Write(Command(0xFD)));
        clock.SleepFor(milliseconds(1200));
        presentAfterTheOthersLook = bus.Device("1-3").Present();
        clock.SleepFor(milliseconds(300));
        presentAtTheEnd = bus.Device("1-3").Present();
    });
    // Within the run-ahead of the first, it lists the bus at 2000 ms of its own.
    std::thread ahead([&] {
        const ClockGroupMember member(clock, 1);
        clock.SleepFor(milliseconds(2000));
        listedByTheOther = bus.Enumerate().size();
    });
    restarting.join();
    ahead.join();

    EXPECT_EQ(listedByTheOther, 1u);  // the restarting run was at 1200 ms then
    EXPECT_FALSE(presentAfterTheOthersLook);
    EXPECT_TRUE(presentAtTheEnd);
    EXPECT_EQ(clock.Now(), milliseconds(2000));
}

}  // namespace
}  // namespace tarnwick::sim::test
