#include "sim/virtual_clock.h"

#include <algorithm>

namespace tarnwick::sim {

std::chrono::milliseconds VirtualClock::Now() const {
    std::lock_guard lock(mutex_);
    const MemberPtr self = SelfLocked();
    return self ? self->now : now_;
}

VirtualClock::MemberPtr VirtualClock::SelfLocked() const {
    if (disbanded_) {
        return nullptr;
    }
    const auto self = members_.find(std::this_thread::get_id());
    return self == members_.end() ? nullptr : self->second;
}

void VirtualClock::SleepFor(std::chrono::milliseconds duration) {
    std::shared_ptr<const std::vector<Listener>> listeners;
    {
        std::unique_lock lock(mutex_);
        const MemberPtr member = SelfLocked();
        if (!member || duration <= std::chrono::milliseconds(0)) {
            now_ += std::max(duration, std::chrono::milliseconds(0));
            Wake(LetNextGoLocked(), lock);
        } else if (GoesOnLocked(member->now + duration)) {
            member->now += duration;
            now_ = std::max(now_, member->now);
        } else {
            member->now += duration;
            --running_;
            AwaitTurnLocked(member, lock, true);
        }
        listeners = listeners_;
    }
    // Outside the lock: a listener may read the time or sleep again.
    for (const auto& [id, listener] : *listeners) {
        listener();
    }
}

void VirtualClock::AwaitTurnLocked(const MemberPtr& member, std::unique_lock<std::mutex>& lock,
                                   bool awake) {
    member->asleep = true;
    sleepers_.insert(SleeperOf(member));
    if (const MemberPtr next = LetNextGoLocked(awake ? member : nullptr); next != member) {
        Wake(next, lock);
        member->woken.wait(lock, [&] { return !member->asleep || disbanded_; });
    }
    if (member->asleep) {  // disbanded meanwhile: the pause moves time on by itself
        sleepers_.erase(SleeperOf(member));
        member->asleep = false;
        ++running_;
        now_ = std::max(now_, member->now);
    }
}

bool VirtualClock::GoesOnLocked(std::chrono::milliseconds until) const {
    // While another member is awake, or one is still to join, who goes next is for the clock's
    // order of turns to say, not for the threads' race, so that every run is the same.
    if (running_ != 1 || membersToJoin_ > 0) {
        return false;
    }
    return sleepers_.empty() || until <= std::get<0>(*sleepers_.begin()) + runAhead_;
}

VirtualClock::MemberPtr VirtualClock::LetNextGoLocked(const MemberPtr& sleeping) {
    if (disbanded_ || running_ > 0 || membersToJoin_ > 0 || sleepers_.empty()) {
        return nullptr;
    }
    // No member runs, so every member sleeps: the one furthest behind goes. Of the members at the
    // same time, the one that has just gone to sleep goes first: its thread is still awake, so it
    // goes on without a wake.
    auto next = sleepers_.begin();
    if (sleeping && sleeping->now == std::get<0>(*next)) {
        next = sleepers_.find(SleeperOf(sleeping));
    }
    const MemberPtr member = std::get<3>(*next);
    sleepers_.erase(next);
    member->asleep = false;
    ++running_;
    now_ = std::max(now_, member->now);
    return member;
}

std::uint64_t VirtualClock::WakeUps() const {
    std::lock_guard lock(mutex_);
    return wakeUps_;
}

int VirtualClock::Timeline() const {
    std::lock_guard lock(mutex_);
    const MemberPtr self = SelfLocked();
    return self ? self->timeline : 0;
}

std::chrono::milliseconds VirtualClock::TimeOf(int timeline) const {
    std::lock_guard lock(mutex_);
    if (timeline > 0 && !disbanded_) {
        for (const auto& [id, member] : members_) {
            if (member->timeline == timeline) {
                return member->now;
            }
        }
    }
    return now_;
}

void VirtualClock::Wake(const MemberPtr& member, std::unique_lock<std::mutex>& lock) {
    if (member) {
        ++wakeUps_;
        // Let go of the lock first, so the member woken does not wake only to wait for it.
        lock.unlock();
        member->woken.notify_one();
        lock.lock();
    }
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

void VirtualClock::JoinGroup(int order) {
    std::unique_lock lock(mutex_);
    const auto [self, joined] =
        members_.try_emplace(std::this_thread::get_id(), std::make_shared<Member>());
    if (!joined) {
        return;
    }
    const MemberPtr member = self->second;
    member->order = order;
    member->timeline = ++timelines_;
    member->now = now_;
    membersToJoin_ = std::max(membersToJoin_ - 1, 0);
    if (disbanded_) {
        ++running_;  // side by side with the others, on the shared time
        return;
    }
    // The first turn, like the end of a pause: nobody goes before every member is here, so the
    // first to go is the first in the members' order, not the thread the system started first.
    AwaitTurnLocked(member, lock, false);
}

void VirtualClock::LeaveGroup() {
    std::unique_lock lock(mutex_);
    if (const auto self = members_.find(std::this_thread::get_id()); self != members_.end()) {
        now_ = std::max(now_, self->second->now);
        members_.erase(self);
        --running_;
    }
    Wake(LetNextGoLocked(), lock);
}

void VirtualClock::DisbandGroup() {
    std::lock_guard lock(mutex_);
    disbanded_ = true;
    membersToJoin_ = 0;
    // From now on the members share one time: the furthest any of them has reached, so that
    // nobody's time goes back.
    for (const auto& [id, member] : members_) {
        if (!member->asleep) {
            now_ = std::max(now_, member->now);
        }
    }
    for (const auto& [id, member] : members_) {
        member->woken.notify_one();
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
