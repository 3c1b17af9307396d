/*
 * Carries a worker's calls to `target_` over to the UI thread: each override wraps the matching
 * call in a lambda and blocks in RunAndWait until it has run. That wait is what lets the lambdas
 * capture by reference, since the caller's arguments stay alive until then.
 */
#include "app/ui_thread_host.h"

namespace tarnwick::app {

UiThreadHost::UiThreadHost(WorkerHost& target) : target_(target) {}

void UiThreadHost::AppendLog(const LogEntry& entry, const std::u16string& faceName) {
    handOff_.RunAndWait([&] { target_.AppendLog(entry, faceName); });
}

void UiThreadHost::ClearLog() {
    handOff_.RunAndWait([&] { target_.ClearLog(); });
}

void UiThreadHost::ScrollToBottom() {
    handOff_.RunAndWait([&] { target_.ScrollToBottom(); });
}

void UiThreadHost::ReleaseLogFocus() {
    handOff_.RunAndWait([&] { target_.ReleaseLogFocus(); });
}

void UiThreadHost::SetButtonsEnabled(bool enabled) {
    handOff_.RunAndWait([&] { target_.SetButtonsEnabled(enabled); });
}

void UiThreadHost::FocusAfterRun() {
    handOff_.RunAndWait([&] { target_.FocusAfterRun(); });
}

void UiThreadHost::ShowProgress(int programmed, int total) {
    handOff_.RunAndWait([&] { target_.ShowProgress(programmed, total); });
}

}  // namespace tarnwick::app
