// One device round trip through the connection and the virtual bus at zero per-report cost: what
// the simulator itself costs per exchange, with no pause in the way.

#include <benchmark/benchmark.h>

#include <array>

#include "device/usb_hardware.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_clock.h"

namespace {

using tarnwick::sim::DeviceMode;
using tarnwick::sim::Scenario;

Scenario ZeroCost(DeviceMode mode) {
    Scenario scenario;
    scenario.mode = mode;
    scenario.imageComplete = mode == DeviceMode::Application;
    scenario.usbMs = 0;
    scenario.pageMs = 0;
    return scenario;
}

void BM_ReadFlashBlockRoundTrip(benchmark::State& state) {
    const tarnwick::DeviceSettings settings = tarnwick::DeviceSettings::Defaults();
    tarnwick::sim::VirtualClock clock;
    tarnwick::sim::VirtualBus bus(clock, ZeroCost(DeviceMode::Application), settings);
    tarnwick::CUSBHardWare usb(bus, settings);
    if (usb.OpenApplicationDevice() != 0) {
        state.SkipWithError("the virtual device did not open");
        return;
    }
    tarnwick::FlashBlock block{};
    for (auto _ : state) {
        const tarnwick::Exchange exchange = usb.ReadFlashBlock(255, block);
        benchmark::DoNotOptimize(exchange);
        benchmark::DoNotOptimize(block);
    }
    state.counters["reports_per_round_trip"] = 3;
}
BENCHMARK(BM_ReadFlashBlockRoundTrip);

void BM_ProgramPageRoundTrip(benchmark::State& state) {
    const tarnwick::DeviceSettings settings = tarnwick::DeviceSettings::Defaults();
    tarnwick::sim::VirtualClock clock;
    tarnwick::sim::VirtualBus bus(clock, ZeroCost(DeviceMode::Bootloader), settings);
    tarnwick::CUSBHardWare usb(bus, settings);
    if (usb.OpenBootloaderDevice() != 0) {
        state.SkipWithError("the virtual device did not open");
        return;
    }
    std::array<std::uint8_t, 255> begin{0xFF, 0x38, 1, 2, 3, 4, 5, 6, 7, 8};
    if (!usb.SendScriptCommand(begin)) {
        state.SkipWithError("the begin line was refused");
        return;
    }
    std::array<std::uint8_t, 255> line{0xFF, 0x39, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 100};
    for (std::size_t i = 12; i < 76; ++i) {
        line[i] = static_cast<std::uint8_t>(i);
    }
    bool allGood = true;
    for (auto _ : state) {
        const tarnwick::PageStatus status = usb.ProgramPage(line);
        allGood = allGood && status.answered && status.value == 0x012120;
        benchmark::DoNotOptimize(status);
    }
    if (!allGood) {
        state.SkipWithError("a page was not answered OK");
    }
    state.counters["reports_per_round_trip"] = 4;
}
BENCHMARK(BM_ProgramPageRoundTrip);

}  // namespace
