#include "sim/bus_state.h"

#include <algorithm>

#include "sim/device_state_file.h"

namespace tarnwick::sim {

namespace {

using std::chrono::milliseconds;

}  // namespace

BusState::BusState(Clock& clockIn, DeviceSettings settingsIn)
    : clock(clockIn),
      timelines(dynamic_cast<VirtualClock*>(&clockIn)),
      settings(std::move(settingsIn)) {}

int BusState::TimelineLocked() const {
    if (acting) {
        return *acting;
    }
    return timelines ? timelines->Timeline() : 0;
}

milliseconds BusState::TimeOfLocked(int timeline) const {
    return timelines ? timelines->TimeOf(timeline) : clock.Now();
}

milliseconds BusState::NowLocked() const {
    return acting ? TimeOfLocked(*acting) : clock.Now();
}

void BusState::ScheduleLocked(milliseconds at, std::function<void()> action) {
    timers.emplace(at, TimedAction{TimelineLocked(), std::move(action)});
}

void BusState::ApplyDueLocked() {
    if (closed || timers.empty()) {
        return;
    }
    const auto due = [this](const auto& timer) {
        return timer.first <= TimeOfLocked(timer.second.timeline);
    };
    // In the order of their times; an action may schedule another one that is due already.
    for (auto next = std::find_if(timers.begin(), timers.end(), due); next != timers.end();
         next = std::find_if(timers.begin(), timers.end(), due)) {
        TimedAction timed = std::move(next->second);
        timers.erase(next);
        const std::optional<int> outer = acting;
        acting = timed.timeline;
        timed.action();
        acting = outer;
    }
}

milliseconds BusState::TimeToNextActionLocked(milliseconds bound) const {
    // Another member's actions wait for that member's time, which this thread's pause does not
    // move; those on the shared time may come due as this thread's pauses move it on.
    const int mine = TimelineLocked();
    const milliseconds now = NowLocked();
    milliseconds wait = bound;
    for (const auto& [at, timed] : timers) {
        if ((timed.timeline == mine || timed.timeline == 0) && at > now) {
            wait = std::min(wait, at - now);
            break;  // the first of them in time
        }
    }
    return wait;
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
