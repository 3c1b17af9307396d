#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/device_options.h"
#include "device/clock.h"
#include "device/device_settings.h"
#include "device/hid_platform.h"
#include "sim/scenario.h"
#include "sim/virtual_bus.h"

namespace tarnwick::cli {

// The clock and the HID platform a run talks through: hidapi on the real clock, or the virtual
// device on the real or the virtual clock; optionally traced.
class Backend {
public:
    Clock& GetClock() { return *clock_; }
    HidPlatform& Platform();

    struct Result;
    // Builds the backend; `scenario` is used only under simulation.
    static Result Create(const DeviceOptions& options, const std::optional<sim::Scenario>& scenario,
                         const DeviceSettings& settings,
                         std::function<void(const std::string&)> traceSink);

private:
    // Declared in this order so the clock outlives the bus and the bus outlives the tracer.
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<sim::VirtualBus> bus_;
    std::unique_ptr<HidPlatform> hardware_;
    std::unique_ptr<HidPlatform> tracer_;
};

struct Backend::Result {
    std::unique_ptr<Backend> backend;
    std::string error;  // one line when backend is empty
};

// The scenario of --simulate: the file's, or the built-in one. Nothing without --simulate.
struct ScenarioChoice {
    std::optional<sim::Scenario> scenario;
    std::string error;
};
ScenarioChoice ChooseScenario(const DeviceOptions& options);

}  // namespace tarnwick::cli
