/*
 * Matches each fault of a scenario against the reports written to a device and against its
 * enumerations, and hands out the one that strikes. The constructor sorts the faults between those
 * two streams once, and each stream then looks only at its own. Both walk the list in order, so
 * the match counts kept there decide when a fault is due.
 */
#include "sim/fault_injector.h"

namespace tarnwick::sim {

namespace {

bool ModeMatches(const FaultPoint& at, DeviceMode mode) {
    if (!at.mode) {
        return true;
    }
    return *at.mode == (mode == DeviceMode::Application ? "application" : "bootloader");
}

// A field the fault leaves out matches anything, but one it names fails when the report has no
// such value. Both sides are widened so that integers of different types compare by value.
template <typename T, typename U>
bool FieldMatches(const std::optional<T>& wanted, const std::optional<U>& actual) {
    return !wanted ||
           (actual && static_cast<long long>(*wanted) == static_cast<long long>(*actual));
}

// The mode and the occurrence do not count here: a flap limited to the bootloader is still matched
// against enumerations.
bool HasReportFields(const FaultPoint& at) {
    return at.exchange || at.command || at.block || at.page || at.half;
}

}  // namespace

FaultInjector::FaultInjector(std::vector<Fault> faults) {
    for (Fault& fault : faults) {
        Armed armed;
        armed.onEnumeration =
            (fault.kind == FaultKind::RefuseEnumerate || fault.kind == FaultKind::Flap) &&
            !HasReportFields(fault.at);
        // The move comes last because the test above still reads the fault.
        armed.fault = std::move(fault);
        faults_.push_back(std::move(armed));
    }
}

std::optional<Fault> FaultInjector::Strike(Armed& armed) {
    ++armed.matches;
    if (armed.matches < armed.fault.at.occurrence) {
        return std::nullopt;
    }
    armed.struck = true;
    return armed.fault;
}

std::optional<Fault> FaultInjector::OnReport(int exchange, const ReportPoint& point,
                                             DeviceMode mode) {
    std::optional<Fault> struck;
    for (Armed& armed : faults_) {
        if (armed.struck || armed.onEnumeration) {
            continue;
        }
        const FaultPoint& at = armed.fault.at;
        const bool reportMatches = at.exchange ? *at.exchange == exchange : point.completes;
        if (!reportMatches || !ModeMatches(at, mode) || !FieldMatches(at.command, point.command) ||
            !FieldMatches(at.block, point.block) || !FieldMatches(at.page, point.page) ||
            !FieldMatches(at.half, point.half)) {
            continue;
        }
        if (struck) {
            // Already one fault on this report: this one counts the match only when it is not
            // yet due, so that it strikes at its next match.
            if (armed.matches + 1 < at.occurrence) {
                ++armed.matches;
            }
            continue;
        }
        // May stay empty when the fault is not yet due, and a later one in the list can still
        // strike.
        struck = Strike(armed);
    }
    return struck;
}

std::optional<Fault> FaultInjector::OnEnumeration(DeviceMode mode) {
    std::optional<Fault> struck;
    for (Armed& armed : faults_) {
        if (armed.struck || !armed.onEnumeration || !ModeMatches(armed.fault.at, mode)) {
            continue;
        }
        if (struck) {
            if (armed.matches + 1 < armed.fault.at.occurrence) {
                ++armed.matches;
            }
            continue;
        }
        struck = Strike(armed);
    }
    return struck;
}

}  // namespace tarnwick::sim
