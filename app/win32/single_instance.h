#pragma once

#include <array>
#include <string>

#include "app/win32/win32_handles.h"

namespace tarnwick::win32 {

// The two named mutexes that keep a second copy from running. The kernel releases them when the
// process ends, however it ends, so a crashed copy never blocks the next one.
class SingleInstanceGuard {
public:
    // False when either name is taken already (by another copy, or by any other program).
    bool Acquire();

private:
    std::array<UniqueHandle, 2> mutexes_;
};

}  // namespace tarnwick::win32
