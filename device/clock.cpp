/*
 * Time comes from the monotonic steady clock, so Now() matters only as a difference; SleepFor()
 * really blocks.
 */
#include "device/clock.h"

#include <thread>

namespace tarnwick {

std::chrono::milliseconds RealClock::Now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void RealClock::SleepFor(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace tarnwick
