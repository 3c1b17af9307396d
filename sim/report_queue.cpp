#include "sim/report_queue.h"

#include <algorithm>

#include "sim/bus_state.h"
#include "sim/bus_presence.h"

namespace tarnwick::sim {

using std::chrono::milliseconds;

namespace {

// An answer that nobody reads does not hold a restart back for ever.
constexpr milliseconds kRestartGrace{100};

}  // namespace

bool ApplyReactionLocked(BusState& bus, const Reaction& reaction, milliseconds dueAt) {
    if (reaction.stateChanged) {
        bus.SaveLocked();
    }
    if (reaction.answer) {
        std::optional<DeviceMode> after;
        if (reaction.restartTo && reaction.restartAfterAnswer) {
            after = reaction.restartTo;
            const int token = ++bus.presence.restartToken;
            const DeviceMode mode = *reaction.restartTo;
            bus.ScheduleLocked(dueAt + kRestartGrace, [&bus, token, mode] {
                if (token == bus.presence.restartToken) {
                    RestartLocked(bus, mode);
                }
            });
        }
        bus.answers.push_back({*reaction.answer, dueAt, after});
        if (reaction.restartTo && !reaction.restartAfterAnswer) {
            RestartLocked(bus, *reaction.restartTo);
        }
    } else if (reaction.restartTo) {
        RestartLocked(bus, *reaction.restartTo);
    }
    return reaction.pageWritten;
}

std::optional<Report> TakeDueAnswerLocked(BusState& bus) {
    if (bus.answers.empty() || bus.answers.front().dueAt > bus.clock.Now()) {
        return std::nullopt;
    }
    QueuedAnswer answer = bus.answers.front();
    bus.answers.pop_front();
    answer.report[0] = 0;
    bus.traffic.Record(bus.clock.Now(), false, answer.report);
    if (answer.restartAfter) {
        RestartLocked(bus, *answer.restartAfter);
    }
    return answer.report;
}

milliseconds TimeToNextChangeLocked(const BusState& bus, milliseconds deadline) {
    const milliseconds now = bus.clock.Now();
    milliseconds wait = deadline - now;
    if (!bus.answers.empty()) {
        wait = std::min(wait, bus.answers.front().dueAt - now);
    }
    if (!bus.timers.empty()) {
        wait = std::min(wait, bus.timers.begin()->first - now);
    }
    return wait;
}

}  // namespace tarnwick::sim
