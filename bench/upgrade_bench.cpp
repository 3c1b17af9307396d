// A whole upgrade on the virtual device and clock: the program's own CPU time per run, and the
// run's virtual duration against the pauses it makes plus the device's per-report time.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>

#include "device/usb_hardware.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_clock.h"
#include "update/document_host.h"
#include "update/firmware_script.h"
#include "update/workers.h"

namespace {

using std::chrono::milliseconds;

// Sums the worker's pauses on top of the virtual clock.
class PauseSummingClock final : public tarnwick::Clock {
public:
    explicit PauseSummingClock(tarnwick::Clock& inner) : inner_(inner) {}
    milliseconds Now() const override { return inner_.Now(); }
    void SleepFor(milliseconds duration) override {
        paused += duration;
        inner_.SleepFor(duration);
    }
    milliseconds paused{0};

private:
    tarnwick::Clock& inner_;
};

void BM_FullUpgradeOnVirtualDevice(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::filesystem::path dir = pattern;
    const tarnwick::DeviceSettings settings = tarnwick::DeviceSettings::Defaults();

    double virtualMs = 0;
    double pausedMs = 0;
    double reports = 0;
    bool allSucceeded = true;
    for (auto _ : state) {
        state.PauseTiming();
        tarnwick::sim::VirtualClock clock;
        tarnwick::sim::VirtualBus bus(clock, tarnwick::sim::Scenario{}, settings);
        tarnwick::CUSBHardWare usb(bus, settings);
        PauseSummingClock workerClock(clock);
        tarnwick::DocumentHost host;
        std::recursive_mutex workerLock;
        tarnwick::WorkerContext context{
            usb, host, workerClock, workerLock, tarnwick::EmbeddedFirmwareScript(), dir};
        const milliseconds start = clock.Now();
        state.ResumeTiming();

        allSucceeded &= tarnwick::RunUpgrade(context) == tarnwick::RunEnd::Succeeded;

        state.PauseTiming();
        virtualMs = double((clock.Now() - start).count());
        pausedMs = double(workerClock.paused.count());
        reports = double(bus.Traffic().size());
        state.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
    if (!allSucceeded) {
        state.SkipWithError("the upgrade did not succeed");
        return;
    }
    // Figures of the last run (every run is the same on the virtual clock).
    state.counters["virtual_ms"] = virtualMs;
    state.counters["pauses_ms"] = pausedMs;
    state.counters["reports"] = reports;  // 1 ms of device time each (usb_ms)
    state.counters["virtual_over_pauses_plus_reports_ms"] = virtualMs - pausedMs - reports;
}

BENCHMARK(BM_FullUpgradeOnVirtualDevice)->Unit(benchmark::kMillisecond);

}  // namespace
