/*
 * Lends one USB connection, with its clock, firmware and backup folder, to each run's context;
 * Hold can open the device on it beforehand.
 */
#include "update/device_run.h"

#include <utility>

namespace tarnwick {

DeviceRun::DeviceRun(const Shared& shared, std::filesystem::path backupFolder)
    : clock_(shared.clock),
      firmware_(shared.firmware),
      backupFolder_(std::move(backupFolder)),
      usb_(shared.platform, shared.settings) {}

WorkerContext DeviceRun::Context(WorkerHost& host, std::recursive_mutex& workerLock,
                                 std::optional<std::string> location) {
    WorkerContext context{usb_, host, clock_, workerLock, firmware_, backupFolder_};
    context.deviceLocation = std::move(location);
    return context;
}

void DeviceRun::Hold(const std::optional<std::string>& location) {
    // Nonzero counts as not opened. The second result is dropped, so a caller is not told when
    // neither mode opens.
    if (usb_.OpenApplicationDevice(location) != 0) {
        (void)usb_.OpenBootloaderDevice(location);
    }
}

}  // namespace tarnwick
