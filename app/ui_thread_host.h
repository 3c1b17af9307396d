#pragma once

#include <functional>

#include "update/worker_host.h"

class QObject;

namespace tarnwick::app {

// Hands a worker's host calls to the UI thread. Each call is applied there by `target` before
// the worker goes on (a blocking queued call), so a worker's line is on screen before its next
// device exchange, and the UI thread stays free to paint and to take clicks meanwhile.
// Never hold the connection's DeviceLock while calling it: the UI thread may need that lock.
class UiThreadHost final : public WorkerHost {
public:
    // `context` lives on the UI thread and outlives every worker.
    UiThreadHost(QObject& context, WorkerHost& target);

    void AppendLog(const LogEntry& entry, const std::u16string& faceName) override;
    void ClearLog() override;
    void ScrollToBottom() override;
    void ReleaseLogFocus() override;
    void SetButtonsEnabled(bool enabled) override;
    void FocusAfterRun() override;
    void ShowProgress(int programmed, int total) override;

private:
    void RunOnUi(const std::function<void()>& call);

    QObject& context_;
    WorkerHost& target_;
};

}  // namespace tarnwick::app
