// A stop at every report of a run: the traffic is stopped (as the command-line program does
// before it ends on an interrupt) right after the n-th report written, for every n. Once the
// stop returns, the device never waits for the rest of a command, and nothing more reaches it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/tracing_platform.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_clock.h"
#include "tests/campaign/campaign_rig.h"
#include "tests/update/update_rig.h"
#include "update/document_host.h"
#include "update/firmware_script.h"
#include "update/recovery.h"
#include "update/workers.h"

namespace tarnwick::campaign {
namespace {

using Worker = RunEnd (*)(WorkerContext&);

// One run on virtual time whose connection is closed from inside its n-th report write, that is
// at a moment when the worker is in the middle of some exchange.
class InterruptedRun {
public:
    InterruptedRun(const sim::Scenario& scenario, int stopAt)
        : bus_(clock_, scenario, DeviceSettings::Defaults()),
          traced_(bus_, [this](const std::string& line) { OnTrace(line); }),
          usb_(traced_, DeviceSettings::Defaults()),
          context_{usb_, host_, clock_, workerLock_, EmbeddedFirmwareScript(), dir_.Path()},
          stopAt_(stopAt) {}

    sim::VirtualBus& Bus() { return bus_; }
    const std::filesystem::path& Folder() const { return dir_.Path(); }

    struct Outcome {
        bool stopped = false;     // the n-th report came
        bool midCommand = false;  // the device waited for the rest of a command
    };

    // Runs `worker`; stops the traffic once the n-th report is written, checks the device, then
    // lets the run finish.
    Outcome Run(Worker worker) {
        (void)usb_.OpenApplicationDevice();
        std::thread thread([&] {
            worker(context_);
            std::scoped_lock lock(mutex_);
            finished_ = true;
            changed_.notify_all();
        });
        Outcome outcome;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return closed_ || finished_; });
            outcome.stopped = closed_;
        }
        if (outcome.stopped) {
            usb_.StopTraffic();
            outcome.midCommand = bus_.AwaitingRestOfCommand();
            usb_.ResumeTraffic();
        }
        thread.join();
        return outcome;
    }

private:
    void OnTrace(const std::string& line) {
        if (!line.starts_with("> ")) {
            return;
        }
        if (++written_ == stopAt_) {
            // The worker holds the connection here: the stop comes in the middle of its step.
            usb_.DeviceLock.Close();
            std::scoped_lock lock(mutex_);
            closed_ = true;
            changed_.notify_all();
        }
    }

    sim::VirtualClock clock_;
    sim::VirtualBus bus_;
    TracingPlatform traced_;
    CUSBHardWare usb_;
    DocumentHost host_;
    std::recursive_mutex workerLock_;
    test::TempDir dir_;
    WorkerContext context_;
    const int stopAt_;
    std::atomic<int> written_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    bool finished_ = false;
};

struct PointCase {
    const char* name;
    Worker worker;
    sim::Scenario (*scenario)();
    std::vector<std::uint8_t> (*leftover)();  // "membuff.bin" in the run's folder; null: none
    int minPoints;  // a run of this kind writes at least this many reports
};

void PrintTo(const PointCase& c, std::ostream* os) {
    *os << c.name;
}

class InterruptPointCampaign : public ::testing::TestWithParam<PointCase> {};

TEST_P(InterruptPointCampaign, StopNeverLeavesACommandHalfSent) {
    const PointCase& c = GetParam();
    int points = 0;
    for (int n = 1;; ++n) {
        InterruptedRun run(c.scenario(), n);
        if (c.leftover != nullptr) {
            test::WriteFile(run.Folder() / "membuff.bin", c.leftover());
        }
        const InterruptedRun::Outcome outcome = run.Run(c.worker);
        if (!outcome.stopped) {
            break;  // the run wrote fewer than n reports: every point is done
        }
        ++points;
        EXPECT_FALSE(outcome.midCommand) << c.name << ": stopped after report " << n;
    }
    EXPECT_GE(points, c.minPoints);
    std::printf("%s: %d interrupt points\n", c.name, points);
}

sim::Scenario FreshDevice() {
    return {};
}

sim::Scenario LatestVersionErased() {
    return LatestVersionWithLeftover().scenario;
}

std::vector<std::uint8_t> LeftoverOfLatest() {
    return BackupImageOf(LatestVersionWithLeftover().originals);
}

sim::Scenario WaitingInBootloader() {
    sim::Scenario scenario;
    scenario.mode = sim::DeviceMode::Bootloader;
    scenario.imageComplete = false;
    return scenario;
}

std::vector<std::uint8_t> SavedConfiguration() {
    return test::BackupPattern(7);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, InterruptPointCampaign,
    ::testing::Values(PointCase{"Upgrade", &RunUpgrade, &FreshDevice, nullptr, 400},
                      // Nothing to program: a leftover backup written back and read back.
                      PointCase{"LatestVersionWithLeftover", &RunUpgrade, &LatestVersionErased,
                                &LeftoverOfLatest, 30},
                      PointCase{"Recovery", &RunRecovery, &WaitingInBootloader, &SavedConfiguration,
                                300}),
    [](const ::testing::TestParamInfo<PointCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::campaign
