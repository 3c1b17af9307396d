#pragma once

#include "app/device_watcher.h"
#include "app/ui_hand_off.h"

namespace tarnwick::sim {
class VirtualBus;
}

namespace tarnwick::app {

// Arrivals and removals on the virtual bus. The bus delivers them on whichever thread moved
// time (a worker, a timer, the menu); each is queued for the UI thread, so the
// dialog always sees them on its own thread and never inside a bus call.
class VirtualBusWatcher final : public DeviceWatcher {
    Q_OBJECT

public:
    // `unrelatedAtStart`: the other HID interfaces the bus's scenario starts with; the bus
    // announces only those that come and go later.
    explicit VirtualBusWatcher(sim::VirtualBus& bus, int unrelatedAtStart = 0,
                               QObject* parent = nullptr);
    ~VirtualBusWatcher() override;

    bool IsActive() const override { return true; }

    // Interfaces other than the Velmora device on the bus, as far as the UI thread has been
    // told.
    int UnrelatedInterfaces() const { return unrelated_; }

private:
    sim::VirtualBus& bus_;
    UiHandOff handOff_;
    int subscription_ = 0;
    int unrelated_ = 0;
};

}  // namespace tarnwick::app
