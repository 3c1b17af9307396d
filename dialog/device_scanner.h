#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tarnwick::dialog {

// Runs the dialog's looks for the device (HID enumerations, opens) on a thread of its own, one
// at a time, in the order they were handed over. An enumeration opens every HID interface and
// reads its strings: tens of milliseconds on a busy bus, which the UI thread must not spend.
// Each look hands its result back to the UI thread itself.
class DeviceScanner {
public:
    DeviceScanner();
    // Drops the looks not begun and waits for the one under way.
    ~DeviceScanner();

    DeviceScanner(const DeviceScanner&) = delete;
    DeviceScanner& operator=(const DeviceScanner&) = delete;

    // Queues `look`. Where no thread could be started, runs it at once: slow, but the dialog
    // still sees its device.
    void Post(std::function<void()> look);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> looks_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace tarnwick::dialog
