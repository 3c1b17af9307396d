#pragma once

#include <QString>

#include "app/qt/device_watcher.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace tarnwick::app {

// Arrivals and removals of hidraw nodes, from a libudev monitor whose socket is watched by the
// UI thread's event loop.
class UdevWatcher final : public DeviceWatcher {
    Q_OBJECT

public:
    explicit UdevWatcher(QObject* parent = nullptr);
    ~UdevWatcher() override;

    bool IsActive() const override { return notifier_ != nullptr; }
    QString Error() const override { return error_; }

private:
    void OnReadable();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    QString error_;
};

}  // namespace tarnwick::app
