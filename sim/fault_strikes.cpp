#include "sim/fault_strikes.h"

#include "sim/bus_state.h"
#include "sim/bus_presence.h"
#include "sim/report_queue.h"

namespace tarnwick::sim {

namespace {

using std::chrono::milliseconds;

bool AnswersCommand(DeviceMode mode, std::uint8_t code) {
    if (mode == DeviceMode::Application) {
        return code == 0x21 || code == 0xFF;
    }
    return code == 0x38 || code == 0x39 || code == 0x3B;
}

// These act on a device itself, not on a command, so they strike on the very report they match.
bool StrikesAtOnce(FaultKind kind) {
    return kind == FaultKind::Vanish || kind == FaultKind::VanishFor ||
           kind == FaultKind::RefuseEnumerate || kind == FaultKind::Flap ||
           kind == FaultKind::Relocate || kind == FaultKind::Plug || kind == FaultKind::Unplug;
}

Report Garbage(DeviceSlot& slot) {
    Report report{};
    for (std::size_t i = 1; i < report.size(); ++i) {
        report[i] = static_cast<std::uint8_t>(slot.random() & 0xFF);
    }
    return report;
}

// Carries out one command under a fault (or none); true when a page was written.
bool CarryLocked(BusState& bus, DeviceSlot& slot, const Command& command,
                 const std::optional<Fault>& fault) {
    VirtualDevice& device = *slot.device;
    const milliseconds now = bus.NowLocked();
    const bool answers = AnswersCommand(device.State().mode, command.code);
    if (!fault) {
        return ApplyReactionLocked(bus, slot, device.Execute(command), now);
    }
    switch (fault->kind) {
    case FaultKind::Swallow: {
        if (!answers) {
            return false;  // the command itself is lost
        }
        Reaction reaction = device.Execute(command);
        reaction.answer.reset();
        return ApplyReactionLocked(bus, slot, reaction, now);
    }
    case FaultKind::Late: {
        const milliseconds late(fault->durationMs);
        if (answers) {
            return ApplyReactionLocked(bus, slot, device.Execute(command), now + late);
        }
        const int generation = slot.presence.generation;
        bus.ScheduleLocked(now + late, [&bus, &slot, generation, command] {
            if (LiveLocked(bus, slot, generation)) {
                CarryLocked(bus, slot, command, std::nullopt);
            }
        });
        return false;
    }
    case FaultKind::Status:
        return ApplyReactionLocked(bus, slot, device.ExecuteWithStatus(command, fault->status),
                                   now);
    case FaultKind::Garbage: {
        Reaction reaction = device.Execute(command);
        const bool written = ApplyReactionLocked(
            bus, slot,
            {reaction.answer ? std::optional<Report>(Garbage(slot)) : std::nullopt,
             reaction.restartTo, reaction.restartAfterAnswer, reaction.stateChanged,
             reaction.pageWritten},
            now);
        if (!reaction.answer) {
            slot.answers.push_back({Garbage(slot), now, std::nullopt});  // unasked for
        }
        return written;
    }
    default:
        return ApplyReactionLocked(bus, slot, device.Execute(command), now);
    }
}

// A fault that acts on the bus around the command: the command itself is carried out as usual,
// unless the device it was written to is gone by then.
void ActOnBusLocked(BusState& bus, DeviceSlot& slot, const Fault& fault) {
    switch (fault.kind) {
    case FaultKind::RefuseEnumerate:
    case FaultKind::Flap:
        ArmEnumerationFaultLocked(slot, fault);
        break;
    case FaultKind::Relocate:
        slot.presence.nextLocation = fault.location;
        break;
    case FaultKind::Plug:
    case FaultKind::Unplug:
        if (DeviceSlot* other = bus.FindLocked(fault.device)) {
            if (fault.kind == FaultKind::Plug) {
                PlugInLocked(bus, *other);
            } else {
                PullOutLocked(bus, *other);
            }
        }
        break;
    default:
        break;
    }
}

}  // namespace

bool ActOnWrittenReportLocked(BusState& bus, DeviceSlot& slot, const ParsedReport& parsed) {
    std::optional<Fault> fault =
        slot.faults.OnReport(slot.exchanges, parsed.point, slot.presence.shownMode);
    if (fault && !StrikesAtOnce(fault->kind) && !parsed.command) {
        slot.heldFault = fault;  // strikes the command this report belongs to, at its end
        fault.reset();
    } else if (!fault && parsed.command && slot.heldFault) {
        fault = slot.heldFault;
    }
    if (parsed.command) {
        slot.heldFault.reset();
    }

    if (fault && fault->kind == FaultKind::Vanish) {
        VanishLocked(bus, slot);
        return false;
    }
    if (fault && fault->kind == FaultKind::VanishFor) {
        const DeviceMode mode = slot.presence.shownMode;
        VanishLocked(bus, slot);
        ComeBackLocked(bus, slot, mode, milliseconds(fault->durationMs));
        return false;
    }
    if (fault && StrikesAtOnce(fault->kind)) {
        const int generation = slot.presence.generation;
        ActOnBusLocked(bus, slot, *fault);
        fault.reset();
        if (!LiveLocked(bus, slot, generation)) {
            return false;  // it pulled out the device itself: the command went nowhere
        }
    }
    return parsed.command && CarryLocked(bus, slot, *parsed.command, fault);
}

}  // namespace tarnwick::sim
