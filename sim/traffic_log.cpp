/*
 * Keeps a bounded, time-stamped record of the reports exchanged with the device and renders single
 * records as text. Reports written to the device pass through a masker before they are stored, so
 * what is read back or formatted later is already masked. The masker carries state from one report
 * to the next, so reports have to be recorded in the order they were sent.
 */
#include "sim/traffic_log.h"

#include <cstdio>

namespace tarnwick::sim {

namespace {

// A long session must not eat the memory: the oldest records go first.
constexpr std::size_t kMaxTrafficRecords = 100000;

}  // namespace

void TrafficLog::Record(std::chrono::milliseconds time, bool toDevice, const Report& report) {
    if (records_.size() >= kMaxTrafficRecords) {
        records_.pop_front();
    }
    records_.push_back({time, toDevice, toDevice ? masker_.MaskWritten(report) : report});
}

std::vector<TrafficRecord> TrafficLog::Records() const {
    return {records_.begin(), records_.end()};
}

// Leaves the masker as it is: a boot-loader request recorded before the clear still gets the
// report after it masked.
void TrafficLog::Clear() {
    records_.clear();
}

void TrafficLog::ForgetUnlockRequest() {
    masker_ = UnlockReportMasker();
}

std::string TrafficLog::Format(const TrafficRecord& record) {
    char time[32];
    std::snprintf(time, sizeof time, "%8lld ms %c", static_cast<long long>(record.time.count()),
                  record.toDevice ? '>' : '<');
    std::string line = time;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::uint8_t byte : record.report) {
        line.push_back(' ');
        // High nibble first: 0xA5 gives "A" (0xA5 >> 4 = 10), then "5".
        line.push_back(kDigits[byte >> 4]);
        line.push_back(kDigits[byte & 0x0F]);
    }
    return line;
}

}  // namespace tarnwick::sim
