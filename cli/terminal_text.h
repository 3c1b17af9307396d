#pragma once

#include <string>
#include <string_view>

namespace tarnwick::cli {

// Text that goes to the terminal but comes from elsewhere (a file, a device, the system): every
// control character, TAB aside, and every byte that is not part of a valid UTF-8 sequence is
// shown as U+FFFD, so such text can neither move the cursor, retitle the window, restyle what
// follows nor break a line in two.
std::string TerminalSafe(std::string_view utf8);

}  // namespace tarnwick::cli
