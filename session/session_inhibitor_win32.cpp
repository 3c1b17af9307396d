// Windows: the system kept awake through the execution state of the thread that takes the hold
// (the worker's, for the length of the risk). Refusing the session's end needs a window, and is
// the desktop program's: a console program is told by its console handler instead.

#include <windows.h>

#include "session/session_inhibitor.h"

namespace tarnwick::session {

namespace {

class ExecutionStateInhibitor final : public SessionInhibitor {
public:
    // Its result is the state before, which may be none at all: nothing to tell a failure by.
    std::string Hold() override {
        ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
        return {};
    }

    void Release() override { ::SetThreadExecutionState(ES_CONTINUOUS); }
};

}  // namespace

std::unique_ptr<SessionInhibitor> MakeSystemInhibitor(const std::string&) {
    return std::make_unique<ExecutionStateInhibitor>();
}

}  // namespace tarnwick::session
