#pragma once

#include <memory>

namespace tarnwick::cli {

// The operator's requests to stop (Ctrl-C, a closed terminal, a polite kill), delivered as
// events that the run waits for, instead of killing the process wherever it is. One platform
// file implements it.
class InterruptSource {
public:
    enum class Event {
        Interrupt,  // the operator asked to stop
        // The console is being closed, or the session ends: the system ends the process shortly,
        // whatever it does (Windows; on POSIX a closed terminal is an interrupt)
        Closing,
        Woken,  // Wake() was called
    };

    virtual ~InterruptSource() = default;

    // Blocks until an interrupt arrives or Wake() is called. An interrupt that came while
    // nobody waited is not lost: the next Wait() returns it.
    virtual Event Wait() = 0;
    // Ends the current or the next Wait(); callable from any thread.
    virtual void Wake() = 0;
};

// Starts catching interrupts for this process; the old handling comes back when the object
// goes. Create it before any thread that does device work: such threads then never have their
// reads or pauses cut short by an interrupt. One at a time. Nothing when the platform refuses,
// and interrupts keep their usual effect.
std::unique_ptr<InterruptSource> CatchInterrupts();

}  // namespace tarnwick::cli
