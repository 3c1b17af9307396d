#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarnwick {

// The connection's recursive lock, which can also be closed. Every command holds it across all
// its reports (and its answer), so closing it and waiting until nobody holds it leaves the device
// between two commands: a process that ends then never leaves the device waiting for the rest of
// a command, which it would take from whatever the next program sends. Closed, it lets the
// thread that holds it finish (its nested calls included) and lets nobody take it afresh; a
// closing thread does not queue behind a thread that takes it again and again.
class ConnectionLock {
public:
    void lock() {
        std::unique_lock guard(mutex_);
        const std::thread::id self = std::this_thread::get_id();
        if (depth_ > 0 && owner_ == self) {
            ++depth_;
            return;
        }
        free_.wait(guard, [this] { return depth_ == 0 && !closed_; });
        owner_ = self;
        depth_ = 1;
    }

    bool try_lock() {
        std::scoped_lock guard(mutex_);
        const std::thread::id self = std::this_thread::get_id();
        if (depth_ > 0 && owner_ == self) {
            ++depth_;
            return true;
        }
        if (depth_ > 0 || closed_) {
            return false;
        }
        owner_ = self;
        depth_ = 1;
        return true;
    }

    void unlock() {
        std::scoped_lock guard(mutex_);
        if (--depth_ == 0) {
            owner_ = std::thread::id();
            free_.notify_all();
        }
    }

    // Closes the lock: from now on nobody takes it afresh; the thread that holds it, if any,
    // goes on until it lets go. Returns at once, on any thread.
    void Close() {
        std::scoped_lock guard(mutex_);
        closed_ = true;
    }

    // Waits until nobody holds the lock. Once it is closed, the wait ends when the thread that
    // holds it lets go; each exchange with the device has its time bound, so that wait is
    // bounded too. Never call it while holding the lock on this thread.
    void WaitUntilFree() {
        std::unique_lock guard(mutex_);
        free_.wait(guard, [this] { return depth_ == 0; });
    }

    // Lets threads take it again (a closing that did not end the process).
    void Reopen() {
        std::scoped_lock guard(mutex_);
        closed_ = false;
        free_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable free_;
    std::thread::id owner_;
    int depth_ = 0;
    bool closed_ = false;
};

}  // namespace tarnwick
