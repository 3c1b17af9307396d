#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/clock.h"
#include "device/device_settings.h"
#include "device/hid_platform.h"
#include "sim/event_delivery.h"
#include "sim/scenario.h"
#include "sim/traffic_log.h"

namespace tarnwick::sim {

struct BusState;
class VirtualClock;

// The virtual HID bus: the Velmora device and unrelated interfaces, behind the platform
// interface. Thread-safe. Timed events (re-enumeration, late answers) follow the clock: they are
// applied at every call and at Poll(), and on a VirtualClock after every move of time. Every
// report costs the scenario's usb_ms, paid by the calling thread with clock.SleepFor outside the
// bus's lock. Handles opened on the bus may outlive it (they then fail).
class VirtualBus final : public HidPlatform {
public:
    VirtualBus(Clock& clock, Scenario scenario, DeviceSettings settings);
    ~VirtualBus() override;
    VirtualBus(const VirtualBus&) = delete;
    VirtualBus& operator=(const VirtualBus&) = delete;

    std::vector<std::string> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string& path) override;

    // Arrival and removal events, delivered outside the bus's lock, on the thread that made
    // time move (a sleeper, a caller, or Poll()), one thread at a time and in order. A handler
    // may call Enumerate and Open. Unsubscribe waits for a delivery running on another thread.
    using EventHandler = std::function<void(const BusEvent&)>;
    int Subscribe(EventHandler handler);
    void Unsubscribe(int id);
    // Applies what is due by now; the desktop program calls it from a timer in real time.
    void Poll();

    // The operator's hand (the desktop program's "Virtual device" menu).
    void PlugDevice();
    void UnplugDevice();
    void PlugUnrelated();
    void UnplugUnrelated();
    void ReplaceScenario(Scenario scenario);

    // Inspection.
    std::vector<TrafficRecord> Traffic() const;
    void ClearTraffic();
    bool DevicePresent() const;
    DeviceMode Mode() const;
    std::uint16_t FirmwareVersion() const;
    FlashBlock Block(int number) const;
    void SetBlock(int number, const FlashBlock& data);
    std::vector<Report> TextCommands() const;  // every 0x40 report received
    int BootloaderRequests() const;
    // The device has had part of a command and takes the next report as the rest of it.
    bool AwaitingRestOfCommand() const;
    bool ImageComplete() const;
    // Path of the device's present appearance; empty while it is absent.
    std::string DevicePath() const;
    // Saves the device state (flash, version, mode, image) to the scenario's state file.
    bool SaveState() const;
    // Why the state file could not be read or written; empty when all is well. A state file that
    // exists but cannot be read is left alone (never overwritten).
    std::string StateFileError() const;

    // Renders a traffic record as one line (time, direction, hex), for --trace.
    static std::string FormatTraffic(const TrafficRecord& record);

private:
    std::shared_ptr<BusState> bus_;
    VirtualClock* virtualClock_ = nullptr;  // set on virtual time: the bus follows its moves
    int clockListener_ = 0;
};

}  // namespace tarnwick::sim
