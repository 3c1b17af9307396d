// The station against a single run: eight virtual devices updated side by side should take about
// the time of one, on virtual time and on real time, and cost each device about the CPU of a
// single run. Each benchmark runs one device, then eight, and reports the three ratios:
//   virtual_ratio   virtual duration of the eight / of the one   (target: at most 1.1)
//   real_ratio      wall time of the eight / of the one          (target: at most 1.2)
//   cpu_ratio       process CPU per device, eight / one          (target: at most 2)
// and, on virtual time, how often each of the eight devices' threads was woken from a pause
// (eight_wake_ups_per_device): a single run's thread is never woken, so these switches of
// threads are what a device's CPU costs more in a station, and the clock's run-ahead is what
// keeps them few.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/clock.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_clock.h"
#include "update/document_host.h"
#include "update/firmware_script.h"
#include "update/station.h"

namespace {

using std::chrono::milliseconds;

struct Figures {
    double virtualMs = 0;
    double realMs = 0;
    double cpuMs = 0;
    // Threads woken from a pause by the virtual clock: each is a switch of threads.
    std::optional<double> wakeUps;
    bool allPassed = true;

    Figures& operator+=(const Figures& run) {
        virtualMs += run.virtualMs;
        realMs += run.realMs;
        cpuMs += run.cpuMs;
        if (run.wakeUps) {
            wakeUps = wakeUps.value_or(0) + *run.wakeUps;
        }
        allPassed &= run.allPassed;
        return *this;
    }
};

tarnwick::sim::Scenario Devices(int count) {
    tarnwick::sim::Scenario scenario;
    scenario.location = "1-1";
    for (int i = 1; i < count; ++i) {
        tarnwick::sim::DeviceScenario device;
        device.location = "1-" + std::to_string(i + 1);
        scenario.moreDevices.push_back(device);
    }
    return scenario;
}

// One station run of `count` devices in a fresh folder under `dir`.
Figures RunStation(int count, tarnwick::Clock& clock, const std::filesystem::path& dir) {
    const tarnwick::DeviceSettings settings = tarnwick::DeviceSettings::Defaults();
    tarnwick::sim::VirtualBus bus(clock, Devices(count), settings);
    std::vector<std::unique_ptr<tarnwick::DocumentHost>> hosts;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    tarnwick::Station station(
        {bus, settings, clock, tarnwick::EmbeddedFirmwareScript(), dir, "tarnwick-bench"});
    for (const std::string& location : bus.DeviceLocations()) {
        hosts.push_back(std::make_unique<tarnwick::DocumentHost>());
        station.Add(location, *hosts.back());
    }
    const auto* virtualClock = dynamic_cast<const tarnwick::sim::VirtualClock*>(&clock);
    const std::uint64_t wakeUpsBefore = virtualClock ? virtualClock->WakeUps() : 0;
    const milliseconds virtualStart = clock.Now();
    const auto realStart = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    station.Start();
    station.Join();
    Figures figures;
    figures.cpuMs = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    figures.realMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - realStart)
            .count();
    figures.virtualMs = double((clock.Now() - virtualStart).count());
    if (virtualClock) {
        figures.wakeUps = double(virtualClock->WakeUps() - wakeUpsBefore);
    }
    for (std::size_t i = 0; i < station.Size(); ++i) {
        figures.allPassed &= station.OutcomeOf(i).Passed();
    }
    return figures;
}

template <typename MakeClock>
void CompareEightWithOne(benchmark::State& state, MakeClock makeClock) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::filesystem::path dir = pattern;
    // Summed over the iterations: one run's CPU time is a few milliseconds, too little for the
    // clock's resolution and the machine's noise to leave a single figure worth reading.
    Figures one;
    Figures eight;
    for (auto _ : state) {
        std::unique_ptr<tarnwick::Clock> oneClock = makeClock();
        one += RunStation(1, *oneClock, dir / "one");
        std::unique_ptr<tarnwick::Clock> eightClock = makeClock();
        eight += RunStation(8, *eightClock, dir / "eight");
    }
    const double runs = double(state.iterations());
    std::filesystem::remove_all(dir);
    if (!one.allPassed || !eight.allPassed) {
        state.SkipWithError("a device was not updated");
        return;
    }
    state.counters["one_virtual_ms"] = one.virtualMs / runs;
    state.counters["eight_virtual_ms"] = eight.virtualMs / runs;
    state.counters["one_real_ms"] = one.realMs / runs;
    state.counters["eight_real_ms"] = eight.realMs / runs;
    state.counters["one_cpu_ms"] = one.cpuMs / runs;
    state.counters["eight_cpu_ms_per_device"] = eight.cpuMs / 8 / runs;
    if (eight.wakeUps) {
        state.counters["eight_wake_ups_per_device"] = *eight.wakeUps / 8 / runs;
    }
    state.counters["virtual_ratio"] = eight.virtualMs / one.virtualMs;
    state.counters["real_ratio"] = eight.realMs / one.realMs;
    state.counters["cpu_ratio"] = (eight.cpuMs / 8) / one.cpuMs;
}

// On the virtual clock: the procedures' pauses take no real time. The argument is how far, in
// milliseconds, a device's run may get ahead of the others before it lets them go on: the
// clock's own allowance, and none (the devices in step, a switch of threads at almost every
// pause) to show what the allowance saves.
void BM_StationOnVirtualTime(benchmark::State& state) {
    const milliseconds runAhead(state.range(0));
    CompareEightWithOne(
        state, [runAhead] { return std::make_unique<tarnwick::sim::VirtualClock>(runAhead); });
}

// On the real clock, as a bench would see it: the devices' and the procedures' pauses are real
// (about 12 s a run).
void BM_StationOnRealTime(benchmark::State& state) {
    CompareEightWithOne(state, [] { return std::make_unique<tarnwick::RealClock>(); });
}

BENCHMARK(BM_StationOnVirtualTime)
    ->ArgName("run_ahead_ms")
    ->Arg(tarnwick::sim::VirtualClock::kRunAhead.count())
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StationOnRealTime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
