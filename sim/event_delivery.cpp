/*
 * Queues bus events and hands them to subscribers on the thread that calls Deliver, one thread at
 * a time. mutex_ guards the queue and the subscriber list and is released before handlers run, so
 * a handler may post or subscribe; deliveryMutex_ is held for the whole delivery.
 */
#include "sim/event_delivery.h"

#include <algorithm>

namespace tarnwick::sim {

void EventDelivery::Post(BusEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

void EventDelivery::Discard() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

void EventDelivery::Close() {
    std::lock_guard lock(mutex_);
    events_.clear();
    subscribers_.clear();
}

int EventDelivery::Subscribe(Handler handler) {
    std::lock_guard lock(mutex_);
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->id = nextId_++;
    subscriber->handler = std::move(handler);
    subscribers_.push_back(subscriber);
    return subscriber->id;
}

// From another thread this waits for a running delivery, so the handler cannot run once it
// returns; the caller must hold no lock that a handler needs. A handler cannot wait for itself, so
// there the active flag stops further calls.
void EventDelivery::Unsubscribe(int id) {
    std::unique_lock<std::mutex> delivery;
    if (deliveringThread_.load() != std::this_thread::get_id()) {
        delivery = std::unique_lock(deliveryMutex_);
    }
    std::lock_guard lock(mutex_);
    for (auto& subscriber : subscribers_) {
        if (subscriber->id == id) {
            subscriber->active =
                false;  // a delivery from inside a handler holds a copy of the list
        }
    }
    std::erase_if(subscribers_, [id](const auto& subscriber) { return subscriber->id == id; });
}

void EventDelivery::Deliver() {
    const std::thread::id self = std::this_thread::get_id();
    for (;;) {
        if (deliveringThread_.load() == self) {
            return;  // called from a handler: the delivery loop below picks the events up
        }
        std::unique_lock delivery(deliveryMutex_, std::try_to_lock);
        if (!delivery.owns_lock()) {
            return;  // another thread delivers, and looks at the queue again before it stops
        }
        struct Delivering {
            std::atomic<std::thread::id>& thread;
            Delivering(std::atomic<std::thread::id>& t, std::thread::id id) : thread(t) {
                thread = id;
            }
            // Runs before deliveryMutex_ is released, also when a handler throws; later, it could
            // wipe the next delivering thread's id.
            ~Delivering() { thread = std::thread::id(); }
        };
        {
            Delivering delivering(deliveringThread_, self);
            for (;;) {
                std::vector<BusEvent> events;
                std::vector<std::shared_ptr<Subscriber>> subscribers;
                {
                    std::lock_guard lock(mutex_);
                    if (events_.empty()) {
                        break;
                    }
                    // Events posted by handlers form the next batch, and a subscriber added
                    // meanwhile joins from that batch on.
                    events.swap(events_);
                    subscribers = subscribers_;
                }
                for (const BusEvent& event : events) {
                    for (const auto& subscriber : subscribers) {
                        if (subscriber->active) {
                            subscriber->handler(event);
                        }
                    }
                }
            }
        }
        delivery.unlock();
        // Another thread may post after the loop saw an empty queue, fail the try-lock and leave;
        // this second look picks its event up.
        std::lock_guard lock(mutex_);
        if (events_.empty()) {
            return;
        }
    }
}

}  // namespace tarnwick::sim
