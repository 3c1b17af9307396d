#pragma once

// What the main dialog decides from the device's state and the run's outcome, apart from the
// widgets that show it.

#include <string>
#include <vector>

#include "dialog/device_presence.h"
#include "update/workers.h"

namespace tarnwick::dialog {

// Recover acts only on a device waiting in its boot-loader, and never beside a running worker.
bool RecoverAvailable(PresentMode mode, bool workerRunning);

// A run that did not succeed and left the device in its boot-loader: "Upgrade" cannot reach it
// there, Recover can.
bool SuggestRecover(RunEnd end, PresentMode mode);

// Which items of the "Virtual device" menu would change anything.
struct VirtualDeviceItems {
    bool plugDevice = false;
    bool unplugDevice = false;
    bool plugUnrelated = true;  // another keyboard can always come
    bool unplugUnrelated = false;
};
VirtualDeviceItems VirtualDeviceItemsFor(bool devicePresent, int unrelatedInterfaces);

// The name a log is saved under: as typed, with ".rtf" added when the file name has no
// extension, so that the file shows in the dialog's "*.rtf" filter next time.
std::string WithRtfExtension(const std::string& typed);

// A scenario file's error for the operator, naming the file once whether or not the error
// already names it.
std::string ScenarioFileError(const std::string& path, const std::string& error);

// The detail of the note that refuses a run with several devices plugged in: their USB ports
// ("Plugged in at ports 1-2, 1-3."), a port the system does not tell as "(unknown)".
std::string SeveralDevicesDetail(const std::vector<std::string>& locations);

}  // namespace tarnwick::dialog
