#pragma once

// Holding off the session's end and the system's sleep while a device is at risk: from the
// boot-loader request until the configuration is back, a shutdown, a logout or a suspend would
// leave the device without firmware or configuration.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tarnwick::session {

// The system's side of it. One implementation per system (logind through sd-bus on Linux, the
// thread's execution state on Windows); a desktop front end may bring its own.
class SessionInhibitor {
public:
    virtual ~SessionInhibitor() = default;
    // Asks the system to hold off; empty when it does, else why not (one line).
    virtual std::string Hold() = 0;
    // Lets go of the hold taken by Hold.
    virtual void Release() = 0;
};

// The system's own, for a program called `who`.
std::unique_ptr<SessionInhibitor> MakeSystemInhibitor(const std::string& who);

// What a held-off session end or sleep is told as: the reason the system shows.
inline constexpr char kInhibitReason[] =
    "A Velmora device is being updated: stopping now would leave it without firmware or "
    "configuration.";

// Follows the device's risk: holds while it is at risk, lets go when it is not. Where the system
// has nobody to ask (no logind in a container or on CI), the run carries on, and says so once.
class RiskInhibition {
public:
    RiskInhibition(SessionInhibitor& inhibitor, std::function<void(const std::string&)> tell);
    ~RiskInhibition();
    RiskInhibition(const RiskInhibition&) = delete;
    RiskInhibition& operator=(const RiskInhibition&) = delete;

    void SetDeviceAtRisk(bool atRisk);

private:
    std::mutex mutex_;
    SessionInhibitor& inhibitor_;
    std::function<void(const std::string&)> tell_;
    bool held_ = false;
    bool told_ = false;
};

}  // namespace tarnwick::session
