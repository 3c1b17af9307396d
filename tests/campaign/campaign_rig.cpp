/*
 * Runs upgrades against a virtual device and judges each by the state left behind: the flash
 * blocks, the backup file, the log lines and the returned result. The original configuration is
 * the yardstick throughout and has to be captured before a run changes the device. After a first
 * run, the device can be re-plugged without faults to check that a second run, or recovery, puts
 * it right.
 */
#include "tests/campaign/campaign_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "device/device_settings.h"
#include "sim/virtual_clock.h"

#if __has_include("update/recovery.h")
#include "update/recovery.h"
#define TARNWICK_CAMPAIGN_HAS_RECOVERY 1
#endif

namespace tarnwick::campaign {
namespace {

// These must match a whole log entry, line breaks included, to be counted as a verdict.
const std::u16string kUpdateOk = u"\r\nUpdate your device OK\r\n";
const std::u16string kUpdateFailed = u"\r\nUpdate your device failed\r\n";

bool PostSettingsField(int block, std::size_t index) {
    return (block == 254 && index >= 16 && index < 32) ||
           (block == 255 && index >= 33 && index < 37);
}

}  // namespace

Blocks ConfigOf(const sim::VirtualBus& bus) {
    Blocks blocks;
    for (int number = 249; number <= 255; ++number) {
        blocks[number] = bus.Block(number);
    }
    return blocks;
}

// Walks the blocks of the originals, so the device map must hold each of them; at() throws for a
// missing one. A difference at block 254 byte 16 is ignored, one at byte 32 is not.
bool SameConfiguration(const Blocks& device, const Blocks& originals) {
    for (const auto& [number, original] : originals) {
        const FlashBlock& now = device.at(number);
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (!PostSettingsField(number, i) && now[i] != original[i]) {
                return false;
            }
        }
    }
    return true;
}

// Descending order fixes the offsets: block 255 starts at 0 and block 249 after six whole blocks.
std::vector<std::uint8_t> BackupImageOf(const Blocks& originals) {
    std::vector<std::uint8_t> image;
    for (int number = 255; number >= 249; --number) {
        const FlashBlock& block = originals.at(number);
        image.insert(image.end(), block.begin(), block.end());
    }
    return image;
}

// symlink_status does not follow links, so a link to a correct image does not count as a backup. A
// missing file gives false before any read.
bool BackupHolds(const std::filesystem::path& file, const Blocks& originals) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) {
        return false;
    }
    return test::ReadFile(file) == BackupImageOf(originals);
}

bool HoldsNewImageAndConfiguration(const sim::VirtualBus& bus, const Blocks& originals) {
    // Presence is not asked: a cable pulled after the verdict leaves the device as it was.
    return bus.Mode() == sim::DeviceMode::Application && bus.ImageComplete() &&
           bus.FirmwareVersion() == kNewVersion && SameConfiguration(ConfigOf(bus), originals);
}

// Text for failure messages. The version is printed in hex, so the stream is set back to decimal
// afterwards. A dangling link at the backup path is reported as "not the originals" and not as
// "absent".
std::string Describe(const sim::VirtualBus& bus, const Blocks& originals,
                     const std::filesystem::path& backup) {
    std::ostringstream out;
    std::error_code error;
    out << "device " << (bus.DevicePresent() ? "present" : "absent") << ", "
        << (bus.Mode() == sim::DeviceMode::Application ? "application" : "boot-loader")
        << ", version 0x" << std::hex << bus.FirmwareVersion() << std::dec << ", image "
        << (bus.ImageComplete() ? "complete" : "incomplete") << ", configuration "
        << (SameConfiguration(ConfigOf(bus), originals) ? "kept" : "changed") << "; backup "
        << (std::filesystem::exists(std::filesystem::symlink_status(backup, error))
                ? (BackupHolds(backup, originals) ? "intact" : "not the originals")
                : "absent");
    return out.str();
}

// The originals come from a fresh default device, while the scenario handed back has the same
// seven blocks filled with 0xFF. The backup file itself is not written here; the caller gets only
// the blocks it should hold.
LatestWithLeftover LatestVersionWithLeftover() {
    LatestWithLeftover start;
    sim::VirtualClock clock;
    const sim::VirtualBus fresh(clock, sim::Scenario{}, DeviceSettings::Defaults());
    start.originals = ConfigOf(fresh);
    start.scenario.version = kNewVersion;
    FlashBlock erased;
    erased.fill(0xFF);
    for (int number = 249; number <= 255; ++number) {
        start.scenario.blocks[number] = erased;
    }
    return start;
}

// Looks at the folder's direct entries only. A folder that cannot be opened yields an empty
// iteration and so false.
bool FolderHolds(const std::filesystem::path& folder, const std::vector<std::uint8_t>& image) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // is_regular_file follows links, hence the separate symlink test.
        if (entry.is_regular_file(error) && !entry.is_symlink(error) &&
            test::ReadFile(entry.path()) == image) {
            return true;
        }
    }
    return false;
}

// The result of opening is discarded, so the run starts whether or not a device could be opened.
// The duration is read from the rig's clock, so it is virtual time and not the time the test
// takes.
RunRecord RunUpgradeOnce(test::Rig& rig) {
    (void)rig.usb.OpenApplicationDevice();
    RunRecord run;
    const auto start = rig.clock.Now();
    run.end = RunUpgrade(rig.context);
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(rig.clock.Now() - start);
    run.texts = rig.AppendedTexts();
    run.okLines = static_cast<int>(std::count(run.texts.begin(), run.texts.end(), kUpdateOk));
    run.failedLines =
        static_cast<int>(std::count(run.texts.begin(), run.texts.end(), kUpdateFailed));
    return run;
}

// Everything is copied out of the bus before ReplaceScenario, which takes the finished scenario.
// All 256 blocks are carried over, so a half-programmed image stays half-programmed; only the
// faults, the presence and the start mode differ.
void ReplugWithoutFaults(sim::VirtualBus& bus, sim::Scenario base) {
    base.faults.clear();
    base.present = true;
    base.version = bus.FirmwareVersion();
    base.imageComplete = bus.ImageComplete();
    base.mode = base.imageComplete ? sim::DeviceMode::Application : sim::DeviceMode::Bootloader;
    for (int number = 0; number < 256; ++number) {
        base.blocks[number] = bus.Block(number);
    }
    bus.ReplaceScenario(std::move(base));
}

// Uses non-fatal expectations, so one broken invariant does not hide the others, and the caller
// continues.
void ExpectRunInvariants(const test::Rig& rig, const Blocks& originals, const RunRecord& run) {
    const std::string state = Describe(rig.bus, originals, rig.BackupFile());
    // 1: the run ended (we are here) within the bound.
    EXPECT_LE(run.took.count(), kRunBound.count()) << state;
    // 2: the configuration is on the device or in the backup file.
    EXPECT_TRUE(SameConfiguration(ConfigOf(rig.bus), originals) ||
                BackupHolds(rig.BackupFile(), originals))
        << "configuration lost: " << state;
    // 3: "OK" only for a device that holds the new image and its configuration, and the run's
    // result agrees with the line.
    EXPECT_LE(run.okLines + run.failedLines, 1);
    // Holds both ways: an OK line needs one of these two results, and either result needs the
    // line. SettingsNotApplied counts as OK because the image and configuration are already in
    // place.
    EXPECT_EQ(run.okLines == 1,
              run.end == RunEnd::Succeeded || run.end == RunEnd::SettingsNotApplied)
        << state;
    if (run.okLines > 0) {
        EXPECT_TRUE(HoldsNewImageAndConfiguration(rig.bus, originals))
            << "\"Update your device OK\" told of: " << state;
    }
}

// Re-plugs first, then branches on the mode the device powers up in. The return value tells the
// caller which path was taken, even when an expectation on it failed.
SecondRun ExpectSecondRunRecovers(test::Rig& rig, const sim::Scenario& base,
                                  const Blocks& originals) {
    ReplugWithoutFaults(rig.bus, base);
    if (rig.bus.Mode() == sim::DeviceMode::Bootloader) {
        // An interrupted programming: only the boot-loader is left, so the configuration can
        // only be in the file.
        EXPECT_TRUE(BackupHolds(rig.BackupFile(), originals))
            << Describe(rig.bus, originals, rig.BackupFile());
#ifdef TARNWICK_CAMPAIGN_HAS_RECOVERY
        // Compiled only when the recovery header exists; otherwise this path ends with the backup
        // check.
        EXPECT_EQ(RunRecovery(rig.context), RunEnd::Succeeded);
        EXPECT_TRUE(HoldsNewImageAndConfiguration(rig.bus, originals))
            << "after recovery: " << Describe(rig.bus, originals, rig.BackupFile());
#endif
        return SecondRun::NeedsRecovery;
    }
    const RunRecord second = RunUpgradeOnce(rig);
    ExpectRunInvariants(rig, originals, second);
    // Stricter than the invariants, which would also accept SettingsNotApplied or an honest
    // failure.
    EXPECT_EQ(second.end, RunEnd::Succeeded)
        << "second run: " << Describe(rig.bus, originals, rig.BackupFile());
    EXPECT_TRUE(HoldsNewImageAndConfiguration(rig.bus, originals))
        << "second run: " << Describe(rig.bus, originals, rig.BackupFile());
    std::error_code error;
    EXPECT_FALSE(std::filesystem::exists(rig.BackupFile(), error))
        << "a restored backup is removed";
    return SecondRun::Recovered;
}

}  // namespace tarnwick::campaign
