/*
 * Runs posted functions one at a time on a single thread. The mutex guards the queue and the stop
 * flag, and the condition variable wakes the thread when either changes.
 */
#include "dialog/device_scanner.h"

#include <system_error>
#include <utility>

namespace tarnwick::dialog {

DeviceScanner::DeviceScanner() {
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to spare: Post looks on the caller's thread.
    }
}

DeviceScanner::~DeviceScanner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        looks_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void DeviceScanner::Post(std::function<void()> look) {
    if (!thread_.joinable()) {
        look();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        looks_.push_back(std::move(look));
    }
    wake_.notify_one();
}

void DeviceScanner::Run() {
    for (;;) {
        std::function<void()> look;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !looks_.empty(); });
            // Checked before the queue is touched: on stopping the queue may be empty, and front()
            // needs an element.
            if (stopping_) {
                return;
            }
            look = std::move(looks_.front());
            looks_.pop_front();
        }
        // The mutex is released by now, so Post does not wait for a slow look.
        look();
    }
}

}  // namespace tarnwick::dialog
