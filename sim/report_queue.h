#pragma once

#include <chrono>
#include <optional>

#include "device/hid_platform.h"
#include "sim/virtual_device.h"

namespace tarnwick::sim {

struct BusState;
struct DeviceSlot;

// A device's answers on their way to the host. An answer may be read from its due time on and
// stays queued until some read takes it; a late one goes to whichever read comes then. Every
// function expects the bus's lock held.

// Queues the reaction's answer, due at `dueAt`, and starts the restart the reaction asks for:
// at once, or once the answer has gone out. True when a page was written.
bool ApplyReactionLocked(BusState& bus, DeviceSlot& slot, const Reaction& reaction,
                         std::chrono::milliseconds dueAt);

// Takes the first answer when it is due (byte 0 set to 0) and logs it; a restart that waited for
// it starts now.
std::optional<Report> TakeDueAnswerLocked(BusState& bus, DeviceSlot& slot);

// How long a read that gives up at `deadline` may sleep before something changes: the first
// answer falls due, a timed action runs, or the deadline passes.
std::chrono::milliseconds TimeToNextChangeLocked(const BusState& bus, const DeviceSlot& slot,
                                                 std::chrono::milliseconds deadline);

}  // namespace tarnwick::sim
