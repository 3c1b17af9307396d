/*
 * Turns what a device did with a command into a queued answer, a saved state and a restart, and
 * later hands that answer to a read. A restart that waits for its answer is tied to it in the
 * queue and also put on a timer, so whichever comes first starts it.
 */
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

bool ApplyReactionLocked(BusState& bus, DeviceSlot& slot, const Reaction& reaction,
                         milliseconds dueAt) {
    if (reaction.stateChanged) {
        slot.SaveLocked();
    }
    if (reaction.answer) {
        std::optional<DeviceMode> after;
        if (reaction.restartTo && reaction.restartAfterAnswer) {
            after = reaction.restartTo;
            // The timer keeps its own copy of the token. Once the token has moved on, as the next
            // such answer makes it do, the old timer does nothing. An answer due at 500 ms gives
            // the timer 600 ms.
            const int token = ++slot.presence.restartToken;
            const DeviceMode mode = *reaction.restartTo;
            bus.ScheduleLocked(dueAt + kRestartGrace, [&bus, &slot, token, mode] {
                if (token == slot.presence.restartToken) {
                    RestartLocked(bus, slot, mode);
                }
            });
        }
        slot.answers.push_back({*reaction.answer, dueAt, after});
        if (reaction.restartTo && !reaction.restartAfterAnswer) {
            RestartLocked(bus, slot, *reaction.restartTo);
        }
    } else if (reaction.restartTo) {
        RestartLocked(bus, slot, *reaction.restartTo);
    }
    return reaction.pageWritten;
}

std::optional<Report> TakeDueAnswerLocked(BusState& bus, DeviceSlot& slot) {
    if (slot.answers.empty() || slot.answers.front().dueAt > bus.NowLocked()) {
        return std::nullopt;
    }
    // Copied because popping destroys the queued entry.
    QueuedAnswer answer = slot.answers.front();
    slot.answers.pop_front();
    answer.report[0] = 0;
    slot.traffic.Record(bus.NowLocked(), false, answer.report);
    if (answer.restartAfter) {
        RestartLocked(bus, slot, *answer.restartAfter);
    }
    return answer.report;
}

milliseconds TimeToNextChangeLocked(const BusState& bus, const DeviceSlot& slot,
                                    milliseconds deadline) {
    const milliseconds now = bus.NowLocked();
    milliseconds wait = deadline - now;
    if (!slot.answers.empty()) {
        // Only the first answer counts, as reads take them in order: at 200 ms, a deadline of 500
        // and an answer due at 350 leave 150.
        wait = std::min(wait, slot.answers.front().dueAt - now);
    }
    return bus.TimeToNextActionLocked(wait);
}

}  // namespace tarnwick::sim
