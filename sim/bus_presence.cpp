#include "sim/bus_presence.h"

#include "sim/bus_paths.h"
#include "sim/bus_state.h"

namespace tarnwick::sim {

using std::chrono::milliseconds;

bool LiveLocked(const BusState& bus, int generation) {
    return !bus.closed && bus.presence.present && generation == bus.presence.generation;
}

void AppearLocked(BusState& bus, DeviceMode mode) {
    DevicePresence& presence = bus.presence;
    if (presence.present || bus.closed) {
        return;
    }
    const bool modeChanged = bus.device->State().mode != mode;
    bus.device->SetMode(mode);
    presence.present = true;
    ++presence.generation;
    ++presence.appearances;
    presence.shownMode = mode;
    presence.path =
        std::string(kVirtualPathPrefix) + "velmora-" + std::to_string(presence.appearances);
    bus.events.Post({BusEvent::Kind::Arrival, presence.path, true});
    if (modeChanged) {
        bus.SaveLocked();
    }
}

void VanishLocked(BusState& bus) {
    DevicePresence& presence = bus.presence;
    if (!presence.present) {
        return;
    }
    presence.present = false;
    ++presence.generation;
    bus.answers.clear();
    bus.device->ResetParser();
    bus.heldFault.reset();
    ++presence.restartToken;
    presence.flapOut = false;
    bus.events.Post({BusEvent::Kind::Removal, presence.path, true});
    presence.path.clear();
}

void ComeBackLocked(BusState& bus, DeviceMode mode, milliseconds after) {
    const int token = ++bus.presence.comeBackToken;
    bus.ScheduleLocked(bus.clock.Now() + after, [&bus, token, mode] {
        if (token == bus.presence.comeBackToken) {
            AppearLocked(bus, mode);
        }
    });
}

void RestartLocked(BusState& bus, DeviceMode mode) {
    VanishLocked(bus);
    if (bus.device->State().mode != mode) {
        bus.device->SetMode(mode);
        bus.SaveLocked();
    }
    ComeBackLocked(bus, mode, milliseconds(bus.scenario.reenumerateMs));
}

void PlugInLocked(BusState& bus) {
    DevicePresence& presence = bus.presence;
    if (presence.present) {
        return;
    }
    ++presence.comeBackToken;  // a pending return is overtaken by the plug
    presence.flapOut = false;
    presence.flapRemaining = 0;
    AppearLocked(bus, bus.device->PowerOnMode());
}

void PullOutLocked(BusState& bus) {
    DevicePresence& presence = bus.presence;
    ++presence.comeBackToken;  // unplugged while restarting: it does not come back by itself
    presence.flapOut = false;
    presence.flapRemaining = 0;
    VanishLocked(bus);
}

void ArmEnumerationFaultLocked(BusState& bus, const Fault& fault) {
    if (fault.kind == FaultKind::RefuseEnumerate) {
        bus.presence.refuseRemaining += fault.count;
    } else {
        bus.presence.flapRemaining = 2 * fault.count;  // out, back, out, back...
    }
}

bool ListDeviceLocked(BusState& bus) {
    DevicePresence& presence = bus.presence;
    if (presence.present) {
        if (const auto fault = bus.faults.OnEnumeration(presence.shownMode)) {
            ArmEnumerationFaultLocked(bus, *fault);
        }
        if (presence.flapRemaining > 0) {
            --presence.flapRemaining;
            const DeviceMode mode = presence.shownMode;
            VanishLocked(bus);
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
        AppearLocked(bus, presence.flapMode);
        return true;
    }
    return false;
}

}  // namespace tarnwick::sim
