#pragma once

// Owners of the window system's handles the program keeps: each gives its handle back once, when
// it goes. Kernel object handles (the single-instance mutexes) have their owner in device/
// (UniqueHandle), shared with the file and HID code.

#include <windows.h>

#include <dbt.h>

#include <utility>

#include "device/unique_handle_win32.h"

namespace tarnwick::win32 {

// A registration for device notifications, withdrawn when it goes.
class DeviceNotification {
public:
    DeviceNotification() = default;
    explicit DeviceNotification(HDEVNOTIFY handle) : handle_(handle) {}
    ~DeviceNotification() { Reset(); }
    DeviceNotification(DeviceNotification&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)) {}
    DeviceNotification& operator=(DeviceNotification&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    DeviceNotification(const DeviceNotification&) = delete;
    DeviceNotification& operator=(const DeviceNotification&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }
    void Reset() {
        if (handle_ != nullptr) {
            UnregisterDeviceNotification(handle_);
            handle_ = nullptr;
        }
    }

private:
    HDEVNOTIFY handle_ = nullptr;
};

}  // namespace tarnwick::win32
