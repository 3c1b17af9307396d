#pragma once

#include <string>
#include <variant>
#include <vector>

#include "log/log_entry.h"

namespace tarnwick {

// One operation on the log pane, in the order it happened.
struct AppendOp {
    LogEntry entry;
    std::u16string face;
    bool operator==(const AppendOp&) const = default;
};
struct ClearOp {
    bool operator==(const ClearOp&) const = default;
};
struct ScrollOp {  // scroll to the bottom
    bool operator==(const ScrollOp&) const = default;
};
struct ReleaseFocusOp {
    bool operator==(const ReleaseFocusOp&) const = default;
};
using LogOp = std::variant<AppendOp, ClearOp, ScrollOp, ReleaseFocusOp>;

// Everything written to the log pane. Not thread-safe; its owner serialises.
class LogDocument {
public:
    void Append(const LogEntry& entry, std::u16string face = kArial);
    void Clear();
    void Scroll();
    void ReleaseFocus();

    const std::vector<LogOp>& Operations() const { return ops_; }
    // The appends since the last clear: what the pane shows now.
    std::vector<AppendOp> Visible() const;
    // The visible text, as the pane holds it.
    std::u16string Text() const;

private:
    std::vector<LogOp> ops_;
};

// The ten-line notice block the dialog writes when it finds the device in application mode.
void ShowNoticeBanner(LogDocument& log);
const std::vector<LogEntry>& NoticeBannerLines();

}  // namespace tarnwick
