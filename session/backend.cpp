#include "session/backend.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "device/hardware_platform.h"
#include "device/tracing_platform.h"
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

// Far above any scenario (a full flash image is 32 KiB of hex); keeps a wrong
// path such as a disk image from being read whole.
constexpr std::uintmax_t kMaxScenarioBytes = 4 * 1024 * 1024;

// The file's text, or why it cannot be had.
std::string ReadScenarioText(const std::string& path, std::string& text) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) {
        return "cannot read the scenario file: " + error.message();
    }
    if (!std::filesystem::is_regular_file(status)) {
        return "cannot read the scenario file: not a regular file";
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return "cannot read the scenario file: " + error.message();
    }
    if (size > kMaxScenarioBytes) {
        return "not a scenario file: larger than " + std::to_string(kMaxScenarioBytes) + " bytes";
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::string("cannot read the scenario file: ") + std::strerror(errno);
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return "cannot read the scenario file";
    }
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
    return {std::move(loaded.scenario), {}};
}

}  // namespace tarnwick::session
