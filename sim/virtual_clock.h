#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "device/clock.h"

namespace tarnwick::sim {

// Virtual time: a pause returns at once and moves time on. Listeners run after every move (the
// virtual bus uses this to fire the device's timed events). Thread-safe.
class VirtualClock final : public Clock {
public:
    std::chrono::milliseconds Now() const override;
    void SleepFor(std::chrono::milliseconds duration) override;
    // Moves time on without a sleeper (tests).
    void Advance(std::chrono::milliseconds duration) { SleepFor(duration); }

    void AddListener(std::function<void()> listener);

private:
    mutable std::mutex mutex_;
    std::chrono::milliseconds now_{0};
    std::vector<std::function<void()>> listeners_;
};

}  // namespace tarnwick::sim
