#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// What a terminal would obey rather than show: the C0 controls but TAB, DEL and the C1 controls.
bool IsTerminalControl(char32_t codePoint);

// Text that goes to the terminal but comes from elsewhere (a file, a device, the system): every
// control character, TAB aside, and every byte that is not part of a valid UTF-8 sequence is
// shown as U+FFFD, so such text can neither move the cursor, retitle the window, restyle what
// follows nor break a line in two.
std::string TerminalSafe(std::string_view utf8);
// The same for text of several lines: each LF stays, what lies between is made safe.
std::string TerminalSafeLines(std::string_view utf8);

}  // namespace tarnwick
