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
        if (self == members_.end() || disbanded_ || duration <= std::chrono::milliseconds(0)) {
            now_ += std::max(duration, std::chrono::milliseconds(0));
            Wake(LetNextGoLocked(), lock);
        } else {
            const MemberPtr member = self->second;
            member->wake = now_ + duration;
            member->asleep = true;
            --running_;
            sleepers_.emplace(member->wake, member->joined, member);
            if (const MemberPtr next = LetNextGoLocked(member); next != member) {
                Wake(next, lock);
                member->woken.wait(lock, [&] { return !member->asleep || disbanded_; });
            }
            if (member->asleep) {  // disbanded meanwhile: the pause moves time on by itself
                sleepers_.erase({member->wake, member->joined, member});
                member->asleep = false;
                ++running_;
                now_ = std::max(now_, member->wake);
            }
        }
        listeners = listeners_;
    }
    // Outside the lock: a listener may read the time or sleep again.
    for (const auto& [id, listener] : *listeners) {
        listener();
    }
}

VirtualClock::MemberPtr VirtualClock::LetNextGoLocked(const MemberPtr& sleeping) {
    if (disbanded_ || running_ > 0 || sleepers_.empty()) {
        return nullptr;
    }
    // No member runs, so every member sleeps: the first sleeper goes, at once if its pause has
    // ended, else once nobody is still to join, with time moved on to its end.
    auto next = sleepers_.begin();
    if (std::get<0>(*next) > now_) {
        if (membersToJoin_ > 0) {
            return nullptr;
        }
        now_ = std::get<0>(*next);
        // Of the pauses that end now, the one of the member that has just gone to sleep ends
        // first: its thread is still awake, so it goes on without a wake.
        if (sleeping && sleeping->wake == now_) {
            next = sleepers_.find({sleeping->wake, sleeping->joined, sleeping});
        }
    }
    const MemberPtr member = std::get<2>(*next);
    sleepers_.erase(next);
    member->asleep = false;
    ++running_;
    return member;
}

std::uint64_t VirtualClock::WakeUps() const {
    std::lock_guard lock(mutex_);
    return wakeUps_;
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
    if (members_.empty() && membersToJoin_ == 0) {
        disbanded_ = false;
    }
    membersToJoin_ += std::max(members, 0);
}

void VirtualClock::JoinGroup() {
    std::lock_guard lock(mutex_);
    const auto [member, joined] =
        members_.try_emplace(std::this_thread::get_id(), std::make_shared<Member>());
    if (joined) {
        member->second->joined = joined_++;
        ++running_;
    }
    membersToJoin_ = std::max(membersToJoin_ - 1, 0);
}

void VirtualClock::LeaveGroup() {
    std::unique_lock lock(mutex_);
    if (members_.erase(std::this_thread::get_id()) > 0) {
        --running_;
    }
    Wake(LetNextGoLocked(), lock);
}

void VirtualClock::DisbandGroup() {
    std::lock_guard lock(mutex_);
    disbanded_ = true;
    membersToJoin_ = 0;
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
