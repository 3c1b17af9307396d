#include "app/ui_thread_host.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace tarnwick::app {

UiThreadHost::UiThreadHost(QObject& context, WorkerHost& target)
    : context_(context), target_(target) {}

void UiThreadHost::RunOnUi(const std::function<void()>& call) {
    if (QThread::currentThread() == context_.thread()) {
        call();  // a blocking queued call to our own thread would wait for ever
        return;
    }
    QMetaObject::invokeMethod(&context_, call, Qt::BlockingQueuedConnection);
}

void UiThreadHost::AppendLog(const LogEntry& entry, const std::u16string& faceName) {
    RunOnUi([&] { target_.AppendLog(entry, faceName); });
}

void UiThreadHost::ClearLog() {
    RunOnUi([&] { target_.ClearLog(); });
}

void UiThreadHost::ScrollToBottom() {
    RunOnUi([&] { target_.ScrollToBottom(); });
}

void UiThreadHost::ReleaseLogFocus() {
    RunOnUi([&] { target_.ReleaseLogFocus(); });
}

void UiThreadHost::SetButtonsEnabled(bool enabled) {
    RunOnUi([&] { target_.SetButtonsEnabled(enabled); });
}

void UiThreadHost::FocusAfterRun() {
    RunOnUi([&] { target_.FocusAfterRun(); });
}

void UiThreadHost::ShowProgress(int programmed, int total) {
    RunOnUi([&] { target_.ShowProgress(programmed, total); });
}

}  // namespace tarnwick::app
