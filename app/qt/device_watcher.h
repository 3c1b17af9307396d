#pragma once

#include <QObject>
#include <QString>

namespace tarnwick::app {

// Tells the dialog, on its thread, that some HID interface came or went. Which one does not
// matter: the dialog looks for its device itself.
class DeviceWatcher : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~DeviceWatcher() override = default;

    // False when the platform's notifications could not be set up; Error() says why.
    virtual bool IsActive() const = 0;
    virtual QString Error() const { return {}; }

signals:
    void DeviceArrived();
    void DeviceRemoved();
};

}  // namespace tarnwick::app
