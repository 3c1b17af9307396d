#pragma once

#include <string>

#include "log/log_entry.h"

namespace tarnwick {

// What a worker may do to its front end: the log pane, the four buttons, the focus. The desktop
// program applies each call on its UI thread before the worker goes on; the CLI and the tests
// record them.
class WorkerHost {
public:
    virtual ~WorkerHost() = default;

    virtual void AppendLog(const LogEntry& entry, const std::u16string& faceName) = 0;
    virtual void ClearLog() = 0;
    // Scroll the pane to its end (no focus step).
    virtual void ScrollToBottom() = 0;
    // Take the keyboard focus off the pane (focus to "Upgrade").
    virtual void ReleaseLogFocus() = 0;
    // "Upgrade", "OK", "Cancel" and "Get Firmware Version", in this order.
    virtual void SetButtonsEnabled(bool enabled) = 0;
    // The focus steps of a worker's common end.
    virtual void FocusAfterRun() = 0;
    // Pages programmed so far out of the image's page count; total 0 hides the progress.
    virtual void ShowProgress(int programmed, int total) {
        (void)programmed;
        (void)total;
    }
    // True from just before the boot-loader request (for a device found in its boot-loader:
    // from the start) until the configuration is back on the device running its firmware, or
    // the run ends: stopping meanwhile leaves the device without firmware or configuration, so
    // a front end may hold off the operator's interrupt, and the session's end and sleep.
    virtual void SetDeviceAtRisk(bool atRisk) { (void)atRisk; }
};

// ScrollToBottom then ReleaseLogFocus.
void ScrollLogToEnd(WorkerHost& host);

}  // namespace tarnwick
