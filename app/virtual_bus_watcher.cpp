#include "app/virtual_bus_watcher.h"

#include <QMetaObject>

#include "sim/virtual_bus.h"

namespace tarnwick::app {

VirtualBusWatcher::VirtualBusWatcher(sim::VirtualBus& bus, QObject* parent)
    : DeviceWatcher(parent), bus_(bus) {
    subscription_ = bus_.Subscribe([this](const sim::BusEvent& event) {
        const bool arrival = event.kind == sim::BusEvent::Kind::Arrival;
        QMetaObject::invokeMethod(
            this,
            [this, arrival] {
                if (arrival) {
                    emit DeviceArrived();
                } else {
                    emit DeviceRemoved();
                }
            },
            Qt::QueuedConnection);
    });
}

VirtualBusWatcher::~VirtualBusWatcher() { bus_.Unsubscribe(subscription_); }

}  // namespace tarnwick::app
