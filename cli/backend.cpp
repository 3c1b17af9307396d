#include "cli/backend.h"

namespace tarnwick::cli {

session::SessionOptions SessionOptionsOf(const DeviceOptions& options,
                                         const std::optional<std::string>& firmwareFile) {
    session::SessionOptions session;
    session.settingsFile = options.settingsFile;
    session.firmwareFile = firmwareFile;
    session.backend.simulate = options.Simulate();
    session.backend.scenarioFile = options.scenarioFile;
    session.backend.virtualTime = options.virtualTime;
    session.backend.trace = options.trace;
    return session;
}

}  // namespace tarnwick::cli
