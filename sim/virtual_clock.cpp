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
        std::lock_guard lock(mutex_);
        now_ += std::max(duration, std::chrono::milliseconds(0));
        listeners = listeners_;
    }
    // Outside the lock: a listener may read the time or sleep again.
    for (const auto& [id, listener] : *listeners) {
        listener();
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
