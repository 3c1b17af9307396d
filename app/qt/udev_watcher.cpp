#include "app/qt/udev_watcher.h"

#include <libudev.h>

#include <QSocketNotifier>

#include "app/qt/udev_event_filter.h"

namespace tarnwick::app {

UdevWatcher::UdevWatcher(QObject* parent) : DeviceWatcher(parent) {
    udev_ = udev_new();
    if (udev_ == nullptr) {
        error_ = QStringLiteral("udev_new failed");
        return;
    }
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        error_ = QStringLiteral("the udev monitor of the hidraw subsystem could not be set up");
        return;
    }
    const int fd = udev_monitor_get_fd(monitor_);
    if (fd < 0) {
        error_ = QStringLiteral("the udev monitor has no socket");
        return;
    }
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UdevWatcher::OnReadable);
}

UdevWatcher::~UdevWatcher() {
    delete notifier_;
    if (monitor_ != nullptr) {
        udev_monitor_unref(monitor_);
    }
    if (udev_ != nullptr) {
        udev_unref(udev_);
    }
}

void UdevWatcher::OnReadable() {
    // One notification may stand for several queued events; the socket is non-blocking, so
    // drain it.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const std::optional<HidrawChange> change =
            HidrawChangeFromAction(udev_device_get_action(device));
        udev_device_unref(device);
        if (change == HidrawChange::Arrived) {
            emit DeviceArrived();
        } else if (change == HidrawChange::Removed) {
            emit DeviceRemoved();
        }
    }
}

}  // namespace tarnwick::app
