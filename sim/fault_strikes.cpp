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

// These act on the device itself, not on a command, so they strike on the very report they match.
bool StrikesAtOnce(FaultKind kind) {
    return kind == FaultKind::Vanish || kind == FaultKind::VanishFor ||
           kind == FaultKind::RefuseEnumerate || kind == FaultKind::Flap;
}

Report Garbage(BusState& bus) {
    Report report{};
    for (std::size_t i = 1; i < report.size(); ++i) {
        report[i] = static_cast<std::uint8_t>(bus.random() & 0xFF);
    }
    return report;
}

// Carries out one command under a fault (or none); true when a page was written.
bool CarryLocked(BusState& bus, const Command& command, const std::optional<Fault>& fault) {
    const milliseconds now = bus.clock.Now();
    const bool answers = AnswersCommand(bus.device->State().mode, command.code);
    if (!fault) {
        return ApplyReactionLocked(bus, bus.device->Execute(command), now);
    }
    switch (fault->kind) {
    case FaultKind::Swallow: {
        if (!answers) {
            return false;  // the command itself is lost
        }
        Reaction reaction = bus.device->Execute(command);
        reaction.answer.reset();
        return ApplyReactionLocked(bus, reaction, now);
    }
    case FaultKind::Late: {
        const milliseconds late(fault->durationMs);
        if (answers) {
            return ApplyReactionLocked(bus, bus.device->Execute(command), now + late);
        }
        const int generation = bus.presence.generation;
        bus.ScheduleLocked(now + late, [&bus, generation, command] {
            if (LiveLocked(bus, generation)) {
                CarryLocked(bus, command, std::nullopt);
            }
        });
        return false;
    }
    case FaultKind::Status:
        return ApplyReactionLocked(bus, bus.device->ExecuteWithStatus(command, fault->status), now);
    case FaultKind::Garbage: {
        Reaction reaction = bus.device->Execute(command);
        const bool written = ApplyReactionLocked(
            bus,
            {reaction.answer ? std::optional<Report>(Garbage(bus)) : std::nullopt,
             reaction.restartTo, reaction.restartAfterAnswer, reaction.stateChanged,
             reaction.pageWritten},
            now);
        if (!reaction.answer) {
            bus.answers.push_back({Garbage(bus), now, std::nullopt});  // unasked for
        }
        return written;
    }
    default:
        return ApplyReactionLocked(bus, bus.device->Execute(command), now);
    }
}

}  // namespace

bool ActOnWrittenReportLocked(BusState& bus, const ParsedReport& parsed) {
    std::optional<Fault> fault =
        bus.faults.OnReport(bus.exchanges, parsed.point, bus.presence.shownMode);
    if (fault && !StrikesAtOnce(fault->kind) && !parsed.command) {
        bus.heldFault = fault;  // strikes the command this report belongs to, at its end
        fault.reset();
    } else if (!fault && parsed.command && bus.heldFault) {
        fault = bus.heldFault;
    }
    if (parsed.command) {
        bus.heldFault.reset();
    }

    if (fault && fault->kind == FaultKind::Vanish) {
        VanishLocked(bus);
        return false;
    }
    if (fault && fault->kind == FaultKind::VanishFor) {
        const DeviceMode mode = bus.presence.shownMode;
        VanishLocked(bus);
        ComeBackLocked(bus, mode, milliseconds(fault->durationMs));
        return false;
    }
    if (fault && (fault->kind == FaultKind::RefuseEnumerate || fault->kind == FaultKind::Flap)) {
        ArmEnumerationFaultLocked(bus, *fault);
        fault.reset();  // the command itself is carried out as usual
    }
    return parsed.command && CarryLocked(bus, *parsed.command, fault);
}

}  // namespace tarnwick::sim
