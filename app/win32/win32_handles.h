#pragma once

// Owners of the few Windows handles the program keeps: each closes its handle once, when it goes.

#include <windows.h>

#include <dbt.h>

#include <utility>

namespace tarnwick::win32 {

// A kernel object handle (a mutex) closed with CloseHandle.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void Reset() {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
            handle_ = nullptr;
        }
    }

private:
    HANDLE handle_ = nullptr;
};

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
