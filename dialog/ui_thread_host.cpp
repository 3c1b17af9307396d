/*
 * Wraps each worker call in a closure that makes the same call on `target_`, and sends it through
 * the view by one of two routes. RunOnUiThread returns only after the closure has run, so those
 * closures capture by reference. Reports may still be queued when the method returns, so they
 * carry copies.
 */
#include "dialog/ui_thread_host.h"

namespace tarnwick::dialog {

UiThreadHost::UiThreadHost(DialogView& view, WorkerHost& target) : view_(view), target_(target) {}

void UiThreadHost::AppendLog(const LogEntry& entry, const std::u16string& faceName) {
    // `entry` and `faceName` are copied, since the caller's objects may be gone when a queued
    // report runs.
    view_.ReportOnUiThread([this, entry, faceName] { target_.AppendLog(entry, faceName); });
}

void UiThreadHost::ClearLog() {
    view_.RunOnUiThread([&] { target_.ClearLog(); });
}

void UiThreadHost::ScrollToBottom() {
    view_.ReportOnUiThread([this] { target_.ScrollToBottom(); });
}

void UiThreadHost::ReleaseLogFocus() {
    view_.ReportOnUiThread([this] { target_.ReleaseLogFocus(); });
}

void UiThreadHost::SetButtonsEnabled(bool enabled) {
    view_.RunOnUiThread([&] { target_.SetButtonsEnabled(enabled); });
}

void UiThreadHost::FocusAfterRun() {
    view_.RunOnUiThread([&] { target_.FocusAfterRun(); });
}

void UiThreadHost::ShowProgress(int programmed, int total) {
    view_.ReportOnUiThread([this, programmed, total] { target_.ShowProgress(programmed, total); });
}

void UiThreadHost::SetDeviceAtRisk(bool atRisk) {
    view_.RunOnUiThread([&] { target_.SetDeviceAtRisk(atRisk); });
}

}  // namespace tarnwick::dialog
