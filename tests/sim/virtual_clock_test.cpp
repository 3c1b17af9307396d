#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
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

namespace tarnwick::sim {
namespace {

// The members of a group live through their pauses together: time moves on only once each of
// them sleeps, to the earliest end, so each wakes at the time its own pauses add up to.
TEST(VirtualClockGroupTest, MembersPausesOverlap) {
    VirtualClock clock;
    const std::vector<std::vector<int>> pauses = {{100, 100, 100}, {250, 50}, {10, 10, 10, 10}};
    std::vector<std::vector<milliseconds>> woke(pauses.size());
    clock.OpenGroup(static_cast<int>(pauses.size()));
    std::vector<std::thread> members;
    for (std::size_t m = 0; m < pauses.size(); ++m) {
        members.emplace_back([&, m] {
            const ClockGroupMember member(clock, static_cast<int>(m));
            for (const int pause : pauses[m]) {
                clock.SleepFor(milliseconds(pause));
                woke[m].push_back(clock.Now());
            }
        });
    }
    for (auto& member : members) {
        member.join();
    }
    EXPECT_EQ(woke[0],
              (std::vector<milliseconds>{milliseconds(100), milliseconds(200), milliseconds(300)}));
    EXPECT_EQ(woke[1], (std::vector<milliseconds>{milliseconds(250), milliseconds(300)}));
    EXPECT_EQ(woke[2], (std::vector<milliseconds>{milliseconds(10), milliseconds(20),
                                                  milliseconds(30), milliseconds(40)}));
    EXPECT_EQ(clock.Now(), milliseconds(300));
}

// Members whose pauses end at the same moment go on one at a time: each runs only while the
// others sleep. Side by side, some member would see another's work half done.
TEST(VirtualClockGroupTest, MembersDueTogetherGoOnOneAtATime) {
    VirtualClock clock(milliseconds(0));  // in step: every pause ends with the others'
    constexpr int kMembers = 8;
    constexpr int kPauses = 50;
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    clock.OpenGroup(kMembers);
    std::vector<std::thread> members;
    for (int m = 0; m < kMembers; ++m) {
        members.emplace_back([&, m] {
            const ClockGroupMember member(clock, m);
            for (int i = 0; i < kPauses; ++i) {
                clock.SleepFor(milliseconds(1));
                if (running.fetch_add(1) != 0) {
                    ++overlaps;
                }
                for (int spin = 0; spin < 20; ++spin) {  // time for another to come in
                    std::this_thread::yield();
                }
                running.fetch_sub(1);
            }
        });
    }
    for (auto& member : members) {
        member.join();
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(clock.Now(), milliseconds(kPauses));
}

// With no run-ahead the members move in step: a member is woken only when its turn comes, and
// not at all when its thread is the one that moves time on to the end of its own pause. No member
// goes before all have joined, and then the first in the order: that costs the first member a wake
// when its thread joined before the other's, and each other member one for its first turn. Two
// members pausing in step then cost one wake a moment (the member still awake goes first, the other
// is woken when it leaves). A member pausing alone among others asleep for longer is woken once
// after its first pause, when the other has begun its long one, and then goes on to its end; the
// other is woken for its first turn and as its long pause ends.
TEST(VirtualClockGroupTest, InStepAMemberIsWokenOnlyWhenItsOwnPauseEnds) {
    struct Case {
        std::vector<std::vector<int>> pauses;
        std::uint64_t fewestWakeUps;
        std::uint64_t mostWakeUps;
    };
    const std::vector<Case> cases = {
        {{{10, 10, 10, 10, 10}, {10, 10, 10, 10, 10}}, 6, 7},
        {{{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, {1000}}, 3, 4},
        {{{30, 30}}, 0, 0},
    };
    for (const Case& c : cases) {
        VirtualClock clock(milliseconds(0));
        clock.OpenGroup(static_cast<int>(c.pauses.size()));
        std::vector<std::thread> members;
        for (std::size_t m = 0; m < c.pauses.size(); ++m) {
            members.emplace_back([&clock, &pauses = c.pauses[m], m] {
                const ClockGroupMember member(clock, static_cast<int>(m));
                for (const int pause : pauses) {
                    clock.SleepFor(milliseconds(pause));
                }
            });
        }
        for (auto& member : members) {
            member.join();
        }
        const std::uint64_t wakeUps = clock.WakeUps();
        EXPECT_GE(wakeUps, c.fewestWakeUps) << "case of " << c.pauses.size() << " members";
        EXPECT_LE(wakeUps, c.mostWakeUps) << "case of " << c.pauses.size() << " members";
    }
}

// With a run-ahead, a member goes on through its pauses while it is no further ahead of the
// others than that, so members pausing in step take turns of about the run-ahead each instead of
// one pause each; and no member is ever further ahead of another than the run-ahead and one
// pause. Each member's time is its own pauses' sum, the shared time the furthest of them.
TEST(VirtualClockGroupTest, AMemberRunsAheadByTurns) {
    struct Case {
        int runAheadMs;
        int members;
        std::uint64_t mostWakeUps;
    };
    constexpr int kPauses = 100;
    constexpr int kPauseMs = 10;
    const std::vector<Case> cases = {
        // A turn covers runAhead / pause + 1 pauses, so 1000 ms of pauses take about 1000 /
        // (runAhead + pause) turns a member, plus one for the start.
        {100, 2, 2 * (kPauses * kPauseMs / 110 + 2)},
        {100, 8, 8 * (kPauses * kPauseMs / 110 + 2)},
        {25, 3, 3 * (kPauses * kPauseMs / 35 + 2)},
        // Longer than the whole run: each member runs to its end in one turn.
        {5000, 4, 4},
    };
    for (const Case& c : cases) {
        VirtualClock clock{milliseconds(c.runAheadMs)};
        std::vector<std::atomic<int>> timelines(static_cast<std::size_t>(c.members));
        std::atomic<int> joined{0};
        std::atomic<int> furthestApart{0};
        std::vector<milliseconds> ended(static_cast<std::size_t>(c.members));
        clock.OpenGroup(c.members);
        std::vector<std::thread> members;
        for (int m = 0; m < c.members; ++m) {
            members.emplace_back([&, m] {
                const ClockGroupMember member(clock, m);
                timelines[static_cast<std::size_t>(m)] = clock.Timeline();
                ++joined;
                for (int i = 0; i < kPauses; ++i) {
                    clock.SleepFor(milliseconds(kPauseMs));
                    if (joined < c.members) {
                        continue;
                    }
                    for (const std::atomic<int>& other : timelines) {
                        const auto apart = std::abs((clock.Now() - clock.TimeOf(other)).count());
                        furthestApart = std::max(furthestApart.load(), static_cast<int>(apart));
                    }
                }
                ended[static_cast<std::size_t>(m)] = clock.Now();
            });
        }
        for (auto& member : members) {
            member.join();
        }
        SCOPED_TRACE(testing::Message() << c.members << " members, run-ahead " << c.runAheadMs);
        for (const milliseconds end : ended) {
            EXPECT_EQ(end, milliseconds(kPauses * kPauseMs));
        }
        EXPECT_EQ(clock.Now(), milliseconds(kPauses * kPauseMs));
        EXPECT_LE(furthestApart.load(), c.runAheadMs + kPauseMs);
        EXPECT_LE(clock.WakeUps(), c.mostWakeUps);
        EXPECT_EQ(clock.Timeline(), 0);  // the test's thread is on the shared time
    }
}

// A member held elsewhere (here: never sleeping again until told) would keep the others asleep
// for ever; once the group is disbanded, their pauses move time on by themselves.
TEST(VirtualClockGroupTest, DisbandingLetsTheSleepersGo) {
    VirtualClock clock;
    clock.OpenGroup(2);
    std::atomic<bool> release{false};
    std::atomic<bool> slept{false};
    std::thread held([&] {
        const ClockGroupMember member(clock, 0);
        while (!release) {
            std::this_thread::yield();
        }
    });
    std::thread sleeper([&] {
        const ClockGroupMember member(clock, 1);
        clock.SleepFor(milliseconds(500));
        slept = true;
    });
    clock.DisbandGroup();
    sleeper.join();
    EXPECT_TRUE(slept);
    EXPECT_EQ(clock.Now(), milliseconds(500));
    release = true;
    held.join();
}

}  // namespace
}  // namespace tarnwick::sim
