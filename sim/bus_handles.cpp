#include "sim/bus_handles.h"

#include <algorithm>

#include "device/hid_discovery.h"
#include "sim/bus_state.h"
#include "sim/bus_presence.h"
#include "sim/fault_strikes.h"
#include "sim/report_queue.h"
#include "sim/utf16_text.h"

namespace tarnwick::sim {

using std::chrono::milliseconds;

// ---- the Velmora device ----

VelmoraHandle::VelmoraHandle(std::shared_ptr<BusState> bus, std::shared_ptr<DeviceSlot> slot,
                             int generation, std::string path)
    : bus_(std::move(bus)),
      slot_(std::move(slot)),
      generation_(generation),
      path_(std::move(path)) {}

// Due timed actions are not run here, so the answer reflects the state left by the last write,
// read or poll.
std::optional<HidAttributes> VelmoraHandle::GetAttributes() {
    std::lock_guard lock(bus_->mutex);
    if (!LiveLocked(*bus_, *slot_, generation_)) {
        return std::nullopt;
    }
    return HidAttributes{kVelmoraVendorId, kVelmoraProductId};
}

std::optional<std::u16string> VelmoraHandle::GetManufacturerString() {
    std::lock_guard lock(bus_->mutex);
    if (!LiveLocked(*bus_, *slot_, generation_)) {
        return std::nullopt;
    }
    // A manufacturer named in the scenario wins; the settings supply the fallback.
    return Utf16FromUtf8(slot_->scenario.manufacturer.value_or(bus_->settings.manufacturer));
}

std::optional<std::u16string> VelmoraHandle::GetProductString() {
    std::lock_guard lock(bus_->mutex);
    if (!LiveLocked(*bus_, *slot_, generation_)) {
        return std::nullopt;
    }
    return Utf16FromUtf8(slot_->presence.shownMode == DeviceMode::Application ? kApplicationProduct
                                                                              : kBootloaderProduct);
}

bool VelmoraHandle::Write(const Report& report) {
    BusState& bus = *bus_;
    DeviceSlot& slot = *slot_;
    milliseconds cost{0};
    {
        std::lock_guard lock(bus.mutex);
        bus.ApplyDueLocked();
        if (!LiveLocked(bus, slot, generation_)) {
            return false;
        }
        ++slot.exchanges;
        slot.traffic.Record(bus.NowLocked(), true, report);
        cost = milliseconds(slot.scenario.usbMs);
        if (ActOnWrittenReportLocked(bus, slot, slot.device->Parse(report))) {
            cost += milliseconds(slot.scenario.pageMs);
        }
    }
    bus.events.Deliver();
    bus.clock.SleepFor(cost);
    return true;
}

ReadStatus VelmoraHandle::Read(Report& report, milliseconds timeout) {
    BusState& bus = *bus_;
    DeviceSlot& slot = *slot_;
    milliseconds deadline{0};
    {
        std::lock_guard lock(bus.mutex);
        deadline = bus.NowLocked() + std::max(timeout, milliseconds(0));
    }
    for (;;) {
        milliseconds wait{0};
        std::optional<ReadStatus> result;
        {
            std::lock_guard lock(bus.mutex);
            bus.ApplyDueLocked();
            if (!LiveLocked(bus, slot, generation_)) {
                result = ReadStatus::Failed;
            } else if (const auto answer = TakeDueAnswerLocked(bus, slot)) {
                report = *answer;
                result = ReadStatus::Ok;
                wait = milliseconds(slot.scenario.usbMs);  // the answer's own transfer time
            } else if (bus.NowLocked() >= deadline) {
                result = ReadStatus::TimedOut;
            } else {
                wait = TimeToNextChangeLocked(bus, slot, deadline);
            }
        }
        bus.events.Deliver();
        if (result == ReadStatus::Ok) {
            bus.clock.SleepFor(wait);
        }
        if (result) {
            return *result;
        }
        bus.clock.SleepFor(wait);
    }
}

// ---- unrelated interfaces ----

UnrelatedHandle::UnrelatedHandle(std::shared_ptr<BusState> bus, int id, std::string path)
    : bus_(std::move(bus)), id_(id), path_(std::move(path)) {}

// Takes the bus's mutex itself, so it must not be called with that mutex held.
bool UnrelatedHandle::Present() const {
    std::lock_guard lock(bus_->mutex);
    return bus_->interfaces.Find(id_).has_value();
}

std::optional<HidAttributes> UnrelatedHandle::GetAttributes() {
    std::lock_guard lock(bus_->mutex);
    const auto found = bus_->interfaces.Find(id_);
    if (!found) {
        return std::nullopt;
    }
    return HidAttributes{found->info.vendorId, found->info.productId};
}

std::optional<std::u16string> UnrelatedHandle::GetManufacturerString() {
    std::lock_guard lock(bus_->mutex);
    const auto found = bus_->interfaces.Find(id_);
    if (!found || !found->info.manufacturer) {
        return std::nullopt;
    }
    return Utf16FromUtf8(*found->info.manufacturer);
}

std::optional<std::u16string> UnrelatedHandle::GetProductString() {
    std::lock_guard lock(bus_->mutex);
    const auto found = bus_->interfaces.Find(id_);
    if (!found || !found->info.product) {
        return std::nullopt;
    }
    return Utf16FromUtf8(*found->info.product);
}

bool UnrelatedHandle::Write(const Report&) {
    return Present();
}

// The second check makes an interface removed during the sleep report a failure instead of a
// timeout.
ReadStatus UnrelatedHandle::Read(Report&, milliseconds timeout) {
    if (!Present()) {
        return ReadStatus::Failed;
    }
    bus_->clock.SleepFor(timeout);  // nobody types on a virtual keyboard
    return Present() ? ReadStatus::TimedOut : ReadStatus::Failed;
}

}  // namespace tarnwick::sim
