/*
 * Turns bus events into DeviceArrived and DeviceRemoved signals on the UI thread, keeping a
 * running count of the unrelated interfaces there.
 */
#include "app/virtual_bus_watcher.h"

#include "sim/virtual_bus.h"

namespace tarnwick::app {

VirtualBusWatcher::VirtualBusWatcher(sim::VirtualBus& bus, int unrelatedAtStart, QObject* parent)
    : DeviceWatcher(parent), bus_(bus), unrelated_(unrelatedAtStart) {
    subscription_ = bus_.Subscribe([this](const sim::BusEvent& event) {
        const bool arrival = event.kind == sim::BusEvent::Kind::Arrival;
        const bool velmora = event.velmora;
        // Captures plain copies, since the call may run after `event` is gone.
        handOff_.Post([this, arrival, velmora] {
            // Counted before the signal, so a directly connected slot reads the new number.
            if (!velmora) {
                unrelated_ += arrival ? 1 : -1;
            }
            if (arrival) {
                emit DeviceArrived();
            } else {
                emit DeviceRemoved();
            }
        });
    });
}

VirtualBusWatcher::~VirtualBusWatcher() {
    bus_.Unsubscribe(subscription_);
}

}  // namespace tarnwick::app
