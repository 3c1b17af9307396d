/*
 * Records log operations in call order and works out the log's contents by replaying them.
 * Appends, clears, scrolls and focus releases all go to the end of one list, ops_, and nothing
 * here takes an entry out again. Visible and Text walk that list from the start, so a clear
 * affects only the appends before it. The notice banner goes in through the same Append and is
 * replayed like other text.
 */
#include "log/log_document.h"

#include <utility>

namespace tarnwick {

void LogDocument::Append(const LogEntry& entry, std::u16string face) {
    ops_.emplace_back(AppendOp{entry, std::move(face)});
}

void LogDocument::Clear() {
    ops_.emplace_back(ClearOp{});
}

void LogDocument::Scroll() {
    ops_.emplace_back(ScrollOp{});
}

void LogDocument::ReleaseFocus() {
    ops_.emplace_back(ReleaseFocusOp{});
}

std::vector<AppendOp> LogDocument::Visible() const {
    std::vector<AppendOp> visible;
    for (const LogOp& op : ops_) {
        if (std::holds_alternative<ClearOp>(op)) {
            // Empties the replayed result, not the record: append A, clear, append B returns B
            // alone, while ops_ still holds three entries.
            visible.clear();
        } else if (const auto* append = std::get_if<AppendOp>(&op)) {
            visible.push_back(*append);
        }
    }
    return visible;
}

// Follows the same clear rule as Visible, but joins the texts with nothing between them, so each
// entry must bring its own line ends.
std::u16string LogDocument::Text() const {
    std::u16string text;
    for (const LogOp& op : ops_) {
        if (std::holds_alternative<ClearOp>(op)) {
            text.clear();
        } else if (const auto* append = std::get_if<AppendOp>(&op)) {
            text += append->entry.text;
        }
    }
    return text;
}

namespace {

LogEntry BannerLine(std::u16string text, bool bold, ColorRef colour) {
    LogEntry entry;
    entry.text = std::move(text);
    entry.bold = bold;
    entry.colour = colour;
    entry.height = kNormalHeight;
    return entry;
}

std::vector<LogEntry> MakeBannerLines() {
    const std::u16string rule =
        u"================================================================\r\n";
    return {
        BannerLine(rule, false, kGreen),
        BannerLine(u"NOTICE:\r\n", true, kRed),
        BannerLine(u"(1)Must close the main test program.\r\n", false, kYellow),
        BannerLine(u"(2)After successes upgraded must close this app and re-plug USB cable.\r\n",
                   false, kYellow),
        BannerLine(u"(3)NO NOT re-upgrade firmware.\r\n", false, kYellow),
        BannerLine(u"(4)When the program prompts the need to enter the application mode,\r\n",
                   false, kYellow),
        BannerLine(
            u"   and the title bar tips is boot loader mode, and the software that re-plug\r\n",
            false, kYellow),
        BannerLine(u"   USB cable suggested,in this case please re-plug in the USB device.\r\n",
                   false, kYellow),
        BannerLine(rule, false, kGreen),
        BannerLine(u"\r\n", true, kPaleYellowGreen),
    };
}

}  // namespace

const std::vector<LogEntry>& NoticeBannerLines() {
    // A function-local constant, built once; the lines never change.
    static const std::vector<LogEntry> lines = MakeBannerLines();
    return lines;
}

// Does not clear first: the banner follows whatever the log already shows, and a second call
// records it again.
void ShowNoticeBanner(LogDocument& log) {
    for (const LogEntry& line : NoticeBannerLines()) {
        log.Append(line, kArial);
    }
}

}  // namespace tarnwick
