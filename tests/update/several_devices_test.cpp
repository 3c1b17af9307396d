// Several Velmora devices on the bench: a run keeps to the device it started with, through every
// re-detection, and never touches another one.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "tests/update/update_rig.h"
#include "update/recovery.h"
#include "update/workers.h"

namespace tarnwick {
namespace {

using test::kUpdateOk;
using test::Rig;
using test::RigOptions;

constexpr char kFirst[] = "1-2";
constexpr char kSecond[] = "1-3";
constexpr char16_t kCannotEnter[] = u"Error,Can not enter application mode.\r\n";

// Two units in application mode at 0.0.1.5, each with a configuration of its own; the first is
// listed first.
RigOptions TwoUnits() {
    RigOptions options;
    sim::DeviceScenario first;
    first.location = kFirst;
    sim::DeviceScenario second;
    second.location = kSecond;
    for (int block = 249; block <= 255; ++block) {
        if (block == 254) {
            continue;  // the type text's block: it keeps the scenario's text
        }
        FlashBlock data{};
        data.fill(static_cast<std::uint8_t>(0xB0 + block - 249));
        second.blocks[block] = data;
    }
    static_cast<sim::DeviceScenario&>(options.scenario) = first;
    options.scenario.moreDevices = {second};
    return options;
}

sim::Fault FaultOn(sim::FaultKind kind, std::uint8_t command) {
    sim::Fault fault;
    fault.kind = kind;
    fault.at.command = command;
    return fault;
}

std::map<int, FlashBlock> ConfigBlocks(const sim::VirtualUnit& unit) {
    std::map<int, FlashBlock> blocks;
    for (int number = 249; number <= 255; ++number) {
        blocks[number] = unit.Block(number);
    }
    return blocks;
}

// Nothing was written to the unit, nothing read from it, and no handle was opened on it.
void ExpectUntouched(const Rig& rig, const sim::VirtualUnit& unit,
                     const std::map<int, FlashBlock>& blocksBefore) {
    EXPECT_TRUE(unit.Traffic().empty()) << unit.Traffic().size() << " reports";
    EXPECT_EQ(ConfigBlocks(unit), blocksBefore);
    EXPECT_EQ(unit.FirmwareVersion(), 0x0015);
    EXPECT_TRUE(unit.TextCommands().empty());
    const std::string path = unit.Path();
    EXPECT_EQ(std::count(rig.platform.opened.begin(), rig.platform.opened.end(), path), 0)
        << path << " was opened";
}

// The device the run starts with is programmed, gets its own configuration back and nothing
// else; the second unit, which the re-detection after programming lists first (the first one
// came back under a new node), is never opened.
TEST(SeveralDevicesTest, TheUpgradeKeepsToTheDeviceItStartedWith) {
    Rig rig(TwoUnits());
    const sim::VirtualUnit first = rig.bus.Device(kFirst);
    const sim::VirtualUnit second = rig.bus.Device(kSecond);
    const auto firstBefore = ConfigBlocks(first);
    const auto secondBefore = ConfigBlocks(second);
    ASSERT_NE(firstBefore, secondBefore);

    EXPECT_EQ(RunUpgrade(rig.context), RunEnd::Succeeded);

    EXPECT_EQ(first.FirmwareVersion(), 0x0021);
    test::ExpectRestoredAndPatched(firstBefore, ConfigBlocks(first));
    EXPECT_EQ(first.TextCommands().size(), 1u);
    ExpectUntouched(rig, second, secondBefore);
    EXPECT_FALSE(std::filesystem::exists(rig.BackupFile()));
}

// The first unit comes back at another port after a mode change (plugged back elsewhere): the run
// does not follow it there, and ends with a line that names both ports, the backup kept.
TEST(SeveralDevicesTest, ADeviceThatComesBackElsewhereEndsTheRun) {
    struct Case {
        const char* name;
        std::uint8_t command;  // the command after which it comes back elsewhere
        sim::DeviceMode cameBackAs;
    };
    for (const Case& c : {Case{"boot-loader request", 0xFE, sim::DeviceMode::Bootloader},
                          Case{"end of programming", 0x3B, sim::DeviceMode::Application}}) {
        SCOPED_TRACE(c.name);
        RigOptions options = TwoUnits();
        sim::Fault relocate = FaultOn(sim::FaultKind::Relocate, c.command);
        relocate.location = "1-5";
        options.scenario.faults = {relocate};
        Rig rig(options);
        const sim::VirtualUnit first = rig.bus.Device(kFirst);
        const sim::VirtualUnit second = rig.bus.Device(kSecond);
        const auto secondBefore = ConfigBlocks(second);

        EXPECT_EQ(RunUpgrade(rig.context), RunEnd::EndedEarly);

        const std::vector<std::u16string> lines = rig.AppendedTexts();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2],
                  u"Error,The device is not at port 1-2, where the run started; the Velmora "
                  u"devices at ports 1-3, 1-5 are not used.\r\n");
        EXPECT_EQ(lines.back(), kCannotEnter);
        EXPECT_EQ(first.Location(), "1-5");
        EXPECT_EQ(first.Mode(), c.cameBackAs);
        // Not a handle on it since it came back, and the configuration it is owed kept.
        EXPECT_EQ(std::count(rig.platform.opened.begin(), rig.platform.opened.end(), first.Path()),
                  0);
        EXPECT_TRUE(std::filesystem::exists(rig.BackupFile()));
        ExpectUntouched(rig, second, secondBefore);
    }
}

// A second unit plugged in while the first one re-enumerates, or one pulled out in the middle of
// programming: the run goes on with its own device to the end.
TEST(SeveralDevicesTest, AUnitPluggedInOrPulledOutDuringTheRunIsLeftAlone) {
    struct Case {
        const char* name;
        sim::FaultKind kind;
        std::uint8_t command;
        bool secondPresentAtStart;
    };
    for (const Case& c :
         {Case{"plugged in at the boot-loader request", sim::FaultKind::Plug, 0xFE, false},
          Case{"plugged in at the end of programming", sim::FaultKind::Plug, 0x3B, false},
          Case{"pulled out at the begin line", sim::FaultKind::Unplug, 0x38, true}}) {
        SCOPED_TRACE(c.name);
        RigOptions options = TwoUnits();
        options.scenario.moreDevices[0].present = c.secondPresentAtStart;
        sim::Fault fault = FaultOn(c.kind, c.command);
        fault.device = kSecond;
        options.scenario.faults = {fault};
        Rig rig(options);
        const sim::VirtualUnit first = rig.bus.Device(kFirst);
        const sim::VirtualUnit second = rig.bus.Device(kSecond);
        const auto firstBefore = ConfigBlocks(first);
        const auto secondBefore = ConfigBlocks(second);

        EXPECT_EQ(RunUpgrade(rig.context), RunEnd::Succeeded);

        EXPECT_EQ(second.Present(), c.kind == sim::FaultKind::Plug);
        EXPECT_EQ(first.FirmwareVersion(), 0x0021);
        test::ExpectRestoredAndPatched(firstBefore, ConfigBlocks(first));
        ExpectUntouched(rig, second, secondBefore);
    }
}

// The version query keeps to the device the connection holds when it starts, here the unit that
// is listed second; the other one is never opened.
TEST(SeveralDevicesTest, TheQueryKeepsToTheDeviceTheConnectionHolds) {
    RigOptions options = TwoUnits();
    options.scenario.moreDevices[0].version = 0x0013;
    options.scenario.moreDevices[0].typeText = "Second unit";
    Rig rig(options);
    ASSERT_EQ(rig.usb.OpenApplicationDevice(std::string(kSecond)), 0);
    rig.platform.opened.clear();

    EXPECT_EQ(RunVersionQuery(rig.context), RunEnd::Succeeded);

    EXPECT_EQ(rig.context.deviceLocation, kSecond);
    EXPECT_EQ(rig.Appended(u"0.0.1.3\r\n"), 1);
    EXPECT_EQ(rig.Appended(u"Second unit\r\n"), 1);
    const std::string firstPath = rig.bus.Device(kFirst).Path();
    EXPECT_EQ(std::count(rig.platform.opened.begin(), rig.platform.opened.end(), firstPath), 0);
    EXPECT_TRUE(rig.bus.Device(kFirst).Traffic().empty());
}

// A run given a port where no device is: it waits there, opens nothing anywhere else, and names
// the ports where the devices are. The device the connection happens to hold is not the run's:
// not even the restart request goes to it.
TEST(SeveralDevicesTest, ARunGivenAnEmptyPortOpensNothingElse) {
    Rig rig(TwoUnits());
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    ASSERT_EQ(rig.usb.OpenLocation(), kFirst);
    rig.platform.opened.clear();
    rig.context.deviceLocation = "1-9";

    EXPECT_EQ(RunUpgrade(rig.context), RunEnd::EndedEarly);

    EXPECT_TRUE(rig.platform.opened.empty());
    const std::vector<std::u16string> lines = rig.AppendedTexts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              u"Error,The device is not at port 1-9, where the run started; the Velmora devices "
              u"at ports 1-2, 1-3 are not used.\r\n");
    EXPECT_EQ(rig.bus.Device(kFirst).BootloaderRequests(), 0);
    EXPECT_TRUE(rig.bus.Device(kFirst).Traffic().empty());
    EXPECT_TRUE(rig.bus.Device(kSecond).Traffic().empty());
}

// Recovery with two units waiting in their boot-loaders: only the one at the run's port is
// programmed and gets the backup.
TEST(SeveralDevicesTest, TheRecoveryProgramsOnlyTheDeviceAtItsPort) {
    RigOptions options = TwoUnits();
    for (sim::DeviceScenario* unit :
         {static_cast<sim::DeviceScenario*>(&options.scenario), &options.scenario.moreDevices[0]}) {
        unit->mode = sim::DeviceMode::Bootloader;
        unit->imageComplete = false;
    }
    Rig rig(options);
    const sim::VirtualUnit first = rig.bus.Device(kFirst);
    const sim::VirtualUnit second = rig.bus.Device(kSecond);
    const auto firstBefore = ConfigBlocks(first);
    test::WriteFile(rig.BackupFile(), test::BackupPattern(0x44));
    rig.context.deviceLocation = kSecond;

    EXPECT_EQ(RunRecovery(rig.context), RunEnd::Succeeded);

    EXPECT_EQ(second.Mode(), sim::DeviceMode::Application);
    EXPECT_EQ(second.FirmwareVersion(), 0x0021);
    EXPECT_EQ(rig.Appended(kUpdateOk), 1);
    EXPECT_TRUE(first.Traffic().empty());
    EXPECT_EQ(first.Mode(), sim::DeviceMode::Bootloader);
    EXPECT_EQ(ConfigBlocks(first), firstBefore);
}

}  // namespace
}  // namespace tarnwick
