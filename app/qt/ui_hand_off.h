#pragma once

#include <QObject>
#include <functional>

namespace tarnwick::app {

// Hands calls from any thread to the thread this object lives on (the UI thread), in the order
// they were handed over. Construct it on that thread; it must outlive every call handed to it.
//
// The hand-off is a posted event and, for RunAndWait, a semaphore: both live inside Qt, where a
// race detector cannot see them. Under ThreadSanitizer each hand-off also tells it the order
// it guarantees, so the calls' arguments, written before the hand-off and read on the UI
// thread, are not taken for a race.
class UiHandOff final : public QObject {
public:
    explicit UiHandOff(QObject* parent = nullptr);

    // Runs `call` on the UI thread and returns once it has run. On the UI thread itself it runs
    // at once (waiting there for the UI thread would wait for ever).
    void RunAndWait(const std::function<void()>& call);

    // Queues `call` for the UI thread and returns at once.
    void Post(std::function<void()> call);

protected:
    bool event(QEvent* event) override;
};

}  // namespace tarnwick::app
