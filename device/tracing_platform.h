#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/hid_platform.h"

namespace tarnwick {

// One trace line: "> " for a written report, "< " for a read one, the 65 bytes in hex, then the
// short name of the interface's path. A written report is traced as given; callers mask first.
std::string FormatTraceLine(bool written, const Report& report, const std::string& path);

// The last part of a device path ("/dev/hidraw3" -> "hidraw3").
std::string ShortPathName(const std::string& path);

// A platform that reports every report written to or read from the devices it opens, with the
// unlock text masked, and otherwise passes everything through. `inner` must outlive every device
// opened through it. The sink is called on the thread that made the exchange, while that thread
// holds the connection's DeviceLock: it must not wait for another thread (no blocking call onto
// the UI thread), or an open on that thread would deadlock. A failed write is traced with
// " (write failed)" after the name; a read that brought nothing is not traced.
class TracingPlatform final : public HidPlatform {
public:
    using Sink = std::function<void(const std::string& line)>;

    TracingPlatform(HidPlatform& inner, Sink sink);

    std::vector<HidInterface> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string& path) override;

private:
    HidPlatform& inner_;
    Sink sink_;
};

}  // namespace tarnwick
