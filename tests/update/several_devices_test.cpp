// Several Velmora devices on the bench: a run keeps to the device it started with, through every
// re-detection, and never touches another one.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "tests/update/update_rig.h"
#include "update/workers.h"

namespace tarnwick {
namespace {

using test::Rig;
using test::RigOptions;

constexpr char kFirst[] = "1-2";
constexpr char kSecond[] = "1-3";

// Two units in application mode at 0.0.1.5, each with a configuration of its own; the first is
// listed first.
RigOptions TwoUnits() {
    RigOptions options;
    sim::DeviceScenario first;
    first.location = kFirst;
    sim::DeviceScenario second;
    second.location = kSecond;
    for (int block = 249; block <= 255; ++block) {
        FlashBlock data{};
        data.fill(static_cast<std::uint8_t>(0xB0 + block - 249));
        second.blocks[block] = data;
    }
    static_cast<sim::DeviceScenario&>(options.scenario) = first;
    options.scenario.moreDevices = {second};
    return options;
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

}  // namespace
}  // namespace tarnwick
