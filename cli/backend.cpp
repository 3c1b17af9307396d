#include "cli/backend.h"

#include <utility>

#include "device/hardware_platform.h"
#include "device/tracing_platform.h"
#include "sim/virtual_clock.h"

namespace tarnwick::cli {

HidPlatform& Backend::Platform()
{
    if (tracer_) {
        return *tracer_;
    }
    if (bus_) {
        return *bus_;
    }
    return *hardware_;
}

Backend::Result Backend::Create(const DeviceOptions& options,
                                const std::optional<sim::Scenario>& scenario,
                                const DeviceSettings& settings,
                                std::function<void(const std::string&)> traceSink)
{
    auto backend = std::unique_ptr<Backend>(new Backend);
    if (options.virtualTime) {
        backend->clock_ = std::make_unique<sim::VirtualClock>();
    } else {
        backend->clock_ = std::make_unique<RealClock>();
    }

    HidPlatform* inner = nullptr;
    if (scenario) {
        backend->bus_ = std::make_unique<sim::VirtualBus>(*backend->clock_, *scenario, settings);
        inner = backend->bus_.get();
    } else {
        backend->hardware_ = MakeHardwarePlatform();
        if (!backend->hardware_) {
            return {nullptr, "cannot start the HID library (hidapi)"};
        }
        inner = backend->hardware_.get();
    }

    if (options.trace) {
        backend->tracer_ = std::make_unique<TracingPlatform>(*inner, std::move(traceSink));
    }
    return {std::move(backend), {}};
}

ScenarioChoice ChooseScenario(const DeviceOptions& options)
{
    if (!options.Simulate()) {
        return {};
    }
    if (options.scenarioFile.empty()) {
        return {sim::Scenario{}, {}};
    }
    sim::ScenarioResult loaded = sim::LoadScenarioFile(options.scenarioFile);
    if (!loaded.scenario) {
        // Name the file once: some errors already carry it.
        const bool named = loaded.error.find(options.scenarioFile) != std::string::npos;
        return {std::nullopt, named ? loaded.error : options.scenarioFile + ": " + loaded.error};
    }
    return {std::move(loaded.scenario), {}};
}

}  // namespace tarnwick::cli
