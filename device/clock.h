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

    // A group of threads that live through the same time, such as the workers of a station that
    // update several devices side by side. On the real clock they simply run side by side, and
    // these do nothing. On virtual time, where a pause takes no time, each member's pauses must
    // still overlap the others' as they would on a real clock: each member lives on a time of its
    // own, the sum of its own pauses, and the members take turns so that none gets far ahead of
    // the others; eight devices take the time of the slowest, not the sum.
    //
    // OpenGroup(n) before the n threads start; each calls JoinGroup(order) first and LeaveGroup()
    // last (see ClockGroupMember). `order` (the device's place in the station, say) settles who
    // goes first of members at the same time, so that the order does not depend on which thread
    // the system happened to start first. Time waits for members still to join. DisbandGroup()
    // lets each member's pauses move time on by themselves again, from any thread: a run stopped
    // while one member is held elsewhere must not keep the others from finishing their command in
    // flight.
    virtual void OpenGroup(int /*members*/) {}
    virtual void JoinGroup(int /*order*/) {}
    virtual void LeaveGroup() {}
    virtual void DisbandGroup() {}
};

// Membership of the calling thread in its clock's group, for as long as the object lives.
class ClockGroupMember {
public:
    ClockGroupMember(Clock& clock, int order) : clock_(clock) { clock_.JoinGroup(order); }
    ~ClockGroupMember() { clock_.LeaveGroup(); }
    ClockGroupMember(const ClockGroupMember&) = delete;
    ClockGroupMember& operator=(const ClockGroupMember&) = delete;

private:
    Clock& clock_;
};

class RealClock final : public Clock {
public:
    std::chrono::milliseconds Now() const override;
    void SleepFor(std::chrono::milliseconds duration) override;
};

}  // namespace tarnwick
