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
// virtual bus uses this to fire the device's timed events). Thread-safe: several threads may
// sleep at once, each adding its own pause to the one shared, monotonic "now". The threads of a
// group (see Clock::OpenGroup) live through their pauses together instead: a member's pause ends
// when time reaches its end, and time moves on, to the earliest end, only once every member
// sleeps.
//
// The members whose pauses end at the same time go on one after another, not all at once: a
// member's pause ends only while no other member runs, so each waits for the one before it to
// sleep again (or leave). The earlier end goes first; of two that end together, the member whose
// thread is still awake (it has just gone to sleep), else the member that joined first. A member
// is woken at most once per pause, only when its pause ends, and only by the thread that lets it
// go, so a step costs each member no more than one switch of threads however many there are, and
// no member's wake makes the others contend for the clock. So a member must not wait, outside
// the clock, for another member's work at the same moment: that member would only go on once the
// first one sleeps. Once the group is disbanded the members run side by side again.
class VirtualClock final : public Clock {
public:
    std::chrono::milliseconds Now() const override;
    // Listeners run on the sleeping thread, outside the clock's lock.
    void SleepFor(std::chrono::milliseconds duration) override;
    // Moves time on without a sleeper (tests).
    void Advance(std::chrono::milliseconds duration) { SleepFor(duration); }

    void OpenGroup(int members) override;
    void JoinGroup() override;
    void LeaveGroup() override;
    void DisbandGroup() override;

    // How many times a member's thread was woken from its pause. Each is a switch of threads,
    // the cost of a group's step; a member whose pause ends while its thread is still awake
    // goes on without one.
    std::uint64_t WakeUps() const;

    // Returns an id for RemoveListener.
    int AddListener(std::function<void()> listener);
    // After it returns, no new sleep starts the listener; a sleeper that took its list just before
    // may still run it once, so a listener holds only weak references to what it touches.
    void RemoveListener(int id);

private:
    using Listener = std::pair<int, std::function<void()>>;
    struct Member {
        std::uint64_t joined = 0;  // the order of joining, which settles a tie between two ends
        bool asleep = false;
        std::chrono::milliseconds wake{0};
        std::condition_variable woken;
    };
    // Shared so that a member can be woken after the lock is let go, even if it then leaves.
    using MemberPtr = std::shared_ptr<Member>;
    // The sleeping members, the next one to go first.
    using Sleeper = std::tuple<std::chrono::milliseconds, std::uint64_t, MemberPtr>;

    // Lets the next sleeping member go if no member runs: one whose pause has ended by now, or,
    // once every member sleeps and none is still to join, the earliest, with time moved on to
    // its end. `sleeping` is the member whose thread is going to sleep, if any. Returns the
    // member let go, to be woken (unless it is `sleeping`) once the lock is let go.
    MemberPtr LetNextGoLocked(const MemberPtr& sleeping = nullptr);
    // Wakes `member` (if any) with the lock let go for the while.
    void Wake(const MemberPtr& member, std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::chrono::milliseconds now_{0};
    // Replaced, never changed in place, so a sleeper can run a snapshot without the lock.
    std::shared_ptr<const std::vector<Listener>> listeners_ =
        std::make_shared<const std::vector<Listener>>();
    int nextListenerId_ = 1;
    std::map<std::thread::id, MemberPtr> members_;
    std::set<Sleeper> sleepers_;
    int running_ = 0;  // members not asleep
    std::uint64_t wakeUps_ = 0;
    std::uint64_t joined_ = 0;
    int membersToJoin_ = 0;
    bool disbanded_ = false;
};

}  // namespace tarnwick::sim
