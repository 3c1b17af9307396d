// Every device step of an upgrade with every fault the virtual device can show: the run ends in
// time, no configuration is lost, the verdict is true, and a second run recovers.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "device/protocol.h"
#include "tests/campaign/campaign_rig.h"

namespace tarnwick::campaign {
namespace {

using sim::FaultKind;
using sim::FaultPoint;

constexpr std::uint8_t kBegin = 0x38;
constexpr std::uint8_t kEnd = 0x3B;

struct Point {
    std::string name;
    FaultPoint at;
    bool enumeration = false;  // a detection stage: struck by enumeration faults
};

struct Kind {
    std::string name;
    FaultKind kind;
    int durationMs = 0;
    std::uint8_t status = 0;
    int count = 1;
};

struct Case {
    std::string name;
    sim::Fault fault;
};

FaultPoint Command(std::uint8_t command, const char* mode, int occurrence = 1)
{
    FaultPoint at;
    at.command = command;
    at.mode = mode;
    at.occurrence = occurrence;
    return at;
}

FaultPoint BlockCommand(std::uint8_t command, int block, int occurrence)
{
    FaultPoint at = Command(command, "application", occurrence);
    at.block = block;
    return at;
}

FaultPoint Page(int page, int half)
{
    FaultPoint at;
    at.page = page;
    at.half = half;
    return at;
}

// The n-th enumeration that finds the device present in that mode.
FaultPoint Enumeration(const char* mode, int occurrence)
{
    FaultPoint at;
    at.mode = mode;
    at.occurrence = occurrence;
    return at;
}

// Reads of a block in a clean run, in order. Block 254: the type, the backup's two reads, the
// restore's read-back, the type again, the patch's two reads. Block 255: the backup's two reads,
// the read-back, the patch's two reads. The baseline test below pins these counts.
constexpr int kTypeReadOf254 = 1;
constexpr int kBackupReadOf254 = 2;
constexpr int kReentryTypeReadOf254 = 5;
constexpr int kPatchReadOf254 = 6;
constexpr int kPatchReadOf255 = 4;
constexpr int kReadsOf254 = 7;
constexpr int kReadsOf255 = 5;

// The device steps of an upgrade, in order.
std::vector<Point> Points()
{
    std::vector<Point> points;
    points.push_back({"restart", Command(kCmdRestart, "application")});
    const char* stages[] = {"A", "B", "C"};
    for (int stage = 0; stage < 3; ++stage) {
        points.push_back({std::string("entry_stage_") + stages[stage],
                          Enumeration("application", stage + 1), true});
    }
    points.push_back({"version_read", Command(kCmdDeviceInfo, "application")});
    points.push_back({"type_read", BlockCommand(kCmdReadBlock, 254, kTypeReadOf254)});
    for (int block = 255; block >= 249; --block) {
        points.push_back({"backup_read_" + std::to_string(block),
                          BlockCommand(kCmdReadBlock, block, block == 254 ? kBackupReadOf254 : 1)});
    }
    points.push_back({"bootloader_request", Command(kCmdBootloader, "application")});
    for (int stage = 0; stage < 3; ++stage) {
        points.push_back({std::string("bootloader_stage_") + stages[stage],
                          Enumeration("bootloader", stage + 1), true});
    }
    points.push_back({"begin", Command(kBegin, "bootloader")});
    points.push_back({"first_page", Page(84, 0)});
    points.push_back({"middle_page", Page(164, 1)});
    points.push_back({"last_page", Page(255, 1)});
    points.push_back({"end", Command(kEnd, "bootloader")});
    for (int stage = 0; stage < 3; ++stage) {
        points.push_back({std::string("reentry_stage_") + stages[stage],
                          Enumeration("application", stage + 4), true});
    }
    points.push_back({"reentry_version_read", Command(kCmdDeviceInfo, "application", 2)});
    for (int block = 255; block >= 249; --block) {
        points.push_back(
            {"restore_write_" + std::to_string(block), BlockCommand(kCmdWriteBlock, block, 1)});
    }
    // The read-back that tells whether a written block is on the device (third read of 252).
    points.push_back({"restore_readback_252", BlockCommand(kCmdReadBlock, 252, 3)});
    points.push_back({"reentry_type_read", BlockCommand(kCmdReadBlock, 254, kReentryTypeReadOf254)});
    points.push_back({"type_patch_read", BlockCommand(kCmdReadBlock, 254, kPatchReadOf254)});
    points.push_back({"type_patch_write", BlockCommand(kCmdWriteBlock, 254, 2)});
    points.push_back({"config_patch_read", BlockCommand(kCmdReadBlock, 255, kPatchReadOf255)});
    points.push_back({"config_patch_write", BlockCommand(kCmdWriteBlock, 255, 2)});
    points.push_back({"text_command", Command(kCmdText, "application")});
    return points;
}

std::vector<Kind> CommandKinds()
{
    return {
        {"vanish", FaultKind::Vanish},
        {"vanish_for", FaultKind::VanishFor, 3000},
        {"swallow", FaultKind::Swallow},
        // Within the read bound's second wait, and past it (a straggler for a later read).
        {"late", FaultKind::Late, 1500},
        {"late_straggler", FaultKind::Late, 2500},
        {"status", FaultKind::Status, 0, 0x02},
        {"garbage", FaultKind::Garbage},
    };
}

std::vector<Kind> EnumerationKinds()
{
    return {
        {"refuse_enumerate", FaultKind::RefuseEnumerate, 0, 0, 2},
        {"refuse_enumerate_long", FaultKind::RefuseEnumerate, 0, 0, 25},
        {"flap", FaultKind::Flap, 0, 0, 1},
        {"flap_long", FaultKind::Flap, 0, 0, 25},
    };
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (const Point& point : Points()) {
        for (const Kind& kind : point.enumeration ? EnumerationKinds() : CommandKinds()) {
            sim::Fault fault;
            fault.at = point.at;
            fault.kind = kind.kind;
            fault.durationMs = kind.durationMs;
            fault.status = kind.status;
            fault.count = kind.count;
            cases.push_back({point.name + "_" + kind.name, fault});
        }
    }
    return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DeviceFaultCampaign : public ::testing::TestWithParam<Case> {};

TEST_P(DeviceFaultCampaign, UpgradeKeepsItsInvariants)
{
    sim::Scenario scenario;
    scenario.faults.push_back(GetParam().fault);
    test::Rig rig({scenario});
    const Blocks originals = ConfigOf(rig.bus);

    const RunRecord first = RunUpgradeOnce(rig);
    ExpectRunInvariants(rig, originals, first);
    const SecondRun second = ExpectSecondRunRecovers(rig, scenario, originals);
    RecordProperty("first_run_ms", static_cast<int>(first.took.count()));
    RecordProperty("needs_recovery", second == SecondRun::NeedsRecovery ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, DeviceFaultCampaign, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.name;
                         });

// Without a fault the campaign's checks pass, and each step above is really part of a run: the
// run takes the exchanges the points count on.
TEST(DeviceFaultCampaignBaseline, CleanRunPassesEveryCheck)
{
    sim::Scenario scenario;
    test::Rig rig({scenario});
    const Blocks originals = ConfigOf(rig.bus);

    const RunRecord run = RunUpgradeOnce(rig);
    ExpectRunInvariants(rig, originals, run);
    EXPECT_EQ(run.end, RunEnd::Succeeded);
    EXPECT_TRUE(HoldsNewImageAndConfiguration(rig.bus, originals));

    int restarts = 0;
    int informationRequests = 0;
    std::map<int, int> blockReads;
    bool readFollows = false;
    for (const sim::TrafficRecord& record : rig.bus.Traffic()) {
        if (!record.toDevice) {
            continue;
        }
        if (readFollows) {
            ++blockReads[record.report[1]];
        }
        const bool command = record.report[1] == 0xAA && record.report[2] == 0x55;
        readFollows = command && record.report[3] == kCmdReadBlock;
        restarts += command && record.report[3] == kCmdRestart;
        informationRequests += command && record.report[3] == kCmdDeviceInfo;
    }
    EXPECT_EQ(restarts, 1) << "the restart request reaches the device";
    EXPECT_EQ(informationRequests, 2);
    EXPECT_EQ(blockReads[254], kReadsOf254);
    EXPECT_EQ(blockReads[255], kReadsOf255);
    EXPECT_EQ(blockReads[249], 3) << "two for the backup, one read-back";
    EXPECT_EQ(rig.bus.TextCommands().size(), 1u);
}

}  // namespace
}  // namespace tarnwick::campaign
