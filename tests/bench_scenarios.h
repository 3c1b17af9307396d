#pragma once

// The benches the desktop tests start from: the virtual device in each of its states, and an
// unrelated keyboard beside it.

#include "sim/scenario.h"

namespace tarnwick::test {

inline sim::Scenario ApplicationScenario() {
    return sim::Scenario{};
}

inline sim::Scenario BootloaderScenario() {
    sim::Scenario scenario;
    scenario.mode = sim::DeviceMode::Bootloader;
    return scenario;
}

// Without a complete image the device can only start its boot-loader.
inline sim::Scenario StuckInBootloader() {
    sim::Scenario scenario = BootloaderScenario();
    scenario.imageComplete = false;
    return scenario;
}

inline sim::Scenario AbsentScenario() {
    sim::Scenario scenario;
    scenario.present = false;
    return scenario;
}

inline sim::Scenario WithKeyboard(sim::Scenario scenario) {
    sim::UnrelatedInterface keyboard;
    keyboard.name = "keyboard";
    keyboard.vendorId = 0x1209;
    keyboard.productId = 0x0002;
    keyboard.manufacturer = "Generic";
    keyboard.product = "USB Keyboard";
    scenario.unrelated.push_back(keyboard);
    return scenario;
}

}  // namespace tarnwick::test
