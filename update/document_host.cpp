/*
 * Turns each log call into an operation value that Emit applies to the stored document and then
 * hands to the listener. Button and focus calls bypass Emit: they change their fields under
 * mutex_, reach no listener and still count after Close. Progress goes straight to its own
 * listener and is not stored.
 */
#include "update/document_host.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace tarnwick {

DocumentHost::DocumentHost(Listener listener, ProgressListener progress)
    : listener_(std::move(listener)), progress_(std::move(progress)) {}

void DocumentHost::AppendLog(const LogEntry& entry, const std::u16string& faceName) {
    Emit(AppendOp{entry, faceName});
}

void DocumentHost::ClearLog() {
    Emit(ClearOp{});
}

void DocumentHost::ScrollToBottom() {
    Emit(ScrollOp{});
}

void DocumentHost::ReleaseLogFocus() {
    Emit(ReleaseFocusOp{});
}

void DocumentHost::SetButtonsEnabled(bool enabled) {
    std::scoped_lock lock(mutex_);
    buttonsEnabled_ = enabled;
    // Repeats are kept: enabling twice adds two entries.
    buttonHistory_.push_back(enabled);
}

void DocumentHost::FocusAfterRun() {
    std::scoped_lock lock(mutex_);
    ++focusAfterRun_;
}

void DocumentHost::ShowProgress(int programmed, int total) {
    // Serialised with the log ops so a listener sees progress and lines in one order.
    std::scoped_lock order(emitMutex_);
    if (progress_ && !closed_) {
        progress_(programmed, total);
    }
}

// Returns a copy made under the lock, so later operations do not alter what the caller holds.
LogDocument DocumentHost::Document() const {
    std::scoped_lock lock(mutex_);
    return document_;
}

bool DocumentHost::ButtonsEnabled() const {
    std::scoped_lock lock(mutex_);
    return buttonsEnabled_;
}

std::vector<bool> DocumentHost::ButtonHistory() const {
    std::scoped_lock lock(mutex_);
    return buttonHistory_;
}

int DocumentHost::FocusAfterRunCount() const {
    std::scoped_lock lock(mutex_);
    return focusAfterRun_;
}

void DocumentHost::Close() {
    // A listener must not call this: its thread already holds emitMutex_, which is not recursive.
    std::scoped_lock order(emitMutex_);
    closed_ = true;
}

void DocumentHost::Emit(const LogOp& op) {
    // emitMutex_ keeps the listener's order equal to the document's; the listener runs outside
    // mutex_ so it may read the document back.
    std::scoped_lock order(emitMutex_);
    // Tested under emitMutex_, so an operation is either delivered whole before Close returns or
    // dropped whole.
    if (closed_) {
        return;
    }
    {
        std::scoped_lock lock(mutex_);
        std::visit(
            [this](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, AppendOp>) {
                    document_.Append(o.entry, o.face);
                } else if constexpr (std::is_same_v<T, ClearOp>) {
                    document_.Clear();
                } else if constexpr (std::is_same_v<T, ScrollOp>) {
                    document_.Scroll();
                } else {
                    // Takes every remaining alternative, so a new operation type needs its own
                    // branch above.
                    document_.ReleaseFocus();
                }
            },
            op);
    }
    // The document already includes this operation when the listener reads it.
    if (listener_) {
        listener_(op);
    }
}

}  // namespace tarnwick
