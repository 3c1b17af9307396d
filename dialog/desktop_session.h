#pragma once

// What the desktop program runs on, built from its command line the same way by both front ends:
// the device settings, the device side (the hardware, or the virtual bus and its clock) and the
// main dialog's setup.

#include <memory>
#include <optional>
#include <string>

#include "dialog/command_line.h"
#include "dialog/dialog_logic.h"
#include "session/backend.h"

namespace tarnwick::dialog {

class DesktopSession {
public:
    struct Result;
    // `scenarioFolder`: where "Switch scenario..." starts looking, under simulation.
    static Result Start(const AppOptions& options, const std::string& scenarioFolder);

    // The dialog's setup. It refers to this session's platform and clock: the session outlives
    // the dialog.
    DialogSetup& Setup() { return *setup_; }

private:
    DesktopSession() = default;

    std::unique_ptr<session::Backend> backend_;
    std::optional<DialogSetup> setup_;
};

struct DesktopSession::Result {
    std::unique_ptr<DesktopSession> session;
    std::string error;  // one line for the operator when session is empty
};

}  // namespace tarnwick::dialog
