#pragma once

#include "app/device_watcher.h"

namespace tarnwick::sim {
class VirtualBus;
}

namespace tarnwick::app {

// Arrivals and removals on the virtual bus. The bus delivers them on whichever thread moved
// time (a worker, a timer, the menu); each is handed to the UI thread as a queued call, so the
// dialog always sees them on its own thread and never inside a bus call.
class VirtualBusWatcher final : public DeviceWatcher {
    Q_OBJECT

public:
    explicit VirtualBusWatcher(sim::VirtualBus& bus, QObject* parent = nullptr);
    ~VirtualBusWatcher() override;

    bool IsActive() const override { return true; }

private:
    sim::VirtualBus& bus_;
    int subscription_ = 0;
};

}  // namespace tarnwick::app
