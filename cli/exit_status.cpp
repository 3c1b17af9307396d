/*
 * Maps the end of a run, or the number of devices listed, to the process exit status.
 */
#include "cli/exit_status.h"

namespace tarnwick::cli {

int ExitStatusFor(RunEnd end) {
    switch (end) {
    case RunEnd::Succeeded:
        return kExitSucceeded;
    case RunEnd::EndedEarly:
    case RunEnd::Failed:
    case RunEnd::SettingsNotApplied:  // updated, but not as a bench expects it
    case RunEnd::NoBackupToRestore:
        return kExitFailed;
    }
    // Reached only by a value outside the cases above; it counts as a failure, never as success.
    return kExitFailed;
}

std::string NoDeviceAt(const std::string& location) {
    return "No Velmora device found at " + location + ".";
}

int ExitStatusForList(std::size_t devicesFound) {
    return devicesFound > 0 ? kExitSucceeded : kExitFailed;
}

}  // namespace tarnwick::cli
