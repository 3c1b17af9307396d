// Ctrl-C, Ctrl-Break and the console being closed, through the console's control handler. The
// system calls the handler on a thread of its own; it only records the event for the thread
// that waits in Wait(), so no device read of another thread is ever cut short.

#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "cli/interrupts.h"

namespace tarnwick::cli {

namespace {

class Win32Interrupts;

// The handler's only way out: the one live source, under its own lock so that a handler thread
// that started just before the source went never reaches a destroyed object.
std::mutex gSourceMutex;
Win32Interrupts* gSource = nullptr;

class Win32Interrupts final : public InterruptSource {
public:
    void Notify(bool interrupt) {
        std::scoped_lock lock(mutex_);
        if (interrupt) {
            ++interrupts_;
        } else {
            woken_ = true;
        }
        changed_.notify_all();
    }

    Event Wait() override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return interrupts_ > 0 || woken_; });
        if (interrupts_ > 0) {
            --interrupts_;
            return Event::Interrupt;
        }
        woken_ = false;
        return Event::Woken;
    }

    void Wake() override { Notify(false); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int interrupts_ = 0;
    bool woken_ = false;
};

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
        std::scoped_lock lock(gSourceMutex);
        if (gSource == nullptr) {
            return FALSE;  // nobody catches interrupts any more: the usual effect
        }
        gSource->Notify(true);
        // Ctrl-C and Ctrl-Break are handled. A closed console ends the process once this
        // returns (or a few seconds later at most); the run is told, and cannot be held off.
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Installs the handler for as long as it lives.
class HandlerRegistration final : public InterruptSource {
public:
    explicit HandlerRegistration(std::unique_ptr<Win32Interrupts> source)
        : source_(std::move(source)) {}
    ~HandlerRegistration() override {
        ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
        std::scoped_lock lock(gSourceMutex);
        gSource = nullptr;
    }
    HandlerRegistration(const HandlerRegistration&) = delete;
    HandlerRegistration& operator=(const HandlerRegistration&) = delete;

    Event Wait() override { return source_->Wait(); }
    void Wake() override { source_->Wake(); }

private:
    std::unique_ptr<Win32Interrupts> source_;
};

}  // namespace

std::unique_ptr<InterruptSource> CatchInterrupts() {
    auto source = std::make_unique<Win32Interrupts>();
    {
        std::scoped_lock lock(gSourceMutex);
        if (gSource != nullptr) {
            return nullptr;  // one at a time
        }
        gSource = source.get();
    }
    if (!::SetConsoleCtrlHandler(&OnConsoleControl, TRUE)) {
        std::scoped_lock lock(gSourceMutex);
        gSource = nullptr;
        return nullptr;
    }
    return std::make_unique<HandlerRegistration>(std::move(source));
}

}  // namespace tarnwick::cli
