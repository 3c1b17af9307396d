/*
 * Builds the named faults for the two campaign runs and writes a fault as scenario JSON. Each run
 * has a list of points, and Combine crosses every point with the kinds that suit it: detection
 * stages get the enumeration kinds, the others the command kinds. Points are told apart by
 * occurrence, counted over a run without faults, so the lists hold only while the run makes the
 * same exchanges. FaultJson does not depend on the lists and also covers kinds they leave out.
 */
#include "tests/campaign/fault_catalogue.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "device/protocol.h"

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

// The tables below fill this by position, so the field order matters: in {"status",
// FaultKind::Status, 0, 0x02} the 0 is the duration and 0x02 the status.
struct Kind {
    std::string name;
    FaultKind kind;
    int durationMs = 0;
    std::uint8_t status = 0;
    int count = 1;
};

FaultPoint Command(std::uint8_t command, const char* mode, int occurrence = 1) {
    FaultPoint at;
    at.command = command;
    at.mode = mode;
    at.occurrence = occurrence;
    return at;
}

// Occurrences are meant per command and block: the second write of 254 is 2, however many other
// blocks were written before it.
FaultPoint BlockCommand(std::uint8_t command, int block, int occurrence) {
    FaultPoint at = Command(command, "application", occurrence);
    at.block = block;
    return at;
}

FaultPoint Page(int page, int half) {
    FaultPoint at;
    at.page = page;
    at.half = half;
    return at;
}

// The n-th enumeration that finds the device present in that mode.
FaultPoint Enumeration(const char* mode, int occurrence) {
    FaultPoint at;
    at.mode = mode;
    at.occurrence = occurrence;
    return at;
}

const char* const kStages[] = {"A", "B", "C"};

// Gives consecutive occurrences to stages A, B and C: a first occurrence of 4 yields 4, 5 and 6.
// The true makes Combine use the enumeration kinds for them.
void AddStages(std::vector<Point>& points, const std::string& prefix, const char* mode,
               int firstOccurrence) {
    for (int stage = 0; stage < 3; ++stage) {
        points.push_back({prefix + "_stage_" + kStages[stage],
                          Enumeration(mode, firstOccurrence + stage), true});
    }
}

// Block reads of a clean full upgrade, in order. Block 254: the type, the backup's two reads,
// the restore's read-back, the type again, the patch's two reads. Block 255: the backup's two
// reads, the read-back, the patch's two reads.
constexpr int kTypeReadOf254 = 1;
constexpr int kBackupReadOf254 = 2;
// Reads 2 and 3 are the backup's and 4 is the restore's read-back.
constexpr int kReentryTypeReadOf254 = 5;
constexpr int kPatchReadOf254 = 6;
// Lower than for 254 because block 255 has no type reads: 1 and 2 are the backup, 3 the read-back.
constexpr int kPatchReadOf255 = 4;

std::vector<Point> UpgradePoints() {
    std::vector<Point> points;
    points.push_back({"restart", Command(kCmdRestart, "application")});
    AddStages(points, "entry", "application", 1);
    points.push_back({"version_read", Command(kCmdDeviceInfo, "application")});
    points.push_back({"version_confirm_read", Command(kCmdDeviceInfo, "application", 2)});
    points.push_back({"type_read", BlockCommand(kCmdReadBlock, 254, kTypeReadOf254)});
    for (int block = 255; block >= 249; --block) {
        // Block 254 was already read once for its type, so its first backup read is occurrence 2;
        // with 1 the point would repeat "type_read".
        points.push_back({"backup_read_" + std::to_string(block),
                          BlockCommand(kCmdReadBlock, block, block == 254 ? kBackupReadOf254 : 1)});
    }
    points.push_back({"bootloader_request", Command(kCmdBootloader, "application")});
    AddStages(points, "bootloader", "bootloader", 1);
    points.push_back({"begin", Command(kBegin, "bootloader")});
    points.push_back({"first_page", Page(84, 0)});
    points.push_back({"middle_page", Page(164, 1)});
    points.push_back({"last_page", Page(255, 1)});
    points.push_back({"end", Command(kEnd, "bootloader")});
    // Occurrences count within one mode: the entry has 1 to 3 in application mode, so this starts
    // at 4, while the boot-loader stages above start at 1.
    AddStages(points, "reentry", "application", 4);
    points.push_back({"reentry_version_read", Command(kCmdDeviceInfo, "application", 3)});
    for (int block = 255; block >= 249; --block) {
        points.push_back(
            {"restore_write_" + std::to_string(block), BlockCommand(kCmdWriteBlock, block, 1)});
    }
    // The read-back that tells whether a written block is on the device (third read of 252).
    points.push_back({"restore_readback_252", BlockCommand(kCmdReadBlock, 252, 3)});
    points.push_back(
        {"reentry_type_read", BlockCommand(kCmdReadBlock, 254, kReentryTypeReadOf254)});
    points.push_back({"type_patch_read", BlockCommand(kCmdReadBlock, 254, kPatchReadOf254)});
    // The restore has written 254 once, so the patch is its second write; the same holds for 255
    // below.
    points.push_back({"type_patch_write", BlockCommand(kCmdWriteBlock, 254, 2)});
    points.push_back({"config_patch_read", BlockCommand(kCmdReadBlock, 255, kPatchReadOf255)});
    points.push_back({"config_patch_write", BlockCommand(kCmdWriteBlock, 255, 2)});
    points.push_back({"text_command", Command(kCmdText, "application")});
    return points;
}

// A run at the latest version reads each block twice to see what the device holds, writes it and
// reads it back; then block 254 for the type and both patched blocks twice again.
std::vector<Point> LatestVersionPoints() {
    std::vector<Point> points;
    points.push_back({"restart", Command(kCmdRestart, "application")});
    AddStages(points, "entry", "application", 1);
    points.push_back({"version_read", Command(kCmdDeviceInfo, "application")});
    points.push_back({"version_confirm_read", Command(kCmdDeviceInfo, "application", 2)});
    AddStages(points, "reentry", "application", 4);
    points.push_back({"reentry_version_read", Command(kCmdDeviceInfo, "application", 3)});
    for (int block = 255; block >= 249; --block) {
        const std::string number = std::to_string(block);
        points.push_back({"device_read_" + number, BlockCommand(kCmdReadBlock, block, 1)});
        points.push_back({"device_reread_" + number, BlockCommand(kCmdReadBlock, block, 2)});
    }
    for (int block = 255; block >= 249; --block) {
        const std::string number = std::to_string(block);
        points.push_back({"restore_write_" + number, BlockCommand(kCmdWriteBlock, block, 1)});
        points.push_back({"restore_readback_" + number, BlockCommand(kCmdReadBlock, block, 3)});
    }
    // Reads 1 to 3 are the two device reads and the read-back. A full upgrade has one more type
    // read ahead of them, which makes this step its fifth.
    points.push_back({"type_read", BlockCommand(kCmdReadBlock, 254, 4)});
    points.push_back({"type_patch_read", BlockCommand(kCmdReadBlock, 254, 5)});
    points.push_back({"type_patch_write", BlockCommand(kCmdWriteBlock, 254, 2)});
    points.push_back({"config_patch_read", BlockCommand(kCmdReadBlock, 255, 4)});
    points.push_back({"config_patch_write", BlockCommand(kCmdWriteBlock, 255, 2)});
    points.push_back({"text_command", Command(kCmdText, "application")});
    return points;
}

std::vector<Kind> CommandKinds() {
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

// The zeros fill duration and status. The short and long forms differ only in the count: 2 or 1
// against 25.
std::vector<Kind> EnumerationKinds() {
    return {
        {"refuse_enumerate", FaultKind::RefuseEnumerate, 0, 0, 2},
        {"refuse_enumerate_long", FaultKind::RefuseEnumerate, 0, 0, 25},
        {"flap", FaultKind::Flap, 0, 0, 1},
        {"flap_long", FaultKind::Flap, 0, 0, 25},
    };
}

std::vector<NamedFault> Combine(const std::vector<Point>& points) {
    std::vector<NamedFault> faults;
    for (const Point& point : points) {
        // Both branches return a vector by value, and the loop keeps that temporary alive until it
        // ends.
        for (const Kind& kind : point.enumeration ? EnumerationKinds() : CommandKinds()) {
            sim::Fault fault;
            fault.at = point.at;
            fault.kind = kind.kind;
            fault.durationMs = kind.durationMs;
            fault.status = kind.status;
            fault.count = kind.count;
            faults.push_back({point.name + "_" + kind.name, fault});
        }
    }
    return faults;
}

// There is no default branch, so a compiler that checks enum switches can point out a kind added
// without a name.
const char* KindName(FaultKind kind) {
    switch (kind) {
    case FaultKind::Vanish:
        return "vanish";
    case FaultKind::VanishFor:
        return "vanish_for";
    case FaultKind::Swallow:
        return "swallow";
    case FaultKind::Late:
        return "late";
    case FaultKind::Status:
        return "status";
    case FaultKind::Garbage:
        return "garbage";
    case FaultKind::RefuseEnumerate:
        return "refuse_enumerate";
    case FaultKind::Flap:
        return "flap";
    case FaultKind::Relocate:
        return "relocate";
    case FaultKind::Plug:
        return "plug";
    case FaultKind::Unplug:
        return "unplug";
    }
    return "";
}

// Pads to two digits, so 5 becomes "0x05". The buffer has room for five digits and the terminator;
// snprintf cuts anything longer.
std::string Hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

}  // namespace

// 41 points, of which 9 are detection stages with 4 kinds and 32 take 7 kinds: 36 + 224 = 260
// faults.
std::vector<NamedFault> UpgradeFaults() {
    return Combine(UpgradePoints());
}

// 44 points, of which 6 are detection stages and 38 take the command kinds: 24 + 266 = 290 faults.
std::vector<NamedFault> LatestVersionFaults() {
    return Combine(LatestVersionPoints());
}

// ordered_json keeps the keys in the order they are added, where plain json sorts them. An
// occurrence or count of 1 is left out, so "end_late" becomes
// {"kind":"late","command":"0x3B","mode":"bootloader","duration_ms":1500}.
std::string FaultJson(const sim::Fault& fault) {
    nlohmann::ordered_json item;
    item["kind"] = KindName(fault.kind);
    const FaultPoint& at = fault.at;
    if (at.exchange) {
        item["exchange"] = *at.exchange;
    }
    if (at.command) {
        item["command"] = Hex(*at.command);
    }
    if (at.block) {
        item["block"] = *at.block;
    }
    if (at.page) {
        item["page"] = *at.page;
    }
    // Tests whether a half is set, not its value, so half 0 of "first_page" is still written.
    if (at.half) {
        item["half"] = *at.half;
    }
    if (at.mode) {
        item["mode"] = *at.mode;
    }
    if (at.occurrence != 1) {
        item["occurrence"] = at.occurrence;
    }
    if (fault.kind == FaultKind::VanishFor || fault.kind == FaultKind::Late) {
        item["duration_ms"] = fault.durationMs;
    }
    if (fault.kind == FaultKind::Status) {
        // Written as a number, unlike the command's hex text: 0x02 becomes 2.
        item["status"] = fault.status;
    }
    if (fault.count != 1) {
        item["count"] = fault.count;
    }
    if (fault.kind == FaultKind::Relocate) {
        item["location"] = fault.location;
    }
    if (fault.kind == FaultKind::Plug || fault.kind == FaultKind::Unplug) {
        item["device"] = fault.device;
    }
    return item.dump();
}

}  // namespace tarnwick::campaign
