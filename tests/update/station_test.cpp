// The station: every device updated at once by a worker of its own, each keeping to its port and
// to a backup folder of its own; one device's failure touches none of the others, and on virtual
// time the devices live through their pauses side by side.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/virtual_bus.h"
#include "sim/virtual_clock.h"
#include "tests/update/update_rig.h"
#include "update/backup_folder_lock.h"
#include "update/document_host.h"
#include "update/firmware_script.h"
#include "update/station.h"

namespace tarnwick {
namespace station_test {
namespace {

using std::chrono::milliseconds;

// Configuration blocks of a unit, each unit's own pattern from `seed`.
std::map<int, FlashBlock> Configuration(std::uint8_t seed) {
    std::map<int, FlashBlock> blocks;
    for (int block = 249; block <= 255; ++block) {
        if (block == 254) {
            continue;  // the type text's block
        }
        FlashBlock data{};
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(seed + block + i);
        }
        blocks[block] = data;
    }
    return blocks;
}

std::map<int, FlashBlock> ConfigBlocks(const sim::VirtualUnit& unit) {
    std::map<int, FlashBlock> blocks;
    for (int number = 249; number <= 255; ++number) {
        blocks[number] = unit.Block(number);
    }
    return blocks;
}

sim::DeviceScenario Unit(const std::string& location, std::uint8_t seed) {
    sim::DeviceScenario unit;
    unit.location = location;
    unit.reenumerateMs = 300 + seed;  // each its own pace
    for (const auto& [block, data] : Configuration(seed)) {
        unit.blocks[block] = data;
    }
    return unit;
}

sim::Scenario Units(const std::vector<sim::DeviceScenario>& units) {
    sim::Scenario scenario;
    static_cast<sim::DeviceScenario&>(scenario) = units.front();
    scenario.moreDevices.assign(units.begin() + 1, units.end());
    return scenario;
}

sim::Fault FaultAt(sim::FaultKind kind) {
    sim::Fault fault;
    fault.kind = kind;
    return fault;
}

// A station on the virtual bus and clock, in a fresh folder.
struct StationRig {
    explicit StationRig(const sim::Scenario& scenario)
        : settings(DeviceSettings::Defaults()), bus(clock, scenario, settings) {}

    // Runs every device of the scenario present at the start; the outcomes by location.
    std::map<std::string, Station::Outcome> Run(const std::vector<std::string>& locations) {
        Station station({bus, settings, clock, EmbeddedFirmwareScript(), dir.Path(), "test"});
        for (const std::string& location : locations) {
            hosts[location] = std::make_unique<DocumentHost>();
            station.Add(location, *hosts[location]);
        }
        station.Start();
        station.Join();
        std::map<std::string, Station::Outcome> outcomes;
        for (std::size_t i = 0; i < station.Size(); ++i) {
            outcomes[station.Location(i)] = station.OutcomeOf(i);
        }
        return outcomes;
    }

    test::TempDir dir;
    sim::VirtualClock clock;
    DeviceSettings settings;
    sim::VirtualBus bus;
    std::map<std::string, std::unique_ptr<DocumentHost>> hosts;
};

std::vector<std::string> Ports(int count) {
    std::vector<std::string> ports;
    for (int i = 0; i < count; ++i) {
        ports.push_back("1-" + std::to_string(i + 2));
    }
    return ports;
}

// Eight units; the third vanishes in the middle of its programming, the sixth comes back at
// another port after its boot-loader request.
sim::Scenario EightUnitsOneLostOneMoved() {
    std::vector<sim::DeviceScenario> units;
    const std::vector<std::string> ports = Ports(8);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        units.push_back(Unit(ports[i], static_cast<std::uint8_t>(0x10 * (i + 1))));
    }
    sim::Fault lost = FaultAt(sim::FaultKind::Vanish);
    lost.at.page = 120;
    units[2].faults.push_back(lost);
    sim::Fault moved = FaultAt(sim::FaultKind::Relocate);
    moved.at.command = 0xFE;
    moved.location = "2-9";
    units[5].faults.push_back(moved);
    return Units(units);
}

// The other six are updated, each with its own configuration back, the two are named as failed,
// and nothing of theirs reached another unit.
TEST(StationTest, EightUnitsOneLostOneMovedSixPass) {
    const std::vector<std::string> ports = Ports(8);
    StationRig rig(EightUnitsOneLostOneMoved());
    std::map<std::string, std::map<int, FlashBlock>> before;
    for (const std::string& port : ports) {
        before[port] = ConfigBlocks(rig.bus.Device(port));
    }

    const auto outcomes = rig.Run(ports);

    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::string& port = ports[i];
        const Station::Outcome& outcome = outcomes.at(port);
        const sim::VirtualUnit unit = rig.bus.Device(port);
        if (i == 2 || i == 5) {
            EXPECT_FALSE(outcome.Passed()) << port;
            EXPECT_TRUE(outcome.refusal.empty()) << port;
            continue;
        }
        ASSERT_TRUE(outcome.end.has_value()) << port << ": " << outcome.refusal;
        EXPECT_EQ(*outcome.end, RunEnd::Succeeded) << port;
        EXPECT_EQ(unit.FirmwareVersion(), 0x21) << port;
        SCOPED_TRACE(port);
        test::ExpectRestoredAndPatched(before[port], ConfigBlocks(unit));
        EXPECT_FALSE(std::filesystem::exists(rig.dir.Path() / port / "membuff.bin")) << port;
    }
    // The lost unit's configuration waits in its own folder, for a recovery at its port.
    EXPECT_EQ(test::ReadFile(rig.dir.Path() / ports[2] / "membuff.bin").size(), 448u);
    // The moved unit was never written to after it left its port.
    EXPECT_EQ(rig.bus.Device(ports[5]).Location(), "2-9");
    EXPECT_NE(rig.hosts[ports[5]]->Document().Text().find(u"2-9"), std::u16string::npos);
}

// On virtual time a station's run is the same every time, whichever of its threads the system
// starts first: each unit's log (the moved unit's names every other unit it saw on the bus, in
// the order listed) and its traffic, report by report and millisecond by millisecond. The units
// keep one pace, so that they restart at the same moments and only the order of their turns
// settles the order they come back in.
TEST(StationTest, OnVirtualTimeEveryRunIsTheSame) {
    const std::vector<std::string> ports = Ports(8);
    sim::Scenario scenario = EightUnitsOneLostOneMoved();
    scenario.reenumerateMs = 300;
    for (sim::DeviceScenario& unit : scenario.moreDevices) {
        unit.reenumerateMs = 300;
    }
    std::map<std::string, std::u16string> firstLogs;
    std::map<std::string, std::vector<sim::TrafficRecord>> firstTraffic;
    for (int run = 0; run < 4; ++run) {
        StationRig rig(scenario);
        rig.Run(ports);
        for (const std::string& port : ports) {
            const std::u16string log = rig.hosts[port]->Document().Text();
            const std::vector<sim::TrafficRecord> traffic = rig.bus.Device(port).Traffic();
            if (run == 0) {
                firstLogs[port] = log;
                firstTraffic[port] = traffic;
                continue;
            }
            EXPECT_TRUE(log == firstLogs[port]) << "run " << run << ", " << port;
            EXPECT_TRUE(traffic == firstTraffic[port]) << "run " << run << ", " << port;
        }
    }
}

// On virtual time, units that are updated side by side take the time of one, not of all.
TEST(StationTest, UnitsLiveThroughTheirPausesSideBySide) {
    StationRig one(Units({Unit("1-2", 1)}));
    ASSERT_TRUE(one.Run({"1-2"}).at("1-2").Passed());
    const milliseconds single = one.clock.Now();

    std::vector<sim::DeviceScenario> units;
    for (int i = 0; i < 4; ++i) {
        units.push_back(Unit(Ports(4)[i], 1));
    }
    StationRig four(Units(units));
    for (const auto& [port, outcome] : four.Run(Ports(4))) {
        EXPECT_TRUE(outcome.Passed()) << port;
    }
    EXPECT_LE(four.clock.Now(), single * 11 / 10);
    EXPECT_GE(four.clock.Now(), single);
}

// A folder held by another run: that unit is refused before anything is sent to it, the others
// go on.
TEST(StationTest, AUnitWhoseFolderIsHeldIsRefusedAlone) {
    StationRig rig(Units({Unit("1-2", 1), Unit("1-3", 2)}));
    std::filesystem::create_directory(rig.dir.Path() / "1-3");
    const BackupFolderLock::Result held =
        BackupFolderLock::Take(rig.dir.Path() / "1-3", "another run");
    ASSERT_TRUE(held.lock) << held.error;

    const auto outcomes = rig.Run({"1-2", "1-3"});

    EXPECT_TRUE(outcomes.at("1-2").Passed());
    EXPECT_FALSE(outcomes.at("1-3").end.has_value());
    EXPECT_NE(outcomes.at("1-3").refusal.find("another run"), std::string::npos)
        << outcomes.at("1-3").refusal;
    EXPECT_TRUE(rig.bus.Device("1-3").Traffic().empty());
    EXPECT_EQ(rig.bus.Device("1-3").FirmwareVersion(), 0x15);
}

TEST(StationTest, FolderNamesKeepToTheWorkingFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"1-2.3", "1-2.3"},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"},
        {"..", "_.."},
        {".", "_."},
        {"../x", ".._x"},
        {"a/b\\c:d", "a_b_c_d"},
        {"", ""},
    };
    for (const auto& [location, folder] : cases) {
        EXPECT_EQ(StationFolderName(location), folder) << location;
    }
}

}  // namespace
}  // namespace station_test
}  // namespace tarnwick
