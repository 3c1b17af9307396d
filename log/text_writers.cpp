#include <string>

#include "log/terminal_text.h"
#include "log/utf16.h"
#include "log/writers.h"

namespace tarnwick {
namespace {

// Calls `onText` for each run of text between line ends and `onNewline` for each line end;
// CR LF, a lone CR and a lone LF each count as one line end.
template <typename OnText, typename OnNewline>
void SplitLines(std::u16string_view text, OnText onText, OnNewline onNewline) {
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char16_t unit = text[pos];
        if (unit != u'\r' && unit != u'\n') {
            ++pos;
            continue;
        }
        onText(text.substr(start, pos - start));
        onNewline();
        pos += (unit == u'\r' && pos + 1 < text.size() && text[pos + 1] == u'\n') ? 2 : 1;
        start = pos;
    }
    onText(text.substr(start));
}

// The text between line ends with every terminal control character shown as U+FFFD: text from
// a device must not move the cursor, retitle the window or restyle what follows.
void AppendTerminalSafe(std::string& out, std::u16string_view run) {
    std::size_t pos = 0;
    while (pos < run.size()) {
        const char32_t codePoint = NextCodePoint(run, pos);
        AppendUtf8(out, IsTerminalControl(codePoint) ? kReplacementChar : codePoint);
    }
}

}  // namespace

std::string ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        AppendUtf8(out, NextCodePoint(text, pos));
    }
    return out;
}

std::string ToPlainText(const LogEntry& entry) {
    std::string out;
    SplitLines(
        entry.text, [&](std::u16string_view run) { AppendTerminalSafe(out, run); },
        [&] { out += '\n'; });
    return out;
}

std::string ToAnsi(const LogEntry& entry) {
    const unsigned red = entry.colour & 0xFF;
    const unsigned green = (entry.colour >> 8) & 0xFF;
    const unsigned blue = (entry.colour >> 16) & 0xFF;
    std::string style = "\x1b[38;2;" + std::to_string(red) + ";" + std::to_string(green) + ";" +
                        std::to_string(blue) + "m";
    if (entry.bold) {
        style += "\x1b[1m";
    }

    std::string out;
    SplitLines(
        entry.text,
        [&](std::u16string_view run) {
            if (run.empty()) {
                return;
            }
            out += style;
            AppendTerminalSafe(out, run);
            // Reset before any line end, so a colour never bleeds into the next line.
            out += "\x1b[0m";
        },
        [&] { out += '\n'; });
    return out;
}

}  // namespace tarnwick
