/*
 * Checks what a simulated device keeps between runs and what its traffic log shows. The state
 * tests start a bus on a state file, change the device, destroy the bus and start another on the
 * same file. From then on the file, not the scenario, decides mode, version and blocks, unless it
 * cannot be read. The log tests check that the unlock text is masked and how one record is
 * printed.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/sim/sim_test_support.h"

namespace tarnwick::sim::test {
namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class StateFileTest : public BusTest {
protected:
    // Repeated calls name the same file, because dir belongs to the fixture; that is what links
    // the first run to the second.
    Scenario WithState() const {
        Scenario scenario = Quick();
        scenario.stateFile = (dir.Path() / "state.json").string();
        return scenario;
    }
    TempDir dir;
};

TEST_F(StateFileTest, SecondRunSeesWhatTheFirstWrote) {
    Start(WithState());
    {
        // The inner scope closes both handles before the bus they came from is reset.
        auto application = OpenDevice();
        Report data = Payload({7, 7, 7});
        WriteAll(*application, {Command(0x20), Payload({50}), data});
        auto boot = EnterBootloader(*application);
        FlashBlock versionPage = Filled(0);
        // Byte 0 of page 84 is the low byte of the version: 0x33 followed by 0 is read back as
        // 0x0033.
        versionPage[0] = 0x33;
        Program(*boot, {{84, versionPage}});
        // Waits out the restart after programming; the device is then back in application mode.
        clock.Advance(milliseconds(1500));
    }
    ASSERT_EQ(bus->Mode(), DeviceMode::Application);
    bus.reset();
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "state.json.tmp"));
    // Plain JSON that any reader takes: someone inspecting a dry run opens it with their tools.
    const auto saved = nlohmann::json::parse(ReadText(dir.Path() / "state.json"));
    EXPECT_EQ(saved.at("version"), 0x33);
    EXPECT_EQ(saved.at("mode"), "application");
    EXPECT_EQ(saved.at("image_complete"), true);
    ASSERT_EQ(saved.at("blocks").size(), 256u);
    // Two hex digits a byte: the three sevens and the first padding zero. Block 50 outlives the
    // programming, while blocks 100 and 255 are erased.
    EXPECT_EQ(saved.at("blocks")[50].get<std::string>().substr(0, 8), "07070700");
    EXPECT_EQ(saved.at("blocks")[255].get<std::string>(), std::string(128, 'F'));

    Start(WithState());  // the scenario alone would say version 0x0015
    EXPECT_EQ(bus->StateFileError(), "");
    EXPECT_EQ(bus->FirmwareVersion(), 0x0033);
    EXPECT_EQ(bus->Mode(), DeviceMode::Application);
    EXPECT_TRUE(bus->ImageComplete());
    EXPECT_EQ(bus->Block(50)[0], 7);
    EXPECT_EQ(bus->Block(100), Filled(0xFF));  // erased by the programming, never written
}

TEST_F(StateFileTest, InterruptedProgrammingComesBackInTheBootloader) {
    Start(WithState());
    {
        auto application = OpenDevice();
        auto boot = EnterBootloader(*application);
        Report answer{};
        // The begin line alone erases the blocks and marks the image incomplete. Stopping here
        // leaves the device as an interrupted update would.
        ASSERT_TRUE(boot->Write(BeginLine()));
        ASSERT_EQ(boot->Read(answer, milliseconds(1000)), ReadStatus::Ok);
    }
    bus.reset();
    Start(WithState());
    EXPECT_EQ(bus->Mode(), DeviceMode::Bootloader);
    EXPECT_FALSE(bus->ImageComplete());
    EXPECT_EQ(bus->Block(255), Filled(0xFF));
}

TEST_F(StateFileTest, UnreadableStateFileIsReportedAndLeftAlone) {
    const auto path = dir.Path() / "state.json";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // bus starts.
    std::ofstream(path) << "{ not a state";
    Start(WithState());
    EXPECT_NE(bus->StateFileError().find("not a device state"), std::string::npos);
    EXPECT_EQ(bus->FirmwareVersion(), 0x0015);  // the scenario's device
    // Changes the device so that it no longer matches what was loaded; saving must still refuse to
    // overwrite the file.
    bus->SetBlock(250, Filled(1));
    EXPECT_FALSE(bus->SaveState());
    EXPECT_EQ(ReadText(path), "{ not a state");
}

TEST_F(BusTest, TrafficLogMasksTheUnlockText) {
    Start(Quick());
    auto device = OpenDevice();
    Report answer{};
    ASSERT_EQ(Ask(*device, {Command(0xFF)}, answer), ReadStatus::Ok);
    WriteAll(*device, {Command(0xFE), UnlockReport(kUnlockText)});
    const auto traffic = bus->Traffic();
    // The 0xFF command, its answer, the 0xFE command and the unlock text, in that order.
    ASSERT_EQ(traffic.size(), 4u);
    EXPECT_TRUE(traffic[0].toDevice);
    EXPECT_FALSE(traffic[1].toDevice);
    EXPECT_EQ(traffic[2].report, Command(0xFE));
    const Report& unlock = traffic[3].report;
    for (int i = 1; i <= 25; ++i) {
        EXPECT_EQ(unlock[i], '*') << i;
    }
    // Byte 26 is the first after the 25 characters, so the mask covers the text and not the
    // padding.
    EXPECT_EQ(unlock[26], 0);
    for (const TrafficRecord& record : traffic) {
        EXPECT_EQ(VirtualBus::FormatTraffic(record).find("55 4E 4C 4F 43 4B"),
                  std::string::npos);  // "UNLOCK"
    }
    EXPECT_EQ(bus->Mode(), DeviceMode::Bootloader);  // the device itself got the real key
}

TEST(FormatTrafficTest, OneLineWithTimeDirectionAndAllBytes) {
    TrafficRecord record;
    record.time = milliseconds(1234);
    record.toDevice = false;
    record.report[1] = 0x01;
    record.report[2] = 0x20;
    const std::string line = VirtualBus::FormatTraffic(record);
    // rfind with position 0 matches only at the start of the line. The time is padded to 8 places:
    // four spaces and 1234.
    EXPECT_EQ(line.rfind("    1234 ms < 00 01 20 00", 0), 0u) << line;
    // Each of the 65 bytes takes three characters, a space and two hex digits: 13 + 195 = 208.
    EXPECT_EQ(line.size(), std::string("    1234 ms <").size() + 65 * 3);
    record.toDevice = true;
    EXPECT_NE(VirtualBus::FormatTraffic(record).find(" ms > 00 01 20"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::sim::test
