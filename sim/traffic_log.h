#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "device/hid_platform.h"
#include "device/trace_mask.h"

namespace tarnwick::sim {

struct TrafficRecord {
    std::chrono::milliseconds time{0};
    bool toDevice = true;  // false: an answer from the device
    Report report{};       // the unlock text is already masked with '*'

    bool operator==(const TrafficRecord&) const = default;
};

// Every report to and from the device, with the clock's time. The unlock text never reaches the
// log: the report written after a boot-loader request is masked on the way in. Not thread-safe:
// the bus's lock guards it.
class TrafficLog {
public:
    void Record(std::chrono::milliseconds time, bool toDevice, const Report& report);
    std::vector<TrafficRecord> Records() const;
    void Clear();
    // A new device has no boot-loader request pending.
    void ForgetUnlockRequest();

    // "    1234 ms > 00 AA 55 21 ...": time, direction as seen from the host, the 65 bytes.
    static std::string Format(const TrafficRecord& record);

private:
    std::deque<TrafficRecord> records_;
    UnlockReportMasker masker_;
};

}  // namespace tarnwick::sim
