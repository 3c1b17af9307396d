#include "app/qt/ui_hand_off.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSemaphore>
#include <QThread>

#if defined(__SANITIZE_THREAD__)
#define TARNWICK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARNWICK_THREAD_SANITIZER 1
#endif
#endif

#if defined(TARNWICK_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace tarnwick::app {
namespace {

// Everything this thread wrote before is visible to whoever calls AcquireFrom(address) next.
void ReleaseTo([[maybe_unused]] void* address) {
#if defined(TARNWICK_THREAD_SANITIZER)
    __tsan_release(address);
#endif
}

void AcquireFrom([[maybe_unused]] void* address) {
#if defined(TARNWICK_THREAD_SANITIZER)
    __tsan_acquire(address);
#endif
}

const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Set by the UI thread when a waited-for call has run. It lives on the waiting thread's stack.
struct Done {
    QSemaphore semaphore;
};

class CallEvent final : public QEvent {
public:
    CallEvent(std::function<void()> call, Done* done)
        : QEvent(kCallEvent), call_(std::move(call)), done_(done) {}

    // Also when Qt drops the event undelivered (its receiver gone): the waiter must go on.
    ~CallEvent() override {
        call_ = nullptr;  // the call's copy goes while its waiter still waits
        if (done_ != nullptr) {
            ReleaseTo(done_);
            done_->semaphore.release();
        }
    }

    void Run() { call_(); }

private:
    std::function<void()> call_;
    Done* done_;
};

}  // namespace

UiHandOff::UiHandOff(QObject* parent) : QObject(parent) {}

void UiHandOff::RunAndWait(const std::function<void()>& call) {
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    Done done;
    auto* event = new CallEvent(call, &done);
    // The event and the call's arguments are complete: hand them over.
    ReleaseTo(event);
    QCoreApplication::postEvent(this, event);
    done.semaphore.acquire();
    // What the call did on the UI thread is visible here from now on.
    AcquireFrom(&done);
}

void UiHandOff::Post(std::function<void()> call) {
    auto* event = new CallEvent(std::move(call), nullptr);
    ReleaseTo(event);
    QCoreApplication::postEvent(this, event);
}

bool UiHandOff::event(QEvent* event) {
    // Before anything reads the event: it was written on the thread that posted it.
    AcquireFrom(event);
    if (event->type() != kCallEvent) {
        return QObject::event(event);
    }
    static_cast<CallEvent*>(event)->Run();
    // Qt deletes the event next, which lets a waiting thread go on.
    return true;
}

}  // namespace tarnwick::app
