#pragma once

// What every campaign run checks: the run ends in time, no configuration is lost, the verdict
// tells the truth, and a second run on the same device recovers.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "device/usb_hardware.h"
#include "sim/scenario.h"
#include "sim/virtual_bus.h"
#include "tests/update/update_rig.h"
#include "update/workers.h"

namespace tarnwick::campaign {

using Blocks = std::map<int, FlashBlock>;

// The version word of the embedded image.
inline constexpr std::uint16_t kNewVersion = 0x0021;

// The longest an upgrade may take on virtual time with any single fault: a clean run takes
// about 13 s; one fault costs at most a mode entry that gives up (three stages of 21 one-second
// pauses) and a few read bounds (1 s each, 2 s with the wait for a straggler).
inline constexpr std::chrono::milliseconds kRunBound{120 * 1000};

struct RunRecord {
    RunEnd end = RunEnd::EndedEarly;
    int okLines = 0;  // "Update your device OK"
    int failedLines = 0;
    std::chrono::milliseconds took{0};
    std::vector<std::u16string> texts;
};

// The seven configuration blocks as they are on the device.
Blocks ConfigOf(const sim::VirtualBus& bus);
// Equal apart from the two fields the post-upgrade settings change (block 254 bytes 16-31,
// block 255 bytes 33-36).
bool SameConfiguration(const Blocks& device, const Blocks& originals);
// "membuff.bin" as the save writes it: block 255 first.
std::vector<std::uint8_t> BackupImageOf(const Blocks& originals);
bool BackupHolds(const std::filesystem::path& file, const Blocks& originals);
// The device runs the new, complete image and holds its configuration (plugged in or not).
bool HoldsNewImageAndConfiguration(const sim::VirtualBus& bus, const Blocks& originals);
std::string Describe(const sim::VirtualBus& bus, const Blocks& originals,
                     const std::filesystem::path& backup);

// A device that an earlier run programmed and left without its configuration (blocks 249 to
// 255 erased), and the configuration that run saved: it is owed to the device.
struct LatestWithLeftover {
    sim::Scenario scenario;
    Blocks originals;
};
LatestWithLeftover LatestVersionWithLeftover();
// Every regular file in the folder (kept copies included) whose bytes are `image`.
bool FolderHolds(const std::filesystem::path& folder, const std::vector<std::uint8_t>& image);

// An upgrade as the desktop program starts one: the connection already holds the device when
// it is in application mode.
RunRecord RunUpgradeOnce(test::Rig& rig);

// The operator re-plugs the cable: the same flash, version and image, no more faults, powered
// on (application when the image is complete, else the boot-loader).
void ReplugWithoutFaults(sim::VirtualBus& bus, sim::Scenario base);

// Invariants 1 to 3 of one run.
void ExpectRunInvariants(const test::Rig& rig, const Blocks& originals, const RunRecord& run);

enum class SecondRun { Recovered, NeedsRecovery };
// Invariant 4: a second run after a re-plug completes the update or restores the configuration;
// a device left with only its boot-loader needs the recovery path.
SecondRun ExpectSecondRunRecovers(test::Rig& rig, const sim::Scenario& base,
                                  const Blocks& originals);

}  // namespace tarnwick::campaign
