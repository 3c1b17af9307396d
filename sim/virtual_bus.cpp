/*
 * Simulates a USB bus with scripted devices and other HID interfaces behind the calls a host
 * makes: enumerate, open, subscribe. State lives in a shared BusState, which the bus, the units
 * naming single devices, and the clock listener reach; its mutex guards devices, interfaces and
 * traffic. Calls that move time or plug things first apply the timed events that are due, then
 * change state and post events under the lock, and deliver those events after releasing it.
 * Functions ending in Locked expect the caller to hold that mutex. The single-device calls on the
 * bus forward to a unit for the first device.
 */
#include "sim/virtual_bus.h"

#include <algorithm>

#include "device/hid_discovery.h"
#include "sim/bus_handles.h"
#include "sim/bus_presence.h"
#include "sim/bus_state.h"
#include "sim/device_state_file.h"
#include "sim/virtual_clock.h"

namespace tarnwick::sim {

namespace {

// The unrelated interfaces sit on a bus of their own, one port each: bus 0, which no system
// numbers, so that they never share a port with a scenario's device.
std::string UnrelatedLocation(int id) {
    // Interface ids start at 1, so the first one sits at "0-1".
    return "0-" + std::to_string(id);
}

// One device of the scenario, with its state file read: not on the bus yet.
std::shared_ptr<DeviceSlot> MakeSlot(const DeviceScenario& scenario,
                                     const DeviceSettings& settings) {
    auto slot = std::make_shared<DeviceSlot>();
    slot->scenario = scenario;
    // The scenario's state is the fallback: it stays in force when there is no state file, when
    // the file is missing and when it cannot be loaded.
    DeviceState state = InitialState(scenario);
    if (scenario.stateFile) {
        StateLoad loaded = LoadDeviceState(*scenario.stateFile);
        if (loaded.state) {
            // The file's state replaces the scenario's as a whole, mode and flash included. Faults
            // and location still come from the scenario below.
            state = *loaded.state;
            slot->stateFileUsable = true;
        } else if (loaded.missing) {
            // A missing file is no error: the device starts from the scenario's state, and the
            // file still counts as usable.
            slot->stateFileUsable = true;
        } else {
            slot->stateError = loaded.error;  // left as it is: it may hold something worth keeping
        }
    }
    slot->device = std::make_unique<VirtualDevice>(state, settings.unlockText);
    slot->faults = FaultInjector(scenario.faults);
    slot->presence.location = scenario.location;
    return slot;
}

// Starts the scenario's devices: state files, faults, interfaces, first appearances. The devices
// and interfaces of an earlier scenario must be gone.
void LoadScenarioLocked(BusState& bus, const Scenario& scenario) {
    bus.timers.clear();  // they may point at the devices replaced here
    bus.devices.clear();
    // Devices() puts the first device first and this loop keeps that order, which SlotLocked
    // relies on when it takes the front slot for an empty name.
    for (const DeviceScenario& device : scenario.Devices()) {
        bus.devices.push_back(MakeSlot(device, bus.settings));
    }
    for (const std::string& path : bus.interfaces.AddFromScenario(scenario.unrelated)) {
        bus.events.Post({BusEvent::Kind::Arrival, path, false});
    }
    for (const auto& slot : bus.devices) {
        if (slot->scenario.present) {
            // The mode comes from the device's state, not from the scenario: a state file saved in
            // boot-loader mode brings the device up in the boot loader even if the scenario says
            // application.
            AppearLocked(bus, *slot, slot->device->State().mode);
        }
        slot->SaveLocked();
    }
}

}  // namespace

VirtualBus::VirtualBus(Clock& clock, Scenario scenario, DeviceSettings settings)
    : bus_(std::make_shared<BusState>(clock, std::move(settings))) {
    {
        std::lock_guard lock(bus_->mutex);
        LoadScenarioLocked(*bus_, scenario);
        bus_->events.Discard();  // nobody was there to see the devices' first appearance
    }
    // On virtual time nobody polls: the devices' timed events follow every move of the clock.
    if (bus_->timelines) {
        // The listener holds only a weak pointer, so its registration does not keep the bus state
        // alive; once the state is gone, the callback does nothing.
        std::weak_ptr<BusState> bus = bus_;
        clockListener_ = bus_->timelines->AddListener([bus] {
            if (auto alive = bus.lock()) {
                alive->Poll();
            }
        });
    }
}

VirtualBus::~VirtualBus() {
    if (bus_->timelines) {
        // The listener goes before the bus is closed, so later moves of the clock no longer poll
        // it.
        bus_->timelines->RemoveListener(clockListener_);
    }
    std::lock_guard lock(bus_->mutex);
    bus_->CloseLocked();  // handles still open fail from now on
}

// ---- the platform ----

std::vector<HidInterface> VirtualBus::Enumerate() {
    std::vector<HidInterface> listed;
    {
        std::lock_guard lock(bus_->mutex);
        BusState& bus = *bus_;
        // Whatever has fallen due by now must take effect first, or the list would show devices as
        // they were before the clock moved.
        bus.ApplyDueLocked();
        std::vector<const DeviceSlot*> devices;
        for (const auto& slot : bus.devices) {
            // Asked once per device in each enumeration, since faults such as RefuseEnumerate and
            // Flap count enumerations.
            if (ListDeviceLocked(bus, *slot)) {
                devices.push_back(slot.get());
            }
        }
        // Devices are listed by appearance number, not by scenario order: a first device with
        // appearance 5 comes after a second one with 2.
        std::sort(devices.begin(), devices.end(), [](const DeviceSlot* a, const DeviceSlot* b) {
            return a->presence.appearance < b->presence.appearance;
        });
        const auto addUnrelated = [&listed, &bus](const std::vector<std::string>& paths) {
            for (const std::string& path : paths) {
                // The lookup finds every path, because the paths were taken from the same
                // interfaces under the same lock. Interfaces that refuse to open are listed too.
                const auto found = bus.interfaces.FindByPath(path);
                listed.push_back({path, UnrelatedLocation(found->id),
                                  HidAttributes{found->info.vendorId, found->info.productId}});
            }
        };
        addUnrelated(bus.interfaces.PathsBeforeDevice());
        for (const DeviceSlot* slot : devices) {
            listed.push_back({slot->presence.path, slot->presence.location,
                              HidAttributes{kVelmoraVendorId, kVelmoraProductId}});
        }
        addUnrelated(bus.interfaces.PathsAfterDevice());
    }
    // Delivered with the lock released, so a handler may call back into the bus without meeting a
    // mutex its own thread holds.
    bus_->events.Deliver();
    return listed;
}

std::unique_ptr<HidDevice> VirtualBus::Open(const std::string& path) {
    std::unique_ptr<HidDevice> handle;
    {
        std::lock_guard lock(bus_->mutex);
        bus_->ApplyDueLocked();
        const auto device =
            std::find_if(bus_->devices.begin(), bus_->devices.end(), [&path](const auto& slot) {
                // A slot stays in the list while its device is away, so a matching path counts
                // only if the device is present.
                return slot->presence.present && slot->presence.path == path;
            });
        if (device != bus_->devices.end()) {
            const DevicePresence& presence = (*device)->presence;
            // The slot outlives unplugging and replugging, so the handle is also given the
            // generation in which it was opened.
            handle =
                std::make_unique<VelmoraHandle>(bus_, *device, presence.generation, presence.path);
        } else if (const auto found = bus_->interfaces.FindByPath(path);
                   found && found->info.opens) {
            handle = std::make_unique<UnrelatedHandle>(bus_, found->id, found->path);
        }
    }
    bus_->events.Deliver();
    // Null when the path is unknown, its device is absent, or the interface does not open.
    return handle;
}

// ---- events and time ----

int VirtualBus::Subscribe(EventHandler handler) {
    return bus_->events.Subscribe(std::move(handler));
}

void VirtualBus::Unsubscribe(int id) {
    bus_->events.Unsubscribe(id);
}

void VirtualBus::Poll() {
    // Without timelines the constructor adds no listener, so timed events wait for this call or
    // for one that applies what is due, as Enumerate and Open do.
    bus_->Poll();
}

// ---- the devices ----

VirtualUnit VirtualBus::Device(const std::string& location) const {
    // The location is not checked here; a unit that names no device answers with defaults, and its
    // changes do nothing.
    return VirtualUnit(bus_, location);
}

VirtualUnit VirtualBus::First() const {
    return VirtualUnit(bus_, {});
}

std::vector<std::string> VirtualBus::DeviceLocations() const {
    std::lock_guard lock(bus_->mutex);
    std::vector<std::string> locations;
    for (const auto& slot : bus_->devices) {
        // These are the names that Device() takes. They stay the same after a Relocate fault,
        // whereas VirtualUnit::Location() gives the current port.
        locations.push_back(slot->scenario.location);
    }
    return locations;
}

// A unit keeps a share of the bus state and a name, not a slot pointer, because ReplaceScenario
// discards the slots. Each call looks the device up anew.
VirtualUnit::VirtualUnit(std::shared_ptr<BusState> bus, std::string name)
    : bus_(std::move(bus)), name_(std::move(name)) {}

// The pointer is good only while the caller holds the lock. An empty name means the first device;
// null means there is none.
DeviceSlot* VirtualUnit::SlotLocked() const {
    if (name_.empty()) {
        return bus_->devices.empty() ? nullptr : bus_->devices.front().get();
    }
    return bus_->FindLocked(name_);
}

// Runs look on the slot with the lock held and returns its result by value, so callers keep a copy
// that later changes cannot touch. Look must not call back into the bus, which would take the same
// lock again.
template <typename Result, typename Look>
Result VirtualUnit::Inspect(Result absent, Look look) const {
    std::lock_guard lock(bus_->mutex);
    const DeviceSlot* slot = SlotLocked();
    return slot == nullptr ? absent : look(*slot);
}

void VirtualUnit::Plug() {
    {
        std::lock_guard lock(bus_->mutex);
        // Overdue events come before the operator's action, so a return that was due earlier is
        // not applied after this plug.
        bus_->ApplyDueLocked();
        if (DeviceSlot* slot = SlotLocked()) {
            PlugInLocked(*bus_, *slot);
        }
    }
    bus_->events.Deliver();
}

void VirtualUnit::Unplug() {
    {
        std::lock_guard lock(bus_->mutex);
        bus_->ApplyDueLocked();
        if (DeviceSlot* slot = SlotLocked()) {
            PullOutLocked(*bus_, *slot);
        }
    }
    bus_->events.Deliver();
}

bool VirtualUnit::Present() const {
    return Inspect(false, [](const DeviceSlot& slot) { return slot.presence.present; });
}

std::string VirtualUnit::Location() const {
    return Inspect(std::string(), [](const DeviceSlot& slot) { return slot.presence.location; });
}

std::string VirtualUnit::Path() const {
    return Inspect(std::string(), [](const DeviceSlot& slot) { return slot.presence.path; });
}

// Application is also the answer when no device matches. An unplugged device still reports the
// mode in its state, because its slot remains.
DeviceMode VirtualUnit::Mode() const {
    return Inspect(DeviceMode::Application,
                   [](const DeviceSlot& slot) { return slot.device->State().mode; });
}

std::uint16_t VirtualUnit::FirmwareVersion() const {
    return Inspect(std::uint16_t{0},
                   [](const DeviceSlot& slot) { return slot.device->State().version; });
}

FlashBlock VirtualUnit::Block(int number) const {
    return Inspect(FlashBlock{}, [number](const DeviceSlot& slot) {
        // A number outside the flash makes at() throw; -1 turns into the largest size_t and is
        // caught the same way. With no matching device the number is not looked at and an empty
        // block comes back.
        return slot.device->State().flash.at(static_cast<std::size_t>(number));
    });
}

void VirtualUnit::SetBlock(int number, const FlashBlock& data) {
    std::lock_guard lock(bus_->mutex);
    if (DeviceSlot* slot = SlotLocked()) {
        slot->device->SetBlock(number, data);
        // Saved under the same lock as the change, so no other change slips in between.
        slot->SaveLocked();
    }
}

std::vector<Report> VirtualUnit::TextCommands() const {
    return Inspect(std::vector<Report>{},
                   [](const DeviceSlot& slot) { return slot.device->TextCommands(); });
}

int VirtualUnit::BootloaderRequests() const {
    return Inspect(0, [](const DeviceSlot& slot) { return slot.device->BootloaderRequests(); });
}

bool VirtualUnit::AwaitingRestOfCommand() const {
    return Inspect(false,
                   [](const DeviceSlot& slot) { return slot.device->AwaitingRestOfCommand(); });
}

bool VirtualUnit::ImageComplete() const {
    return Inspect(false,
                   [](const DeviceSlot& slot) { return slot.device->State().imageComplete; });
}

std::vector<TrafficRecord> VirtualUnit::Traffic() const {
    return Inspect(std::vector<TrafficRecord>{},
                   [](const DeviceSlot& slot) { return slot.traffic.Records(); });
}

void VirtualUnit::ClearTraffic() {
    std::lock_guard lock(bus_->mutex);
    if (DeviceSlot* slot = SlotLocked()) {
        slot->traffic.Clear();
    }
}

bool VirtualUnit::SaveState() const {
    std::lock_guard lock(bus_->mutex);
    DeviceSlot* slot = SlotLocked();
    // False covers both a failed save and a unit that names no device.
    return slot != nullptr && slot->SaveStateLocked();
}

std::string VirtualUnit::StateFileError() const {
    return Inspect(std::string(), [](const DeviceSlot& slot) { return slot.stateError; });
}

// ---- the operator's hand ----

void VirtualBus::PlugDevice() {
    // First() is resolved at each call, so after ReplaceScenario these shortcuts act on the new
    // scenario's first device.
    First().Plug();
}

void VirtualBus::UnplugDevice() {
    First().Unplug();
}

void VirtualBus::PlugUnrelated() {
    {
        std::lock_guard lock(bus_->mutex);
        bus_->events.Post({BusEvent::Kind::Arrival, bus_->interfaces.PlugKeyboard(), false});
    }
    bus_->events.Deliver();
}

void VirtualBus::UnplugUnrelated() {
    {
        std::lock_guard lock(bus_->mutex);
        // With no interface left, no removal is posted.
        if (auto path = bus_->interfaces.UnplugLast()) {
            bus_->events.Post({BusEvent::Kind::Removal, std::move(*path), false});
        }
    }
    bus_->events.Deliver();
}

void VirtualBus::ReplaceScenario(Scenario scenario) {
    {
        std::lock_guard lock(bus_->mutex);
        // The old devices must vanish and the old interfaces go before loading, because
        // LoadScenarioLocked clears the slots without announcing it. One lock spans the whole
        // swap, so no enumeration sees a mix of both scenarios. Unlike in the constructor, the
        // events are kept: subscribers hear of the old interfaces' removal before the new ones'
        // arrival.
        for (const auto& slot : bus_->devices) {
            VanishLocked(*bus_, *slot);
        }
        for (std::string& path : bus_->interfaces.RemoveAll()) {
            bus_->events.Post({BusEvent::Kind::Removal, std::move(path), false});
        }
        LoadScenarioLocked(*bus_, scenario);
    }
    bus_->events.Deliver();
}

// ---- inspection of the first device ----

std::vector<TrafficRecord> VirtualBus::Traffic() const {
    return First().Traffic();
}

void VirtualBus::ClearTraffic() {
    First().ClearTraffic();
}

bool VirtualBus::DevicePresent() const {
    return First().Present();
}

std::string VirtualBus::DevicePath() const {
    return First().Path();
}

DeviceMode VirtualBus::Mode() const {
    return First().Mode();
}

std::uint16_t VirtualBus::FirmwareVersion() const {
    return First().FirmwareVersion();
}

FlashBlock VirtualBus::Block(int number) const {
    return First().Block(number);
}

void VirtualBus::SetBlock(int number, const FlashBlock& data) {
    First().SetBlock(number, data);
}

std::vector<Report> VirtualBus::TextCommands() const {
    return First().TextCommands();
}

int VirtualBus::BootloaderRequests() const {
    return First().BootloaderRequests();
}

bool VirtualBus::AwaitingRestOfCommand() const {
    return First().AwaitingRestOfCommand();
}

bool VirtualBus::ImageComplete() const {
    return First().ImageComplete();
}

bool VirtualBus::SaveState() const {
    return First().SaveState();
}

std::string VirtualBus::StateFileError() const {
    return First().StateFileError();
}

// Needs no bus or lock: records returned by Traffic() are copies and can be formatted at any time.
std::string VirtualBus::FormatTraffic(const TrafficRecord& record) {
    return TrafficLog::Format(record);
}

}  // namespace tarnwick::sim
