#pragma once

#include "sim/virtual_device.h"

namespace tarnwick::sim {

struct BusState;

// Acts on one written report under the fault that strikes it, if any: the command the report
// completes is carried out as usual, lost, delayed, refused or answered with something else, or
// the device leaves the bus. Which fault strikes where is the FaultInjector's matter; what each
// kind does is decided here. Expects the bus's lock held; true when a page was written.
bool ActOnWrittenReportLocked(BusState& bus, const ParsedReport& parsed);

}  // namespace tarnwick::sim
