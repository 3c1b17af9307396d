#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace tarnwick::cli {

// Where the device is and how it is reached: the options every subcommand shares.
struct DeviceOptions {
    std::string scenarioFile;  // empty with --simulate: the built-in scenario
    bool virtualTime = false;
    std::optional<std::string> settingsFile;
    bool trace = false;
    CLI::Option* simulateOption = nullptr;

    // True when --simulate was given, with or without a scenario.
    bool Simulate() const { return simulateOption != nullptr && simulateOption->count() > 0; }
};

void AddDeviceOptions(CLI::App& command, DeviceOptions& options);

}  // namespace tarnwick::cli
