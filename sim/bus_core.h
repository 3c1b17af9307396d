#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/clock.h"
#include "device/device_settings.h"
#include "device/hid_platform.h"
#include "device/trace_mask.h"
#include "sim/fault_injector.h"
#include "sim/scenario.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_device.h"

namespace tarnwick::sim {

// The shared state behind a VirtualBus and every handle opened on it. One mutex guards it all;
// methods ending in Locked expect it held. Nothing here sleeps or calls a subscriber while
// holding it.
class BusCore : public std::enable_shared_from_this<BusCore> {
public:
    BusCore(Clock& clock, Scenario scenario, DeviceSettings settings);

    // Platform.
    std::vector<std::string> Enumerate();
    std::unique_ptr<HidDevice> Open(const std::string& path);

    // The Velmora device's handles, identified by the appearance they were opened on.
    std::optional<HidAttributes> VelmoraAttributes(int generation);
    std::optional<std::u16string> VelmoraManufacturer(int generation);
    std::optional<std::u16string> VelmoraProduct(int generation);
    bool VelmoraWrite(int generation, const Report& report);
    ReadStatus VelmoraRead(int generation, Report& report, std::chrono::milliseconds timeout);

    // Unrelated interfaces' handles, identified by the interface's id.
    struct Interface {
        int id = 0;
        std::string path;
        UnrelatedInterface info;
        bool plugged = false;  // added by the operator's hand, not by the scenario
    };
    std::optional<Interface> FindInterface(int id);
    bool UnrelatedWrite(int id);
    ReadStatus UnrelatedRead(int id, std::chrono::milliseconds timeout);

    // Events.
    int Subscribe(VirtualBus::EventHandler handler);
    void Unsubscribe(int id);
    void Poll();
    void Close();

    // The operator's hand.
    void PlugDevice();
    void UnplugDevice();
    void PlugUnrelated();
    void UnplugUnrelated();
    void ReplaceScenario(Scenario scenario);

    // Inspection.
    std::vector<TrafficRecord> Traffic() const;
    void ClearTraffic();
    bool DevicePresent() const;
    std::string DevicePath() const;
    DeviceMode Mode() const;
    std::uint16_t FirmwareVersion() const;
    FlashBlock Block(int number) const;
    void SetBlock(int number, const FlashBlock& data);
    std::vector<Report> TextCommands() const;
    int BootloaderRequests() const;
    bool ImageComplete() const;
    bool SaveState() const;
    std::string StateFileError() const;

private:
    struct QueuedAnswer {
        Report report{};
        std::chrono::milliseconds dueAt{0};
        std::optional<DeviceMode> restartAfter;  // the device restarts once this has gone out
    };
    struct Subscriber {
        int id = 0;
        VirtualBus::EventHandler handler;
        std::atomic<bool> active{true};
    };

    void LoadScenarioLocked(Scenario scenario);
    void ApplyDueLocked();
    void ScheduleLocked(std::chrono::milliseconds at, std::function<void()> action);
    void VanishLocked();
    void AppearLocked(DeviceMode mode);
    void RestartLocked(DeviceMode mode);
    void ComeBackLocked(DeviceMode mode, std::chrono::milliseconds after);
    bool CarryLocked(const Command& command, const std::optional<Fault>& fault);
    bool ApplyReactionLocked(const Reaction& reaction, std::chrono::milliseconds dueAt);
    void ArmEnumerationFaultLocked(const Fault& fault);
    bool LiveLocked(int generation) const;
    void RecordLocked(bool toDevice, const Report& report);
    void SaveLocked();
    Report GarbageLocked();
    std::u16string VelmoraManufacturerLocked() const;
    void DeliverEvents();

    Clock& clock_;
    DeviceSettings settings_;
    bool closed_ = false;
    mutable std::mutex mutex_;

    // Scenario and device.
    Scenario scenario_;
    std::unique_ptr<VirtualDevice> device_;
    FaultInjector faults_;
    std::optional<Fault> heldFault_;  // matched on an early report of a command, strikes at its end

    // Presence. Every appearance and every removal moves the generation on; a handle lives as
    // long as the generation it was opened on.
    bool present_ = false;
    int generation_ = 0;
    int appearances_ = 0;
    std::string path_;
    DeviceMode shownMode_ = DeviceMode::Application;
    int comeBackToken_ = 0;  // moved on to cancel a pending return
    int restartToken_ = 0;   // moved on to cancel a restart that waits for its answer to go out
    int refuseRemaining_ = 0;
    int flapRemaining_ = 0;
    bool flapOut_ = false;
    DeviceMode flapMode_ = DeviceMode::Application;

    std::multimap<std::chrono::milliseconds, std::function<void()>> timers_;
    std::deque<QueuedAnswer> answers_;
    int exchanges_ = 0;
    std::mt19937 random_{0x5EED};

    // Other interfaces.
    std::vector<Interface> interfaces_;
    int nextInterfaceId_ = 1;
    int keyboardsPlugged_ = 0;

    // Traffic.
    std::deque<TrafficRecord> traffic_;
    UnlockReportMasker masker_;

    // State file.
    bool stateFileUsable_ = false;
    mutable std::string stateError_;

    // Events.
    std::vector<BusEvent> events_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
    int nextSubscriberId_ = 1;
    std::mutex deliveryMutex_;
    std::atomic<std::thread::id> deliveringThread_{};
};

}  // namespace tarnwick::sim
