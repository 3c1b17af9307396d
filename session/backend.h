#pragma once

// The device side of one run of either program: options in, clock and HID
// platform out. The command-line program and the desktop programs build theirs
// here, the same way.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/clock.h"
#include "device/device_settings.h"
#include "device/hid_platform.h"
#include "sim/scenario.h"
#include "sim/virtual_bus.h"

namespace tarnwick::session {

// How the device is reached, from the command line of either program.
struct BackendOptions {
    bool simulate = false;     // the virtual device instead of the hardware
    std::string scenarioFile;  // under simulation: empty for the built-in scenario
    bool virtualTime = false;  // under simulation: pauses take no time
    bool trace = false;        // every report to the trace sink
};

// The clock and the HID platform a run talks through: the hardware on the real
// clock, or the virtual device on the real or the virtual clock; optionally
// traced.
class Backend {
public:
    Clock& GetClock() { return *clock_; }
    HidPlatform& Platform();
    // The virtual bus under simulation; null on hardware.
    sim::VirtualBus* Bus() { return bus_.get(); }

    struct Result;
    // Builds the backend; `scenario` is used only under simulation.
    static Result Create(const BackendOptions& options,
                         const std::optional<sim::Scenario>& scenario,
                         const DeviceSettings& settings,
                         std::function<void(const std::string&)> traceSink = nullptr);

private:
    // Declared in this order so the clock outlives the bus and the bus outlives
    // the tracer.
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<sim::VirtualBus> bus_;
    std::unique_ptr<HidPlatform> hardware_;
    std::unique_ptr<HidPlatform> tracer_;
};

struct Backend::Result {
    std::unique_ptr<Backend> backend;
    std::string error;  // one line when backend is empty
};

// The scenario of --simulate: the file's, or the built-in one. Nothing without
// --simulate.
struct ScenarioChoice {
    std::optional<sim::Scenario> scenario;
    std::string error;  // names the file once, in front
};
ScenarioChoice ChooseScenario(const BackendOptions& options);

}  // namespace tarnwick::session
