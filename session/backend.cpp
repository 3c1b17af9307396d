#include "session/backend.h"

#include <utility>

#include "device/hardware_platform.h"
#include "device/regular_file.h"
#include "device/tracing_platform.h"
#include "device/utf8_path.h"
#include "sim/device_state_file.h"
#include "sim/virtual_clock.h"

namespace tarnwick::session {

HidPlatform& Backend::Platform() {
    if (tracer_) {
        return *tracer_;
    }
    if (bus_) {
        return *bus_;
    }
    return *hardware_;
}

Backend::Result Backend::Create(const BackendOptions& options,
                                const std::optional<sim::Scenario>& scenario,
                                const DeviceSettings& settings,
                                std::function<void(const std::string&)> traceSink) {
    auto backend = std::unique_ptr<Backend>(new Backend);
    if (options.virtualTime) {
        backend->clock_ = std::make_unique<sim::VirtualClock>();
    } else {
        backend->clock_ = std::make_unique<RealClock>();
    }

    HidPlatform* inner = nullptr;
    if (scenario) {
        backend->bus_ = std::make_unique<sim::VirtualBus>(*backend->clock_, *scenario, settings);
        // Checked when the scenario was chosen; it may have changed since.
        if (const std::string error = backend->bus_->StateFileError(); !error.empty()) {
            return {nullptr, error};
        }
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

namespace {

// The file's text, or why it cannot be had.
std::string ReadScenarioText(const std::string& utf8Path, std::string& text) {
    // On Windows a narrow path would go through the ANSI code page and miss some names.
    RegularFileText read = ReadRegularFile(PathFromUtf8(utf8Path), sim::kMaxScenarioFileBytes);
    if (read.tooLarge) {
        return "not a scenario file: " + read.error;
    }
    if (!read.text) {
        return "cannot read the scenario file: " + read.error;
    }
    text = std::move(*read.text);
    return {};
}

}  // namespace

ScenarioChoice ChooseScenario(const BackendOptions& options) {
    if (!options.simulate) {
        return {};
    }
    if (options.scenarioFile.empty()) {
        return {sim::Scenario{}, {}};
    }
    // Read here rather than by the scenario loader, so that every error names the
    // file exactly once, in front.
    const std::string& path = options.scenarioFile;
    std::string text;
    if (const std::string error = ReadScenarioText(path, text); !error.empty()) {
        return {std::nullopt, path + ": " + error};
    }
    sim::ScenarioResult loaded = sim::ParseScenario(text);
    if (!loaded.scenario) {
        return {std::nullopt, path + ": " + loaded.error};
    }
    // A state file that is there but is no device state may be anything of the operator's: it is
    // refused now, before a run could go on with a fresh device in its place.
    if (const std::string error = sim::StateFileError(*loaded.scenario); !error.empty()) {
        return {std::nullopt, path + ": " + error};
    }
    return {std::move(loaded.scenario), {}};
}

}  // namespace tarnwick::session
