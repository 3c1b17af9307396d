#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "device/clock.h"
#include "device/device_settings.h"
#include "sim/event_delivery.h"
#include "sim/fault_injector.h"
#include "sim/scenario.h"
#include "sim/traffic_log.h"
#include "sim/unrelated_interfaces.h"
#include "sim/virtual_clock.h"
#include "sim/virtual_device.h"

namespace tarnwick::sim {

// A Velmora device's place on the bus. Every appearance and every removal moves the generation
// on; a handle lives as long as the generation it was opened on.
struct DevicePresence {
    bool present = false;
    int generation = 0;
    // The bus-wide number of its last appearance: the N of its path, and its place in the
    // listing (a device that came back is listed after those that stayed, as a system lists a
    // node it numbered anew).
    int appearance = 0;
    std::string path;
    std::string location;                     // the port it sits at, and comes back at
    std::optional<std::string> nextLocation;  // a relocate fault: where it comes back instead
    DeviceMode shownMode = DeviceMode::Application;
    int comeBackToken = 0;  // moved on to cancel a pending return
    int restartToken = 0;   // moved on to cancel a restart that waits for its answer to go out
    // Enumeration faults at work.
    int refuseRemaining = 0;
    int flapRemaining = 0;
    bool flapOut = false;
    DeviceMode flapMode = DeviceMode::Application;
};

// An answer waiting for a read: it may be read from `dueAt` on; a restart may wait for it to go.
struct QueuedAnswer {
    Report report{};
    std::chrono::milliseconds dueAt{0};
    std::optional<DeviceMode> restartAfter;
};

// One Velmora device on the bus, with everything that is its own: its firmware and flash, where
// and how it is present, its faults, its answers on their way, its traffic and its state file.
// Guarded by the bus's lock.
struct DeviceSlot {
    DeviceScenario scenario;  // scenario.location names the device, wherever it moves
    std::unique_ptr<VirtualDevice> device;
    DevicePresence presence;
    FaultInjector faults;
    std::optional<Fault> heldFault;  // matched on an early report of a command, strikes at its end
    std::deque<QueuedAnswer> answers;
    int exchanges = 0;
    std::mt19937 random{0x5EED};  // garbage is the same every run
    TrafficLog traffic;
    bool stateFileUsable = false;
    std::string stateError;

    // Writes the device state to the state file after a change; a failure is kept in stateError.
    void SaveLocked();
    // The same on request; false when there is no usable state file or the write failed.
    bool SaveStateLocked();
};

// Everything the bus and its handles share; handles keep it alive after the bus is gone. One mutex
// guards it all except the event delivery, which has its own locks (taken after this one).
// Functions ending in Locked expect the mutex held. Nothing sleeps or calls a subscriber while
// holding it.
//
// Where the rest lives: bus_presence.* (appearing, leaving, restarting, enumeration faults),
// report_queue.* (answers and when they may be read), fault_strikes.* (what each fault kind
// does to a command), bus_handles.* (the handles' writes and reads), event_delivery.*,
// traffic_log.*, unrelated_interfaces.*; loading a scenario and the operator's hand are in
// virtual_bus.cpp.
struct BusState {
    // Empty until the face loads a scenario into it.
    BusState(Clock& clock, DeviceSettings settings);

    // A timed action, kept to the clock's timeline that scheduled it (on virtual time a member
    // of a group lives on one of its own): a device's return after a restart happens at its own
    // run's time, however far ahead of it another device's run is.
    struct TimedAction {
        int timeline = 0;
        std::function<void()> action;
    };

    // The timeline the bus acts on: the calling thread's, or, while a timed action runs, the one
    // it was scheduled on; 0 (the shared time) on the real clock.
    int TimelineLocked() const;
    // The time on `timeline`; on the real clock, now.
    std::chrono::milliseconds TimeOfLocked(int timeline) const;
    // The time on the timeline the bus acts on.
    std::chrono::milliseconds NowLocked() const;
    // Schedules `action` at `at` on the timeline the bus acts on now.
    void ScheduleLocked(std::chrono::milliseconds at, std::function<void()> action);
    // Runs the timed actions that are due by now, each on its own timeline: returns after a
    // restart, late commands, restarts that waited for their answer.
    void ApplyDueLocked();
    // How long from now until the next timed action that the calling thread's time can bring
    // due; `bound` when none comes sooner.
    std::chrono::milliseconds TimeToNextActionLocked(std::chrono::milliseconds bound) const;
    // Applies what is due, then delivers the events: on virtual time after every move of the
    // clock, on real time from the desktop program's timer.
    void Poll();
    // The bus is gone: handles fail from now on, nothing is due any more.
    void CloseLocked();
    // The device the scenario places at `location` (wherever it sits now); null when none.
    DeviceSlot* FindLocked(const std::string& location) const;

    Clock& clock;
    VirtualClock* const timelines;  // set on virtual time
    const DeviceSettings settings;
    std::mutex mutex;
    bool closed = false;

    // The scenario's devices, in its order; never empty once a scenario is loaded. A timed
    // action may point at one: the actions go before the devices do.
    std::vector<std::shared_ptr<DeviceSlot>> devices;
    std::multimap<std::chrono::milliseconds, TimedAction> timers;
    std::optional<int> acting;  // the timeline of the timed action running
    int appearances = 0;        // of every device, for paths and listing order
    UnrelatedInterfaces interfaces;
    EventDelivery events;
};

}  // namespace tarnwick::sim
