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
struct DeviceSlot;

// One Velmora device of the bus, named by the port the scenario gives it (a relocate fault moves
// the device; its name stays): the operator's hand on it, and what tests look at. Thread-safe.
// A name the scenario does not have gives a device that is never present.
class VirtualUnit {
public:
    // A power-on: application when the image is complete, else the boot-loader.
    void Plug();
    // Gone until plugged; a restart in progress is cancelled.
    void Unplug();

    bool Present() const;
    // The port it sits at now.
    std::string Location() const;
    // Path of its present appearance; empty while it is absent.
    std::string Path() const;
    DeviceMode Mode() const;
    std::uint16_t FirmwareVersion() const;
    FlashBlock Block(int number) const;
    void SetBlock(int number, const FlashBlock& data);
    std::vector<Report> TextCommands() const;  // every 0x40 report received
    int BootloaderRequests() const;
    // Part of a multi-report command has come and the device takes the next reports as its rest.
    bool AwaitingRestOfCommand() const;
    bool ImageComplete() const;
    std::vector<TrafficRecord> Traffic() const;
    void ClearTraffic();
    // Saves the device state (flash, version, mode, image) to its state file.
    bool SaveState() const;
    // Why its state file could not be read or written; empty when all is well. A state file that
    // exists but cannot be read is left alone (never overwritten).
    std::string StateFileError() const;

private:
    friend class VirtualBus;
    // An empty name: the scenario's first device.
    VirtualUnit(std::shared_ptr<BusState> bus, std::string name);

    template <typename Result, typename Look>
    Result Inspect(Result absent, Look look) const;
    DeviceSlot* SlotLocked() const;

    std::shared_ptr<BusState> bus_;
    std::string name_;
};

// The virtual HID bus: the Velmora devices and unrelated interfaces, behind the platform
// interface. Thread-safe. Timed events (re-enumeration, late answers) follow the clock: they are
// applied at every call and at Poll(), and on a VirtualClock after every move of time. Every
// report costs its device's usb_ms, paid by the calling thread with clock.SleepFor outside the
// bus's lock. Handles opened on the bus may outlive it (they then fail).
//
// The functions that do not name a device act on the scenario's first one (all there is of a
// single-device scenario).
class VirtualBus final : public HidPlatform {
public:
    VirtualBus(Clock& clock, Scenario scenario, DeviceSettings settings);
    ~VirtualBus() override;
    VirtualBus(const VirtualBus&) = delete;
    VirtualBus& operator=(const VirtualBus&) = delete;

    // The devices present, in the order of their latest appearance (as a system lists the nodes
    // it numbers), between the scenario's unrelated interfaces listed before and after them.
    std::vector<HidInterface> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string& path) override;

    // Arrival and removal events, delivered outside the bus's lock, on the thread that made
    // time move (a sleeper, a caller, or Poll()), one thread at a time and in order. A handler
    // may call Enumerate and Open. Unsubscribe waits for a delivery running on another thread.
    using EventHandler = std::function<void(const BusEvent&)>;
    int Subscribe(EventHandler handler);
    void Unsubscribe(int id);
    // Applies what is due by now; the desktop program calls it from a timer in real time.
    void Poll();

    // The device the scenario places at `location`.
    VirtualUnit Device(const std::string& location) const;
    // The scenario's locations of its devices, in its order.
    std::vector<std::string> DeviceLocations() const;

    // The operator's hand (the desktop program's "Virtual device" menu).
    void PlugDevice();
    void UnplugDevice();
    void PlugUnrelated();
    void UnplugUnrelated();
    void ReplaceScenario(Scenario scenario);

    // Inspection of the first device (see VirtualUnit).
    std::vector<TrafficRecord> Traffic() const;
    void ClearTraffic();
    bool DevicePresent() const;
    DeviceMode Mode() const;
    std::uint16_t FirmwareVersion() const;
    FlashBlock Block(int number) const;
    void SetBlock(int number, const FlashBlock& data);
    std::vector<Report> TextCommands() const;
    int BootloaderRequests() const;
    // The device has had part of a command and takes the next report as the rest of it.
    bool AwaitingRestOfCommand() const;
    bool ImageComplete() const;
    std::string DevicePath() const;
    bool SaveState() const;
    std::string StateFileError() const;

    // Renders a traffic record as one line (time, direction, hex), for --trace.
    static std::string FormatTraffic(const TrafficRecord& record);

private:
    VirtualUnit First() const;

    std::shared_ptr<BusState> bus_;
    int clockListener_ = 0;  // on virtual time: the bus follows the clock's moves
};

}  // namespace tarnwick::sim
