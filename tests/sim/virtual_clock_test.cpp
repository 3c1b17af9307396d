#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/virtual_clock.h"

namespace tarnwick::sim {
namespace {

using std::chrono::milliseconds;

TEST(VirtualClockTest, SleepMovesTimeOnAndRunsListenersAfterwards) {
    VirtualClock clock;
    std::vector<milliseconds> seen;
    // A listener that reads the clock would deadlock if it ran under the clock's lock.
    clock.AddListener([&] { seen.push_back(clock.Now()); });
    clock.SleepFor(milliseconds(250));
    clock.Advance(milliseconds(0));
    clock.SleepFor(milliseconds(-5));  // a negative pause never turns time back
    EXPECT_EQ(clock.Now(), milliseconds(250));
    EXPECT_EQ(seen,
              (std::vector<milliseconds>{milliseconds(250), milliseconds(250), milliseconds(250)}));
}

TEST(VirtualClockTest, ConcurrentSleepersEachAddTheirPause) {
    VirtualClock clock;
    std::atomic<int> calls{0};
    clock.AddListener([&] { ++calls; });
    std::vector<std::thread> sleepers;
    for (int t = 0; t < 4; ++t) {
        sleepers.emplace_back([&clock] {
            for (int i = 0; i < 100; ++i) {
                clock.SleepFor(milliseconds(3));
            }
        });
    }
    for (auto& sleeper : sleepers) {
        sleeper.join();
    }
    EXPECT_EQ(clock.Now(), milliseconds(4 * 100 * 3));
    EXPECT_EQ(calls.load(), 400);
}

TEST(VirtualClockTest, RemovedListenerIsNotCalledAgain) {
    VirtualClock clock;
    int first = 0;
    int second = 0;
    const int id = clock.AddListener([&] { ++first; });
    clock.AddListener([&] { ++second; });
    clock.Advance(milliseconds(1));
    clock.RemoveListener(id);
    clock.Advance(milliseconds(1));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST(VirtualClockTest, ListenerMaySleepAgain) {
    VirtualClock clock;
    bool nested = false;
    clock.AddListener([&] {
        if (!nested) {
            nested = true;
            clock.SleepFor(milliseconds(10));
        }
    });
    clock.SleepFor(milliseconds(5));
    EXPECT_EQ(clock.Now(), milliseconds(15));
}

}  // namespace
}  // namespace tarnwick::sim
