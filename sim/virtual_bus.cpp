#include "sim/virtual_bus.h"

#include <cstdio>

#include "sim/bus_core.h"
#include "sim/virtual_clock.h"

namespace tarnwick::sim {

class VirtualBus::Impl {
public:
    std::shared_ptr<BusCore> core;
    VirtualClock* virtualClock = nullptr;
    int listenerId = 0;
};

VirtualBus::VirtualBus(Clock& clock, Scenario scenario, DeviceSettings settings)
    : impl_(std::make_unique<Impl>()) {
    impl_->core = std::make_shared<BusCore>(clock, std::move(scenario), std::move(settings));
    // On virtual time nobody polls: the device's timed events follow every move of the clock.
    impl_->virtualClock = dynamic_cast<VirtualClock*>(&clock);
    if (impl_->virtualClock) {
        std::weak_ptr<BusCore> core = impl_->core;
        impl_->listenerId = impl_->virtualClock->AddListener([core] {
            if (auto alive = core.lock()) {
                alive->Poll();
            }
        });
    }
}

VirtualBus::~VirtualBus() {
    if (impl_->virtualClock) {
        impl_->virtualClock->RemoveListener(impl_->listenerId);
    }
    impl_->core->Close();  // handles still open fail from now on
}

std::vector<std::string> VirtualBus::Enumerate() { return impl_->core->Enumerate(); }
std::unique_ptr<HidDevice> VirtualBus::Open(const std::string& path) { return impl_->core->Open(path); }
int VirtualBus::Subscribe(EventHandler handler) { return impl_->core->Subscribe(std::move(handler)); }
void VirtualBus::Unsubscribe(int id) { impl_->core->Unsubscribe(id); }
void VirtualBus::Poll() { impl_->core->Poll(); }
void VirtualBus::PlugDevice() { impl_->core->PlugDevice(); }
void VirtualBus::UnplugDevice() { impl_->core->UnplugDevice(); }
void VirtualBus::PlugUnrelated() { impl_->core->PlugUnrelated(); }
void VirtualBus::UnplugUnrelated() { impl_->core->UnplugUnrelated(); }
void VirtualBus::ReplaceScenario(Scenario scenario) { impl_->core->ReplaceScenario(std::move(scenario)); }
std::vector<TrafficRecord> VirtualBus::Traffic() const { return impl_->core->Traffic(); }
void VirtualBus::ClearTraffic() { impl_->core->ClearTraffic(); }
bool VirtualBus::DevicePresent() const { return impl_->core->DevicePresent(); }
std::string VirtualBus::DevicePath() const { return impl_->core->DevicePath(); }
DeviceMode VirtualBus::Mode() const { return impl_->core->Mode(); }
std::uint16_t VirtualBus::FirmwareVersion() const { return impl_->core->FirmwareVersion(); }
FlashBlock VirtualBus::Block(int number) const { return impl_->core->Block(number); }
void VirtualBus::SetBlock(int number, const FlashBlock& data) { impl_->core->SetBlock(number, data); }
std::vector<Report> VirtualBus::TextCommands() const { return impl_->core->TextCommands(); }
int VirtualBus::BootloaderRequests() const { return impl_->core->BootloaderRequests(); }
bool VirtualBus::ImageComplete() const { return impl_->core->ImageComplete(); }
bool VirtualBus::SaveState() const { return impl_->core->SaveState(); }
std::string VirtualBus::StateFileError() const { return impl_->core->StateFileError(); }

std::string VirtualBus::FormatTraffic(const TrafficRecord& record) {
    // "    1234 ms > 00 AA 55 21 ...": time, direction as seen from the host, the 65 bytes.
    char time[32];
    std::snprintf(time, sizeof time, "%8lld ms %c", static_cast<long long>(record.time.count()),
                  record.toDevice ? '>' : '<');
    std::string line = time;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::uint8_t byte : record.report) {
        line.push_back(' ');
        line.push_back(kDigits[byte >> 4]);
        line.push_back(kDigits[byte & 0x0F]);
    }
    return line;
}

}  // namespace tarnwick::sim
