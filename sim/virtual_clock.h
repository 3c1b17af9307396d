#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "device/clock.h"

namespace tarnwick::sim {

// Virtual time: a pause returns at once and moves time on. Listeners run after every move (the
// virtual bus uses this to fire the device's timed events). Thread-safe: several threads may
// sleep at once, each adding its own pause to the one shared, monotonic "now".
class VirtualClock final : public Clock {
public:
    std::chrono::milliseconds Now() const override;
    // Listeners run on the sleeping thread, outside the clock's lock.
    void SleepFor(std::chrono::milliseconds duration) override;
    // Moves time on without a sleeper (tests).
    void Advance(std::chrono::milliseconds duration) { SleepFor(duration); }

    // Returns an id for RemoveListener.
    int AddListener(std::function<void()> listener);
    // After it returns, no new sleep starts the listener; a sleeper that took its list just before
    // may still run it once, so a listener holds only weak references to what it touches.
    void RemoveListener(int id);

private:
    using Listener = std::pair<int, std::function<void()>>;

    mutable std::mutex mutex_;
    std::chrono::milliseconds now_{0};
    // Replaced, never changed in place, so a sleeper can run a snapshot without the lock.
    std::shared_ptr<const std::vector<Listener>> listeners_ =
        std::make_shared<const std::vector<Listener>>();
    int nextListenerId_ = 1;
};

}  // namespace tarnwick::sim
