#pragma once

#include "dialog/dialog_view.h"
#include "update/worker_host.h"

namespace tarnwick::dialog {

// Hands a worker's host calls to the UI thread. Each call is applied there by `target` before
// the worker goes on, so a worker's line is on screen before its next device exchange, and the
// UI thread stays free to paint and to take clicks meanwhile.
// Never hold the connection's DeviceLock while calling it: the UI thread may need that lock.
class UiThreadHost final : public WorkerHost {
public:
    // `target` is used on the UI thread only; both outlive every worker.
    UiThreadHost(DialogView& view, WorkerHost& target);

    void AppendLog(const LogEntry& entry, const std::u16string& faceName) override;
    void ClearLog() override;
    void ScrollToBottom() override;
    void ReleaseLogFocus() override;
    void SetButtonsEnabled(bool enabled) override;
    void FocusAfterRun() override;
    void ShowProgress(int programmed, int total) override;
    void SetDeviceAtRisk(bool atRisk) override;

private:
    DialogView& view_;
    WorkerHost& target_;
};

}  // namespace tarnwick::dialog
