#include "session/session_inhibitor.h"

#include <utility>

namespace tarnwick::session {

RiskInhibition::RiskInhibition(SessionInhibitor& inhibitor,
                               std::function<void(const std::string&)> tell)
    : inhibitor_(inhibitor), tell_(std::move(tell)) {}

RiskInhibition::~RiskInhibition() {
    SetDeviceAtRisk(false);
}

void RiskInhibition::SetDeviceAtRisk(bool atRisk) {
    std::scoped_lock lock(mutex_);
    if (atRisk && !held_) {
        const std::string refused = inhibitor_.Hold();
        held_ = refused.empty();
        if (!held_ && !told_ && tell_) {
            told_ = true;
            tell_("sleep and shutdown are not held off while the device is at risk (" + refused +
                  "): carrying on.");
        }
    } else if (!atRisk && held_) {
        inhibitor_.Release();
        held_ = false;
    }
}

}  // namespace tarnwick::session
