#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "device/clock.h"

namespace tarnwick::sim {

// Virtual time: a pause returns at once and moves time on. Listeners run after every move (the
// virtual bus uses this to fire the devices' timed events). Thread-safe: several threads may
// sleep at once, each adding its own pause to the one shared, monotonic "now".
//
// The threads of a group (see Clock::OpenGroup) live through their pauses together instead, each
// on a timeline of its own: a member's Now() is the sum of its own pauses since the group opened,
// whatever the others do, so eight devices take the time of the slowest, not the sum. One member
// runs at a time, none before every member has joined, so what they do is the same on every run.
// The member furthest behind goes first (of two at the same time, the one whose thread is awake,
// else the one first in the members' order), and it goes on through its pauses without a switch
// of threads for as long as the end of its pause is no more than the run-ahead allowance beyond
// the time of every other member; past it, it sleeps and the one now furthest behind goes on. So
// the members' times never drift further apart than the allowance and one pause, which is also
// how far apart in time one member may see another's device; with no allowance they move in
// step, each pause its own step. A member is woken at most once per turn, only by the thread that
// lets it go, so a turn costs one switch of threads however many members there are. So a member
// must not wait, outside the clock, for another member's work: that member only goes on once the
// first one sleeps. Once the group is disbanded the members run side by side again, on the shared
// time (the furthest any of them had reached).
class VirtualClock final : public Clock {
public:
    // How far a member may run ahead of the others before it lets them go on: short beside a
    // device's re-enumeration (1.5 s by default) and the procedures' one-second waits, so that what
    // a device sees of another on the bus is near enough to the same moment, and long beside a
    // report's millisecond, so that a turn covers a hundred of them.
    static constexpr std::chrono::milliseconds kRunAhead{100};

    explicit VirtualClock(std::chrono::milliseconds runAhead = kRunAhead) : runAhead_(runAhead) {}

    // A member's own time; for any other thread the shared time, which is the furthest any member
    // has reached.
    std::chrono::milliseconds Now() const override;
    // Listeners run on the sleeping thread, outside the clock's lock.
    void SleepFor(std::chrono::milliseconds duration) override;
    // Moves time on without a sleeper (tests).
    void Advance(std::chrono::milliseconds duration) { SleepFor(duration); }

    void OpenGroup(int members) override;
    // Waits for the member's first turn.
    void JoinGroup(int order) override;
    void LeaveGroup() override;
    void DisbandGroup() override;

    // How many times a member's thread was woken from its pause. Each is a switch of threads,
    // the cost of a group's turn; a member that goes on through its pause does without one.
    std::uint64_t WakeUps() const;

    // The calling thread's timeline: a number of its own for a member of a group, 0 for any other
    // thread and once the group is disbanded. The virtual bus keeps a device's timed events on the
    // timeline of the thread that started them, so that they happen at that device's own time.
    int Timeline() const;
    // The time on `timeline`: the member's own (while it sleeps, the end of its pause), else the
    // shared time (also for a member that has left).
    std::chrono::milliseconds TimeOf(int timeline) const;

    // Returns an id for RemoveListener.
    int AddListener(std::function<void()> listener);
    // After it returns, no new sleep starts the listener; a sleeper that took its list just before
    // may still run it once, so a listener holds only weak references to what it touches.
    void RemoveListener(int id);

private:
    using Listener = std::pair<int, std::function<void()>>;
    struct Member {
        int order = 0;     // settles a tie between two members at the same time
        int timeline = 0;  // its number, never that of another member of this clock
        bool asleep = false;
        // Its own time; while it sleeps, the end of its pause.
        std::chrono::milliseconds now{0};
        std::condition_variable woken;
    };
    // Shared so that a member can be woken after the lock is let go, even if it then leaves.
    using MemberPtr = std::shared_ptr<Member>;
    // The sleeping members, the next one to go first.
    using Sleeper = std::tuple<std::chrono::milliseconds, int, int, MemberPtr>;
    static Sleeper SleeperOf(const MemberPtr& member) {
        return {member->now, member->order, member->timeline, member};
    }

    // The member of the calling thread while the group holds; null otherwise.
    MemberPtr SelfLocked() const;
    // Whether the calling member goes on through a pause that ends at `until` without letting
    // another one go first.
    bool GoesOnLocked(std::chrono::milliseconds until) const;
    // Puts the calling member to sleep until its turn comes (or the group is disbanded). `awake`:
    // it goes first of the members at its time, its thread being awake (not on joining, where
    // that would be the thread that the system happened to start last).
    void AwaitTurnLocked(const MemberPtr& member, std::unique_lock<std::mutex>& lock, bool awake);
    // Lets the member furthest behind go if no member runs and none is still to join. `sleeping`
    // is the member whose thread is going to sleep, if any. Returns the member let go, to be woken
    // (unless it is `sleeping`) once the lock is let go.
    MemberPtr LetNextGoLocked(const MemberPtr& sleeping = nullptr);
    // Wakes `member` (if any) with the lock let go for the while.
    void Wake(const MemberPtr& member, std::unique_lock<std::mutex>& lock);

    const std::chrono::milliseconds runAhead_;
    mutable std::mutex mutex_;
    std::chrono::milliseconds now_{0};  // the shared time
    // Replaced, never changed in place, so a sleeper can run a snapshot without the lock.
    std::shared_ptr<const std::vector<Listener>> listeners_ =
        std::make_shared<const std::vector<Listener>>();
    int nextListenerId_ = 1;
    std::map<std::thread::id, MemberPtr> members_;
    std::set<Sleeper> sleepers_;
    int running_ = 0;  // members not asleep
    std::uint64_t wakeUps_ = 0;
    int timelines_ = 0;  // handed out so far
    int membersToJoin_ = 0;
    bool disbanded_ = false;
};

}  // namespace tarnwick::sim
