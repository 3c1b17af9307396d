/*
 * Copies the device options of a parsed command line into the session's backend options, deriving
 * the simulate flag through Simulate().
 */
#include "cli/backend.h"

namespace tarnwick::cli {

session::BackendOptions BackendOptionsOf(const DeviceOptions& options) {
    session::BackendOptions backend;
    backend.simulate = options.Simulate();
    backend.scenarioFile = options.scenarioFile;
    backend.virtualTime = options.virtualTime;
    backend.trace = options.trace;
    return backend;
}

}  // namespace tarnwick::cli
