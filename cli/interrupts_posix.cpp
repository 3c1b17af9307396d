// SIGINT, SIGTERM and SIGHUP through a self-pipe. The signals are blocked in the thread that
// catches them (and so in every thread it starts afterwards) and let through only while that
// thread waits in pselect: the handler then runs there and nowhere else, and no device read of
// another thread ever fails with EINTR.

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "cli/interrupts.h"

namespace tarnwick::cli {

namespace {

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};
constexpr unsigned char kWakeByte = 0;  // no signal has number 0

// The handler's only way out: the write end of the pipe of the one live source.
volatile std::sig_atomic_t gSignalPipe = -1;

extern "C" void OnInterruptSignal(int signal) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds enough interrupts to act on.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe, &byte, 1);
    errno = savedErrno;
}

sigset_t InterruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

class PosixInterrupts final : public InterruptSource {
public:
    PosixInterrupts(int readEnd, int writeEnd) : read_(readEnd), write_(writeEnd) {
        gSignalPipe = write_;
        struct sigaction action {};
        action.sa_handler = OnInterruptSignal;
        action.sa_mask = InterruptSignals();
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &action, &oldActions_[i]);
        }
        const sigset_t blocked = InterruptSignals();
        ::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask_);
        waitMask_ = oldMask_;
        for (const int signal : kSignals) {
            sigdelset(&waitMask_, signal);
        }
    }

    ~PosixInterrupts() override {
        // Unblocked while our handler is still in place: an interrupt that came after the run
        // ended lands in the pipe, not on a process that is finishing its exit.
        ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &oldActions_[i], nullptr);
        }
        gSignalPipe = -1;
        ::close(read_);
        ::close(write_);
    }

    PosixInterrupts(const PosixInterrupts&) = delete;
    PosixInterrupts& operator=(const PosixInterrupts&) = delete;

    Event Wait() override {
        for (;;) {
            unsigned char byte = 0;
            const ssize_t got = ::read(read_, &byte, 1);
            if (got == 1) {
                return byte == kWakeByte ? Event::Woken : Event::Interrupt;
            }
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(read_, &readable);
            // The signals are let through only here; one that was pending is handled at once.
            const int ready =
                ::pselect(read_ + 1, &readable, nullptr, nullptr, nullptr, &waitMask_);
            if (ready < 0 && errno != EINTR) {
                // The pipe cannot be waited on: nothing more will come through it.
                return Event::Woken;
            }
        }
    }

    void Wake() override {
        const unsigned char byte = kWakeByte;
        while (::write(write_, &byte, 1) < 0 && errno == EINTR) {
        }
    }

private:
    int read_;
    int write_;
    std::array<struct sigaction, kSignals.size()> oldActions_{};
    sigset_t oldMask_{};
    sigset_t waitMask_{};
};

}  // namespace

std::unique_ptr<InterruptSource> CatchInterrupts() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return nullptr;
    }
    return std::make_unique<PosixInterrupts>(fds[0], fds[1]);
}

}  // namespace tarnwick::cli
