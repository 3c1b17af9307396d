// logind's inhibitor lock, taken over the system bus with sd-bus: "block" for sleep and shutdown,
// held as long as the file descriptor logind hands back stays open.

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

#include "session/session_inhibitor.h"

namespace tarnwick::session {

namespace {

// A bus that does not answer must not hold up the run for sd-bus's default 25 s.
constexpr std::uint64_t kCallTimeoutUsec = 2'000'000;

std::string Failure(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error < 0 ? -error : error);
}

class LogindInhibitor final : public SessionInhibitor {
public:
    explicit LogindInhibitor(std::string who) : who_(std::move(who)) {}
    ~LogindInhibitor() override { Release(); }

    std::string Hold() override {
        sd_bus* bus = nullptr;
        int result = sd_bus_open_system(&bus);
        if (result < 0) {
            return Failure("no system bus", result);
        }
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error{};  // SD_BUS_ERROR_NULL, without C's compound literal
        std::string refused;
        result = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1",
                                                "/org/freedesktop/login1",
                                                "org.freedesktop.login1.Manager", "Inhibit");
        if (result >= 0) {
            result = sd_bus_message_append(call, "ssss", "sleep:shutdown", who_.c_str(),
                                           kInhibitReason, "block");
        }
        if (result >= 0) {
            result = sd_bus_call(bus, call, kCallTimeoutUsec, &error, &reply);
        }
        int fd = -1;
        if (result >= 0) {
            result = sd_bus_message_read(reply, "h", &fd);
        }
        if (result >= 0) {
            // The reply owns its descriptor: keep a copy of our own.
            fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (fd_ < 0) {
                refused = Failure("logind's lock", errno);
            }
        } else if (sd_bus_error_is_set(&error)) {
            refused =
                std::string("logind: ") + (error.message != nullptr ? error.message : error.name);
        } else {
            refused = Failure("logind", result);
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        sd_bus_flush_close_unref(bus);
        return refused;
    }

    void Release() override {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    std::string who_;
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<SessionInhibitor> MakeSystemInhibitor(const std::string& who) {
    return std::make_unique<LogindInhibitor>(who);
}

}  // namespace tarnwick::session
