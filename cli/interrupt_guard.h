#pragma once

#include <mutex>

namespace tarnwick::cli {

// What an interrupt does to a run. While the device is at risk (from the boot-loader request
// until its configuration is back) stopping would leave it without firmware or configuration:
// the first interrupt is held off, a further one stops the run all the same. At any other moment
// an interrupt stops the run at once.
class InterruptGuard {
public:
    enum class Verdict {
        Stop,        // nothing is at risk
        HoldOff,     // at risk: tell the operator, go on
        StopAtRisk,  // at risk, and the operator insists
    };

    // From the worker, as the risk begins and ends.
    void SetDeviceAtRisk(bool atRisk) {
        std::scoped_lock lock(mutex_);
        atRisk_ = atRisk;
    }

    // From the thread that waits for interrupts. `act` runs with the verdict while the risk
    // cannot change: an act that ends the process holds the worker back at its next change, so
    // a stop that was judged safe never lets the boot-loader request through.
    template <typename Act>
    void OnInterrupt(Act act) {
        std::scoped_lock lock(mutex_);
        Verdict verdict = Verdict::Stop;
        if (atRisk_) {
            verdict = heldOff_ ? Verdict::StopAtRisk : Verdict::HoldOff;
            heldOff_ = true;
        }
        act(verdict);
    }

    // The console or the session is closing: the system ends the process shortly whatever the
    // run does. Nothing at risk: stop now, while the log can still be written. At risk: go on
    // for as long as the system lets the run go on (it may yet get the configuration back); the
    // operator did not insist, so this never counts as the second interrupt.
    template <typename Act>
    void OnClosing(Act act) {
        std::scoped_lock lock(mutex_);
        act(atRisk_ ? Verdict::HoldOff : Verdict::Stop);
    }

private:
    std::mutex mutex_;
    bool atRisk_ = false;
    bool heldOff_ = false;
};

}  // namespace tarnwick::cli
