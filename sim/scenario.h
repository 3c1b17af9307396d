#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/usb_hardware.h"

namespace tarnwick::sim {

enum class DeviceMode { Application, Bootloader };

enum class FaultKind {
    Vanish,           // the device disappears for good
    VanishFor,        // the device disappears for `durationMs`, then comes back (same mode)
    Swallow,          // the answer never comes (the read times out)
    Late,             // the answer comes `durationMs` late
    Status,           // the answer carries `status` in place of its status byte(s)
    Garbage,          // the answer is random bytes
    RefuseEnumerate,  // the device is left out of the next `count` enumerations
    Flap,             // the device vanishes and returns every other enumeration, `count` times
    Relocate,         // from its next appearance on, the device sits at `location`
    Plug,             // the device at `device` is plugged in
    Unplug,           // the device at `device` is pulled out
};

// Where a fault strikes. Unset fields match anything; `occurrence` counts matches from 1.
struct FaultPoint {
    std::optional<int> exchange;          // n-th report written to the device, from 1
    std::optional<std::uint8_t> command;  // command code (0x20, 0x21, 0x40, 0xFD, 0xFE, 0xFF),
                                          // or 0x38 / 0x3B for the begin / end script lines
    std::optional<int> block;             // flash block of a 0x20 / 0x21 command
    std::optional<int> page;              // page number of a page frame
    std::optional<int> half;              // 0 or 1: which half-page frame
    std::optional<std::string> mode;      // "application" or "bootloader": only in that mode
    int occurrence = 1;
};

struct Fault {
    FaultPoint at;
    FaultKind kind = FaultKind::Swallow;
    int durationMs = 0;
    std::uint8_t status = 0;
    int count = 1;
    std::string location;  // Relocate: where the device comes back
    std::string device;    // Plug, Unplug: the device, named by its scenario location
};

struct UnrelatedInterface {
    std::string name;  // e.g. "keyboard"
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::optional<std::string> manufacturer;  // nothing = the string cannot be read
    std::optional<std::string> product;
    bool before = true;  // enumerated before the device, else after it
    // False: listed but never opened, as the system keeps its keyboards and mice to itself on
    // Windows, or a hidraw node this user may not read on Linux.
    bool opens = true;
};

// Where a single-device scenario's device sits.
inline constexpr char kDefaultLocation[] = "1-1";

// One Velmora device of a scenario.
struct DeviceScenario {
    // The USB port it sits at when the scenario starts (bus and port chain, as Linux names them);
    // it also names the device in faults and in the bus's inspection.
    std::string location = kDefaultLocation;
    bool present = true;
    DeviceMode mode = DeviceMode::Application;
    std::uint16_t version = 0x0015;           // application firmware version word
    std::string typeText = "VelmoraV4 Pro";   // block 254 bytes 48-63
    std::optional<std::string> manufacturer;  // what the device reports; default: the setting
    std::map<int, FlashBlock> blocks;         // initial flash contents (others: pattern)
    bool imageComplete = true;                // a complete application image is in place
    int reenumerateMs = 1500;
    int usbMs = 1;
    int pageMs = 0;
    std::vector<Fault> faults;
    std::optional<std::string> stateFile;  // load at start when present, save on change
};

// The bus: the Velmora devices, and other HID interfaces. The first device is the scenario's
// own keys (all there is of a single-device scenario); a "devices" list fills it and the rest.
struct Scenario : DeviceScenario {
    std::vector<DeviceScenario> moreDevices;
    std::vector<UnrelatedInterface> unrelated;

    // Every device, the first one first.
    std::vector<DeviceScenario> Devices() const;
};

struct ScenarioResult {
    std::optional<Scenario> scenario;
    std::string error;
};

// Far above any scenario (a full flash image is 32 KiB of hex); keeps a wrong path such as a
// disk image from being read whole.
inline constexpr std::size_t kMaxScenarioFileBytes = 4 * 1024 * 1024;

ScenarioResult ParseScenario(const std::string& json);
// Reads a regular file of at most kMaxScenarioFileBytes (nothing else: a pipe at the path must
// not hang the caller) and parses it.
ScenarioResult LoadScenarioFile(const std::string& path);

}  // namespace tarnwick::sim
