/*
 * Keeps the bus's timed actions in order of due time and runs them on whichever thread calls
 * ApplyDueLocked. It also shuts the bus down and writes device states to their files.
 */
#include "sim/bus_state.h"

#include "sim/device_state_file.h"

namespace tarnwick::sim {

BusState::BusState(Clock& clockIn, DeviceSettings settingsIn)
    : clock(clockIn), settings(std::move(settingsIn)) {}

void BusState::ScheduleLocked(std::chrono::milliseconds at, std::function<void()> action) {
    timers.emplace(at, std::move(action));
}

void BusState::ApplyDueLocked() {
    if (closed) {
        return;
    }
    const std::chrono::milliseconds now = clock.Now();
    // An action may schedule another one that is due already.
    while (!timers.empty() && timers.begin()->first <= now) {
        // Taken out of the map before it runs, because the action may schedule an earlier entry
        // that becomes the new front. The time is read once: an action added for that time runs in
        // this loop, a later one waits.
        auto action = std::move(timers.begin()->second);
        timers.erase(timers.begin());
        action();
    }
}

void BusState::Poll() {
    {
        std::lock_guard lock(mutex);
        ApplyDueLocked();
    }
    events.Deliver();
}

// Sets presence directly instead of using VanishLocked, so no removal events are posted; events
// still queued are dropped too.
void BusState::CloseLocked() {
    closed = true;
    timers.clear();
    for (const auto& slot : devices) {
        slot->answers.clear();
        slot->presence.present = false;
        ++slot->presence.generation;
    }
    interfaces.RemoveAll();
    events.Close();
}

DeviceSlot* BusState::FindLocked(const std::string& location) const {
    for (const auto& slot : devices) {
        if (slot->scenario.location == location) {
            return slot.get();
        }
    }
    return nullptr;
}

void DeviceSlot::SaveLocked() {
    if (!scenario.stateFile || !stateFileUsable) {
        return;
    }
    if (SaveDeviceState(*scenario.stateFile, device->State())) {
        stateError.clear();
    } else {
        stateError = "cannot write the device state file " + *scenario.stateFile;
    }
}

bool DeviceSlot::SaveStateLocked() {
    if (!scenario.stateFile || !stateFileUsable) {
        return false;
    }
    if (!SaveDeviceState(*scenario.stateFile, device->State())) {
        stateError = "cannot write the device state file " + *scenario.stateFile;
        return false;
    }
    return true;
}

}  // namespace tarnwick::sim
