#include "sim/virtual_bus.h"

#include "sim/bus_handles.h"
#include "sim/bus_presence.h"
#include "sim/bus_state.h"
#include "sim/device_state_file.h"
#include "sim/virtual_clock.h"

namespace tarnwick::sim {

namespace {

// Starts the scenario's device: state file, faults, interfaces, first appearance. The device and
// interfaces of an earlier scenario must be gone.
void LoadScenarioLocked(BusState& bus, Scenario scenario) {
    bus.scenario = std::move(scenario);
    DeviceState state = InitialState(bus.scenario);
    bus.stateError.clear();
    bus.stateFileUsable = false;
    if (bus.scenario.stateFile) {
        StateLoad loaded = LoadDeviceState(*bus.scenario.stateFile);
        if (loaded.state) {
            state = *loaded.state;
            bus.stateFileUsable = true;
        } else if (loaded.missing) {
            bus.stateFileUsable = true;
        } else {
            bus.stateError = loaded.error;  // left as it is: it may hold something worth keeping
        }
    }
    bus.device = std::make_unique<VirtualDevice>(state, bus.settings.unlockText);
    bus.faults = FaultInjector(bus.scenario.faults);
    bus.heldFault.reset();
    bus.timers.clear();
    bus.answers.clear();
    bus.exchanges = 0;
    bus.presence.refuseRemaining = 0;
    bus.presence.flapRemaining = 0;
    bus.presence.flapOut = false;
    ++bus.presence.comeBackToken;
    ++bus.presence.restartToken;
    bus.traffic.ForgetUnlockRequest();

    for (const std::string& path : bus.interfaces.AddFromScenario(bus.scenario.unrelated)) {
        bus.events.Post({BusEvent::Kind::Arrival, path, false});
    }
    if (bus.scenario.present) {
        AppearLocked(bus, state.mode);
    }
    bus.SaveLocked();
}

}  // namespace

VirtualBus::VirtualBus(Clock& clock, Scenario scenario, DeviceSettings settings)
    : bus_(std::make_shared<BusState>(clock, std::move(settings))) {
    {
        std::lock_guard lock(bus_->mutex);
        LoadScenarioLocked(*bus_, std::move(scenario));
        bus_->events.Discard();  // nobody was there to see the device's first appearance
    }
    // On virtual time nobody polls: the device's timed events follow every move of the clock.
    virtualClock_ = dynamic_cast<VirtualClock*>(&clock);
    if (virtualClock_) {
        std::weak_ptr<BusState> bus = bus_;
        clockListener_ = virtualClock_->AddListener([bus] {
            if (auto alive = bus.lock()) {
                alive->Poll();
            }
        });
    }
}

VirtualBus::~VirtualBus() {
    if (virtualClock_) {
        virtualClock_->RemoveListener(clockListener_);
    }
    std::lock_guard lock(bus_->mutex);
    bus_->CloseLocked();  // handles still open fail from now on
}

// ---- the platform ----

std::vector<std::string> VirtualBus::Enumerate() {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(bus_->mutex);
        bus_->ApplyDueLocked();
        const bool listed = ListDeviceLocked(*bus_);
        paths = bus_->interfaces.PathsBeforeDevice();
        if (listed) {
            paths.push_back(bus_->presence.path);
        }
        for (std::string& path : bus_->interfaces.PathsAfterDevice()) {
            paths.push_back(std::move(path));
        }
    }
    bus_->events.Deliver();
    return paths;
}

std::unique_ptr<HidDevice> VirtualBus::Open(const std::string& path) {
    std::unique_ptr<HidDevice> handle;
    {
        std::lock_guard lock(bus_->mutex);
        bus_->ApplyDueLocked();
        const DevicePresence& presence = bus_->presence;
        if (presence.present && path == presence.path) {
            handle = std::make_unique<VelmoraHandle>(bus_, presence.generation, presence.path);
        } else if (const auto found = bus_->interfaces.FindByPath(path);
                   found && found->info.opens) {
            handle = std::make_unique<UnrelatedHandle>(bus_, found->id, found->path);
        }
    }
    bus_->events.Deliver();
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
    bus_->Poll();
}

// ---- the operator's hand ----

void VirtualBus::PlugDevice() {
    {
        std::lock_guard lock(bus_->mutex);
        bus_->ApplyDueLocked();
        PlugInLocked(*bus_);
    }
    bus_->events.Deliver();
}

void VirtualBus::UnplugDevice() {
    {
        std::lock_guard lock(bus_->mutex);
        bus_->ApplyDueLocked();
        PullOutLocked(*bus_);
    }
    bus_->events.Deliver();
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
        if (auto path = bus_->interfaces.UnplugLast()) {
            bus_->events.Post({BusEvent::Kind::Removal, std::move(*path), false});
        }
    }
    bus_->events.Deliver();
}

void VirtualBus::ReplaceScenario(Scenario scenario) {
    {
        std::lock_guard lock(bus_->mutex);
        VanishLocked(*bus_);
        for (std::string& path : bus_->interfaces.RemoveAll()) {
            bus_->events.Post({BusEvent::Kind::Removal, std::move(path), false});
        }
        LoadScenarioLocked(*bus_, std::move(scenario));
    }
    bus_->events.Deliver();
}

// ---- inspection ----

std::vector<TrafficRecord> VirtualBus::Traffic() const {
    std::lock_guard lock(bus_->mutex);
    return bus_->traffic.Records();
}

void VirtualBus::ClearTraffic() {
    std::lock_guard lock(bus_->mutex);
    bus_->traffic.Clear();
}

bool VirtualBus::DevicePresent() const {
    std::lock_guard lock(bus_->mutex);
    return bus_->presence.present;
}

std::string VirtualBus::DevicePath() const {
    std::lock_guard lock(bus_->mutex);
    return bus_->presence.path;
}

DeviceMode VirtualBus::Mode() const {
    std::lock_guard lock(bus_->mutex);
    return bus_->device->State().mode;
}

std::uint16_t VirtualBus::FirmwareVersion() const {
    std::lock_guard lock(bus_->mutex);
    return bus_->device->State().version;
}

FlashBlock VirtualBus::Block(int number) const {
    std::lock_guard lock(bus_->mutex);
    return bus_->device->State().flash.at(static_cast<std::size_t>(number));
}

void VirtualBus::SetBlock(int number, const FlashBlock& data) {
    std::lock_guard lock(bus_->mutex);
    bus_->device->SetBlock(number, data);
    bus_->SaveLocked();
}

std::vector<Report> VirtualBus::TextCommands() const {
    std::lock_guard lock(bus_->mutex);
    return bus_->device->TextCommands();
}

int VirtualBus::BootloaderRequests() const {
    std::lock_guard lock(bus_->mutex);
    return bus_->device->BootloaderRequests();
}

bool VirtualBus::AwaitingRestOfCommand() const {
    std::lock_guard lock(bus_->mutex);
    return bus_->device->AwaitingRestOfCommand();
}

bool VirtualBus::ImageComplete() const {
    std::lock_guard lock(bus_->mutex);
    return bus_->device->State().imageComplete;
}

bool VirtualBus::SaveState() const {
    std::lock_guard lock(bus_->mutex);
    return bus_->SaveStateLocked();
}

std::string VirtualBus::StateFileError() const {
    std::lock_guard lock(bus_->mutex);
    return bus_->stateError;
}

std::string VirtualBus::FormatTraffic(const TrafficRecord& record) {
    return TrafficLog::Format(record);
}

}  // namespace tarnwick::sim
