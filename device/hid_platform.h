#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Every report, in both directions, is 65 bytes: byte 0 is the report id (always 0), bytes 1 to
// 64 the payload. Byte positions in the device protocol count from the report-id byte.
inline constexpr std::size_t kReportSize = 65;
using Report = std::array<std::uint8_t, kReportSize>;

struct HidAttributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// One HID interface as the system lists it, told without opening it.
struct HidInterface {
    std::string path;  // what Open takes
    // Where the USB device the interface belongs to is plugged in: the bus and port chain on
    // Linux ("1-2.3"), the location path on Windows, the scenario's location on the virtual bus.
    // It stays the same when the device re-enumerates on the same port, unlike the path. Empty
    // when the system does not tell.
    std::string location;
    // The USB ids as the listing tells them; nothing when it does not.
    std::optional<HidAttributes> ids;
};

// What one bounded read brought.
enum class ReadStatus {
    Ok,        // a report arrived; it is in the caller's buffer
    TimedOut,  // nothing arrived within the time bound
    Failed,    // the read failed (the device is gone, or the handle is broken)
};

// One open HID interface. Destroying it closes it. Not thread-safe: the connection serialises
// every use under its DeviceLock.
class HidDevice {
public:
    virtual ~HidDevice() = default;

    virtual std::string Path() const = 0;
    virtual std::optional<HidAttributes> GetAttributes() = 0;
    // Zero-terminated UTF-16 as the device reports it, or nothing when it cannot be read.
    virtual std::optional<std::u16string> GetManufacturerString() = 0;
    virtual std::optional<std::u16string> GetProductString() = 0;
    // Writes one output report; true when it went through.
    [[nodiscard]] virtual bool Write(const Report& report) = 0;
    // Reads the next input report into `report` (byte 0 set to 0), waiting at most `timeout`.
    // A zero timeout only takes a report that is already waiting.
    [[nodiscard]] virtual ReadStatus Read(Report& report, std::chrono::milliseconds timeout) = 0;
};

// The platform's HID interfaces: hidapi on real hardware, the virtual bus under simulation.
class HidPlatform {
public:
    virtual ~HidPlatform() = default;

    // The HID interfaces present now, in the system's enumeration order.
    virtual std::vector<HidInterface> Enumerate() = 0;
    // Opens one interface for reading and writing; null when it cannot be opened.
    virtual std::unique_ptr<HidDevice> Open(const std::string& path) = 0;
};

}  // namespace tarnwick
