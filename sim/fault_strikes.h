#pragma once

#include "sim/virtual_device.h"

namespace tarnwick::sim {

struct BusState;
struct DeviceSlot;

// Acts on one report written to the device under the fault that strikes it, if any: the command
// the report completes is carried out as usual, lost, delayed, refused or answered with something
// else; the device leaves the bus, or will come back at another port; another device is plugged
// in or pulled out. Which fault strikes where is the FaultInjector's matter; what each kind does
// is decided here. Expects the bus's lock held; true when a page was written.
bool ActOnWrittenReportLocked(BusState& bus, DeviceSlot& slot, const ParsedReport& parsed);

}  // namespace tarnwick::sim
