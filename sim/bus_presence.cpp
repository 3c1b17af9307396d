#include "sim/bus_presence.h"

#include "sim/bus_paths.h"
#include "sim/bus_state.h"

namespace tarnwick::sim {

using std::chrono::milliseconds;

// A device that appears, leaves and reappears goes through generations 1, 2 and 3, so a handle
// from 1 stays dead after the return.
bool LiveLocked(const BusState& bus, const DeviceSlot& slot, int generation) {
    return !bus.closed && slot.presence.present && generation == slot.presence.generation;
}

void AppearLocked(BusState& bus, DeviceSlot& slot, DeviceMode mode) {
    DevicePresence& presence = slot.presence;
    if (presence.present || bus.closed) {
        return;
    }
    // Compared before SetMode overwrites the old mode; an appearance in the same mode does not
    // rewrite the state file.
    const bool modeChanged = slot.device->State().mode != mode;
    slot.device->SetMode(mode);
    presence.present = true;
    ++presence.generation;
    presence.appearance = ++bus.appearances;
    presence.shownMode = mode;
    // Used up by one appearance, but the new port then stays for later ones.
    if (presence.nextLocation) {
        presence.location = *presence.nextLocation;
        presence.nextLocation.reset();
    }
    presence.path =
        std::string(kVirtualPathPrefix) + "velmora-" + std::to_string(presence.appearance);
    bus.events.Post({BusEvent::Kind::Arrival, presence.path, true});
    if (modeChanged) {
        slot.SaveLocked();
    }
}

void VanishLocked(BusState& bus, DeviceSlot& slot) {
    DevicePresence& presence = slot.presence;
    if (!presence.present) {
        return;
    }
    presence.present = false;
    ++presence.generation;
    slot.answers.clear();
    slot.device->ResetParser();
    slot.heldFault.reset();
    ++presence.restartToken;
    presence.flapOut = false;
    // The event carries the path, so it is built before the path is cleared.
    bus.events.Post({BusEvent::Kind::Removal, presence.path, true});
    presence.path.clear();
}

void ComeBackLocked(BusState& bus, DeviceSlot& slot, DeviceMode mode, milliseconds after) {
    const int token = ++slot.presence.comeBackToken;
    // The slot outlives the action: timers are cleared before the devices are replaced.
    bus.ScheduleLocked(bus.NowLocked() + after, [&bus, &slot, token, mode] {
        if (token == slot.presence.comeBackToken) {
            AppearLocked(bus, slot, mode);
        }
    });
}

// The new mode is saved while the device is away, so the later appearance finds it unchanged and
// does not save again.
void RestartLocked(BusState& bus, DeviceSlot& slot, DeviceMode mode) {
    VanishLocked(bus, slot);
    if (slot.device->State().mode != mode) {
        slot.device->SetMode(mode);
        slot.SaveLocked();
    }
    ComeBackLocked(bus, slot, mode, milliseconds(slot.scenario.reenumerateMs));
}

void PlugInLocked(BusState& bus, DeviceSlot& slot) {
    DevicePresence& presence = slot.presence;
    if (presence.present) {
        return;
    }
    ++presence.comeBackToken;  // a pending return is overtaken by the plug
    presence.flapOut = false;
    presence.flapRemaining = 0;
    AppearLocked(bus, slot, slot.device->PowerOnMode());
}

// The token and flap fields are reset even when the device is already absent, since a pending
// return or the next enumeration would otherwise bring it back.
void PullOutLocked(BusState& bus, DeviceSlot& slot) {
    DevicePresence& presence = slot.presence;
    ++presence.comeBackToken;  // unplugged while restarting: it does not come back by itself
    presence.flapOut = false;
    presence.flapRemaining = 0;
    VanishLocked(bus, slot);
}

// Refusals add up, so counts 2 and 3 leave out five listings, while a new flap replaces the
// remaining steps.
void ArmEnumerationFaultLocked(DeviceSlot& slot, const Fault& fault) {
    if (fault.kind == FaultKind::RefuseEnumerate) {
        slot.presence.refuseRemaining += fault.count;
    } else {
        slot.presence.flapRemaining = 2 * fault.count;  // out, back, out, back...
    }
}

// A fault matched here acts on this same enumeration. A flap with count 1 sets two steps: this
// call removes the device and returns false, the next brings it back under a new path and returns
// true. Flaps go first, so refusals are not used up meanwhile.
bool ListDeviceLocked(BusState& bus, DeviceSlot& slot) {
    DevicePresence& presence = slot.presence;
    if (presence.present) {
        if (const auto fault = slot.faults.OnEnumeration(presence.shownMode)) {
            ArmEnumerationFaultLocked(slot, *fault);
        }
        if (presence.flapRemaining > 0) {
            --presence.flapRemaining;
            const DeviceMode mode = presence.shownMode;
            VanishLocked(bus, slot);
            // Set after VanishLocked, which clears it.
            presence.flapOut = true;
            presence.flapMode = mode;
            return false;
        }
        if (presence.refuseRemaining > 0) {
            --presence.refuseRemaining;
            return false;
        }
        return true;
    }
    if (presence.flapOut) {
        --presence.flapRemaining;
        presence.flapOut = false;
        AppearLocked(bus, slot, presence.flapMode);
        return true;
    }
    return false;
}

}  // namespace tarnwick::sim
