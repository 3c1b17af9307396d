#pragma once

#include <QTextEdit>
#include <vector>

#include "log/log_document.h"
#include "tests/app/rtf_reader.h"

namespace tarnwick::test {

// What the log should show: the appends' characters with their styles, CR LF read as one
// break. A break carries no style of its own, in any of the three views.
std::vector<RtfChar> ExpectedChars(const std::vector<AppendOp>& appends);

// What the pane shows, read from its text document.
std::vector<RtfChar> ShownChars(const QTextEdit& pane);

// Blanks the style of line breaks so that views can be compared.
std::vector<RtfChar> WithoutBreakStyles(std::vector<RtfChar> chars);

}  // namespace tarnwick::test
