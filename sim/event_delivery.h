#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::sim {

struct BusEvent {
    enum class Kind { Arrival, Removal } kind;
    std::string path;
    bool velmora = false;  // the event is about the Velmora device (not an unrelated interface)
};

// Arrival and removal events on their way to the subscribers. Events are posted under the bus's
// lock, in the order things happen on the bus, and delivered outside it, in that order, by one
// thread at a time: whichever thread calls Deliver() first after posting. A handler may post
// (through Enumerate and Open); its events join the running delivery.
//
// Thread-safe on its own. Lock order: the bus's lock before this one; no lock of its own is held
// while a handler runs.
class EventDelivery {
public:
    using Handler = std::function<void(const BusEvent&)>;

    void Post(BusEvent event);
    // Drops the events nobody has seen yet (the bus's first appearance has no audience).
    void Discard();
    // Drops the events and every subscriber: the bus is gone.
    void Close();

    int Subscribe(Handler handler);
    // Waits for a delivery running on another thread, so the handler never runs after this
    // returns. From inside a handler it does not wait (that delivery is this thread's own).
    void Unsubscribe(int id);

    // Delivers what is posted, unless another thread is at it already; that thread looks at the
    // queue again before it stops, so nothing posted before this call is left behind.
    void Deliver();

private:
    struct Subscriber {
        int id = 0;
        Handler handler;
        std::atomic<bool> active{true};
    };

    std::mutex mutex_;  // guards events_, subscribers_ and nextId_
    std::vector<BusEvent> events_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
    int nextId_ = 1;

    std::mutex deliveryMutex_;  // held by the delivering thread
    std::atomic<std::thread::id> deliveringThread_{};
};

}  // namespace tarnwick::sim
