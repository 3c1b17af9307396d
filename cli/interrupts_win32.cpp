// Ctrl-C, Ctrl-Break, the console being closed and the session ending, through the console's
// control handler. The system calls the handler on a thread of its own; it only records the event
// for the thread that waits in Wait(), so no device read of another thread is ever cut short.
//
// For a closed console, a logoff or a shutdown the system ends the process as soon as the handler
// returns (or when its time-out runs out, a few seconds for a closed console): the handler does
// not return. The run stops itself (its log written), or, with the device at risk, goes on for as
// long as the system lets it.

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
    void Notify(Event event) {
        std::scoped_lock lock(mutex_);
        switch (event) {
        case Event::Interrupt:
            ++interrupts_;
            break;
        case Event::Closing:
            closing_ = true;
            break;
        case Event::Woken:
            woken_ = true;
            break;
        }
        changed_.notify_all();
    }

    Event Wait() override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closing_ || interrupts_ > 0 || woken_; });
        if (closing_) {
            closing_ = false;
            return Event::Closing;
        }
        if (interrupts_ > 0) {
            --interrupts_;
            return Event::Interrupt;
        }
        woken_ = false;
        return Event::Woken;
    }

    void Wake() override { Notify(Event::Woken); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int interrupts_ = 0;
    bool closing_ = false;
    bool woken_ = false;
};

// Hands the event to the live source; false when there is none any more.
bool Deliver(InterruptSource::Event event) {
    std::scoped_lock lock(gSourceMutex);
    if (gSource == nullptr) {
        return false;
    }
    gSource->Notify(event);
    return true;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // Nobody catching interrupts any more: the usual effect.
        return Deliver(InterruptSource::Event::Interrupt) ? TRUE : FALSE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (!Deliver(InterruptSource::Event::Closing)) {
            return FALSE;
        }
        // Returning would end the process at once, its log perhaps half written: the run ends
        // it (or the system does, when its time is up).
        for (;;) {
            ::Sleep(INFINITE);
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
