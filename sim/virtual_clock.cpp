/*
 * Keeps one shared time that moves when threads sleep. A thread outside a group adds its pause to
 * the time directly and returns; a group member notes when its pause ends and blocks until the
 * time gets there. The member that falls asleep last, or one that leaves, moves the time for the
 * others. One mutex guards all state, and each sleep ends by running a snapshot of the listeners
 * outside it. A group is opened with its size before its threads join, so early joiners cannot
 * move time alone.
 */
#include "sim/virtual_clock.h"

#include <algorithm>

namespace tarnwick::sim {

std::chrono::milliseconds VirtualClock::Now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::SleepFor(std::chrono::milliseconds duration) {
    std::shared_ptr<const std::vector<Listener>> listeners;
    {
        std::unique_lock lock(mutex_);
        const auto self = members_.find(std::this_thread::get_id());
        // A zero or negative pause never blocks a member and leaves the time unchanged, but the
        // listeners still run.
        if (self == members_.end() || disbanded_ || duration <= std::chrono::milliseconds(0)) {
            now_ += std::max(duration, std::chrono::milliseconds(0));
            WakeDueLocked();
        } else {
            Member& member = self->second;
            // At 100, pauses of 50 and 20 end at 150 and 120: time moves to 120 and wakes the
            // second member, while the first stays asleep.
            member.wake = now_ + duration;
            member.asleep = true;
            MoveOnIfAllAsleepLocked();
            // The call above may already have woken this very member; the predicate then holds and
            // the wait returns at once.
            member.woken.wait(lock, [&] { return !member.asleep || disbanded_; });
            if (member.asleep) {  // disbanded meanwhile: the pause moves time on by itself
                // Another thread may have moved time past this end already, and time must not go
                // back.
                now_ = std::max(now_, member.wake);
                member.asleep = false;
                WakeDueLocked();
            }
        }
        listeners = listeners_;
    }
    // Outside the lock: a listener may read the time or sleep again.
    for (const auto& [id, listener] : *listeners) {
        listener();
    }
}

void VirtualClock::WakeDueLocked() {
    for (auto& [id, member] : members_) {
        if (member.asleep && member.wake <= now_) {
            member.asleep = false;
            member.woken.notify_one();
        }
    }
}

void VirtualClock::MoveOnIfAllAsleepLocked() {
    if (disbanded_ || membersToJoin_ > 0 || members_.empty()) {
        return;
    }
    std::chrono::milliseconds earliest = std::chrono::milliseconds::max();
    for (const auto& [id, member] : members_) {
        if (!member.asleep) {
            return;
        }
        earliest = std::min(earliest, member.wake);
    }
    now_ = std::max(now_, earliest);
    WakeDueLocked();
}

void VirtualClock::OpenGroup(int members) {
    std::lock_guard lock(mutex_);
    // The flag stays set while members of a disbanded group remain, so their later pauses do not
    // block.
    if (members_.empty() && membersToJoin_ == 0) {
        disbanded_ = false;
    }
    membersToJoin_ += std::max(members, 0);
}

void VirtualClock::JoinGroup() {
    std::lock_guard lock(mutex_);
    members_.try_emplace(std::this_thread::get_id());
    membersToJoin_ = std::max(membersToJoin_ - 1, 0);
}

void VirtualClock::LeaveGroup() {
    std::lock_guard lock(mutex_);
    members_.erase(std::this_thread::get_id());
    // The leaver may have been the last one awake, and the sleepers would otherwise wait on with
    // nobody to move time.
    MoveOnIfAllAsleepLocked();
}

void VirtualClock::DisbandGroup() {
    std::lock_guard lock(mutex_);
    disbanded_ = true;
    membersToJoin_ = 0;
    // The members stay marked asleep, which tells each one in SleepFor to move time on by itself.
    for (auto& [id, member] : members_) {
        member.woken.notify_one();
    }
}

int VirtualClock::AddListener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<std::vector<Listener>>(*listeners_);
    const int id = nextListenerId_++;
    next->emplace_back(id, std::move(listener));
    listeners_ = std::move(next);
    return id;
}

void VirtualClock::RemoveListener(int id) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<std::vector<Listener>>(*listeners_);
    std::erase_if(*next, [id](const Listener& listener) { return listener.first == id; });
    listeners_ = std::move(next);
}

}  // namespace tarnwick::sim
