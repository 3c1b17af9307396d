#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "log/log_document.h"

namespace tarnwick {

// Rich text of the appends (colours, bold, italic, underline, heights, face). `\`, `{`, `}` are
// escaped and every non-ASCII unit is written as \uN?, so no text can change the structure.
std::string ToRtf(const std::vector<AppendOp>& appends);

// The colour a log line prints in on white paper: the same hue, dark enough to read; greys and
// white print black.
ColorRef PrintColour(ColorRef shown);
// `rtf` for paper: every colour of its colour table replaced by its PrintColour; text, styles and
// everything else as they are.
std::string RtfForPrinting(std::string_view rtf);

// UTF-8 of a log text.
std::string ToUtf8(const std::u16string& text);

// Plain text for a terminal or a pipe: the appended text, CR LF written as LF, every other
// control character but TAB shown as U+FFFD.
std::string ToPlainText(const LogEntry& entry);

// 24-bit ANSI colour and bold around the text, CR LF written as LF, control characters as in
// ToPlainText.
std::string ToAnsi(const LogEntry& entry);

// One JSON object per operation (no trailing newline):
// {"op":"append","text":...,"bold":...,"italic":...,"underline":...,"colour":"0x00BBGGRR",
//  "height":...,"face":"Arial"}, {"op":"clear"}, {"op":"scroll"}, {"op":"release_focus"}.
std::string ToJsonLine(const LogOp& op);
// The closing object: {"op":"end","status":...}.
std::string JsonEndLine(int status);
// The same for one device of several: "device" (its USB port location) comes first,
// {"device":"1-2","op":"clear"}.
std::string ToJsonLine(const LogOp& op, const std::string& device);
std::string JsonEndLine(int status, const std::string& device);
// The closing object of a run over several devices: {"op":"end","status":1,"passed":6,"failed":2}.
std::string JsonStationEndLine(int status, int passed, int failed);

}  // namespace tarnwick
