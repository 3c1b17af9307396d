#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/clock.h"

namespace tarnwick::sim {

// Virtual time: a pause returns at once and moves time on. Listeners run after every move (the
// virtual bus uses this to fire the device's timed events). Thread-safe: several threads may
// sleep at once, each adding its own pause to the one shared, monotonic "now". The threads of a
// group (see Clock::OpenGroup) live through their pauses together instead: a member's pause ends
// when time reaches its end, and time moves on, to the earliest end, only once every member
// sleeps.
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

    // Returns an id for RemoveListener.
    int AddListener(std::function<void()> listener);
    // After it returns, no new sleep starts the listener; a sleeper that took its list just before
    // may still run it once, so a listener holds only weak references to what it touches.
    void RemoveListener(int id);

private:
    using Listener = std::pair<int, std::function<void()>>;
    struct Member {
        bool asleep = false;
        std::chrono::milliseconds wake{0};
        std::condition_variable woken;
    };

    // Wakes the members whose pause has ended by now.
    void WakeDueLocked();
    // When every member sleeps, moves time on to the earliest end of a pause and wakes its
    // sleepers.
    void MoveOnIfAllAsleepLocked();

    mutable std::mutex mutex_;
    std::chrono::milliseconds now_{0};
    // Replaced, never changed in place, so a sleeper can run a snapshot without the lock.
    std::shared_ptr<const std::vector<Listener>> listeners_ =
        std::make_shared<const std::vector<Listener>>();
    int nextListenerId_ = 1;
    std::map<std::thread::id, Member> members_;
    int membersToJoin_ = 0;
    bool disbanded_ = false;
};

}  // namespace tarnwick::sim
