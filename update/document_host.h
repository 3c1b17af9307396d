#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "log/log_document.h"
#include "update/worker_host.h"

namespace tarnwick {

// A host without a window: keeps the log as a document, remembers the buttons and the focus
// steps, and hands every log-pane operation to an optional listener as it happens (the CLI
// streams them; tests read the document afterwards). Thread-safe; a listener must not write to
// this host, but may read it back.
class DocumentHost : public WorkerHost {
public:
    using Listener = std::function<void(const LogOp&)>;
    using ProgressListener = std::function<void(int programmed, int total)>;

    explicit DocumentHost(Listener listener = {}, ProgressListener progress = {});

    void AppendLog(const LogEntry& entry, const std::u16string& faceName) override;
    void ClearLog() override;
    void ScrollToBottom() override;
    void ReleaseLogFocus() override;
    void SetButtonsEnabled(bool enabled) override;
    void FocusAfterRun() override;
    void ShowProgress(int programmed, int total) override;

    // From now on the worker's lines and progress reach neither the document nor the listeners:
    // a run being stopped must not report what it did after the stop began (its verdict among
    // them). Waits for a line being handed over.
    void Close();

    LogDocument Document() const;
    bool ButtonsEnabled() const;
    // Every SetButtonsEnabled call, in order.
    std::vector<bool> ButtonHistory() const;
    int FocusAfterRunCount() const;

private:
    void Emit(const LogOp& op);

    std::mutex emitMutex_;  // taken before mutex_; held while the listeners run
    mutable std::mutex mutex_;
    LogDocument document_;
    bool buttonsEnabled_ = true;
    std::vector<bool> buttonHistory_;
    int focusAfterRun_ = 0;
    bool closed_ = false;  // under emitMutex_
    Listener listener_;
    ProgressListener progress_;
};

}  // namespace tarnwick
