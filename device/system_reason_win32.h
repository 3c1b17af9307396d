#pragma once

#include <string>

namespace tarnwick {

// A Windows error code as a reason for the operator, in UTF-8: the usual ones ("no such file",
// "permission denied", "in use by another program") in the same words on every system and in
// every language, the rest as the system says them.
std::string SystemReason(unsigned long error);

}  // namespace tarnwick
