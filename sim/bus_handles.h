#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "device/hid_platform.h"

namespace tarnwick::sim {

struct BusState;
struct DeviceSlot;

// A handle on a Velmora device, bound to the appearance it was opened on: once the device has
// left the bus (or the bus is gone), writes return false, reads Failed, attributes and strings
// nothing. Every report costs the scenario's usb_ms (a written page page_ms more), paid with
// Clock::SleepFor outside the bus's lock.
class VelmoraHandle final : public HidDevice {
public:
    VelmoraHandle(std::shared_ptr<BusState> bus, std::shared_ptr<DeviceSlot> slot, int generation,
                  std::string path);

    std::string Path() const override { return path_; }
    std::optional<HidAttributes> GetAttributes() override;
    std::optional<std::u16string> GetManufacturerString() override;
    std::optional<std::u16string> GetProductString() override;
    bool Write(const Report& report) override;
    // Takes an answer that is due; sleeps for one that falls due within the bound; else sleeps
    // the whole bound and times out.
    ReadStatus Read(Report& report, std::chrono::milliseconds timeout) override;

private:
    std::shared_ptr<BusState> bus_;
    std::shared_ptr<DeviceSlot> slot_;  // kept alive: the bus may have dropped it for a new one
    int generation_;
    std::string path_;
};

// A handle on an unrelated interface: it takes writes and ignores them, as a keyboard takes its
// LEDs, and never has anything to read. It fails once its interface is gone.
class UnrelatedHandle final : public HidDevice {
public:
    UnrelatedHandle(std::shared_ptr<BusState> bus, int id, std::string path);

    std::string Path() const override { return path_; }
    std::optional<HidAttributes> GetAttributes() override;
    std::optional<std::u16string> GetManufacturerString() override;
    std::optional<std::u16string> GetProductString() override;
    bool Write(const Report& report) override;
    ReadStatus Read(Report& report, std::chrono::milliseconds timeout) override;

private:
    bool Present() const;

    std::shared_ptr<BusState> bus_;
    int id_;
    std::string path_;
};

}  // namespace tarnwick::sim
