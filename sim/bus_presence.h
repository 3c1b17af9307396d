#pragma once

#include <chrono>

#include "sim/scenario.h"

namespace tarnwick::sim {

struct BusState;
struct DeviceSlot;
struct Fault;

// A Velmora device coming and going on the bus. Every function expects the bus's lock held and
// posts the events it causes; the caller delivers them once the lock is released.

// True while a handle opened on appearance `generation` of the device may still talk to it.
bool LiveLocked(const BusState& bus, const DeviceSlot& slot, int generation);

// The device appears in `mode` under a new path, at the port it sits at.
void AppearLocked(BusState& bus, DeviceSlot& slot, DeviceMode mode);
// The device leaves the bus: handles on this appearance fail, a half-received command, unread
// answers and a restart that waits for its answer are forgotten.
void VanishLocked(BusState& bus, DeviceSlot& slot);
// Leaves now and comes back in `mode` after `after`, unless something else brings it back or
// takes it away for good first.
void ComeBackLocked(BusState& bus, DeviceSlot& slot, DeviceMode mode,
                    std::chrono::milliseconds after);
// Leaves and comes back in `mode` after the scenario's re-enumeration time; `mode` is the state
// from now on, also for the state file.
void RestartLocked(BusState& bus, DeviceSlot& slot, DeviceMode mode);

// The operator's hand: a power-on (application from a complete image, else the boot-loader), or
// the plug pulled (a restart in progress does not come back).
void PlugInLocked(BusState& bus, DeviceSlot& slot);
void PullOutLocked(BusState& bus, DeviceSlot& slot);

// A refuse_enumerate or flap fault starts acting on the following enumerations.
void ArmEnumerationFaultLocked(DeviceSlot& slot, const Fault& fault);
// One enumeration as the device sees it: true when it is listed. Enumeration faults act here: a
// flapping device leaves or comes back, a refusing one is left out.
bool ListDeviceLocked(BusState& bus, DeviceSlot& slot);

}  // namespace tarnwick::sim
