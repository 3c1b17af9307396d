#pragma once

#include <chrono>

namespace tarnwick {

// Time as the procedures see it: the real clock, or the simulator's virtual clock on which a
// pause returns at once and only moves time on.
class Clock {
public:
    virtual ~Clock() = default;

    virtual std::chrono::milliseconds Now() const = 0;
    virtual void SleepFor(std::chrono::milliseconds duration) = 0;
};

class RealClock final : public Clock {
public:
    std::chrono::milliseconds Now() const override;
    void SleepFor(std::chrono::milliseconds duration) override;
};

}  // namespace tarnwick
