/*
 * Stateless conversions between the caller's reports, timeouts and strings and the forms a HID
 * call takes or returns. Both input builders start from a zeroed report and clamp the copy, so
 * short or oversized input stays within bounds.
 */
#include "device/hid_wire_format.h"

#include <algorithm>
#include <climits>

namespace tarnwick {

Report OutputReportBytes(const Report& report) {
    Report out = report;
    out[0] = kReportId;
    return out;
}

Report InputReportFromPayload(std::span<const std::uint8_t> payload) {
    Report report{};
    // An empty payload copies nothing and leaves the report all zero; 3 bytes land in report[1] to
    // report[3].
    std::copy_n(payload.begin(), std::min(payload.size(), kPayloadSize), report.begin() + 1);
    return report;
}

Report InputReportFromFramed(std::span<const std::uint8_t> framed) {
    Report report{};
    std::copy_n(framed.begin(), std::min(framed.size(), kReportSize), report.begin());
    // Must follow the copy, which brings the sender's own byte 0 along.
    report[0] = kReportId;
    return report;
}

ReadStatus ReadStatusFromCount(int count) {
    if (count > 0) {
        return ReadStatus::Ok;
    }
    return count == 0 ? ReadStatus::TimedOut : ReadStatus::Failed;
}

int WaitMilliseconds(std::chrono::milliseconds timeout) {
    // Clamped before narrowing: casting first could wrap a long timeout to a negative int, which
    // hidapi takes as waiting forever.
    return static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
}

std::u16string Utf16FromWide(const wchar_t* text, std::size_t maxUnits) {
    std::u16string out;
    for (std::size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
        if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
            out.push_back(static_cast<char16_t>(text[i]));  // already UTF-16
        } else {
            const auto point = static_cast<std::uint32_t>(text[i]);
            if (point >= 0x10000 && point <= 0x10FFFF) {
                const std::uint32_t offset = point - 0x10000;
                // U+1F600 has offset 0xF600: 0x3D on top gives 0xD83D, 0x200 below gives 0xDE00.
                out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
            } else if (point < 0x10000) {
                out.push_back(static_cast<char16_t>(point));
            } else {
                out.push_back(u'\uFFFD');
            }
        }
    }
    return out;
}

}  // namespace tarnwick
