#pragma once

#include "dialog/dialog_view.h"
#include "update/worker_host.h"

namespace tarnwick::dialog {

// Hands a worker's host calls to the UI thread, where `target` applies them in the order they
// were made; the UI thread stays free to paint and to take clicks meanwhile. Clearing the pane,
// the buttons and the focus at the end of a run are applied before the worker goes on; the
// reports of every line (the line, the scroll, the focus, the progress) go as the view's
// ReportOnUiThread has them go.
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
