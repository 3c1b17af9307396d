#pragma once

// What the desktop program runs on, built from its command line the same way by both front ends:
// the session (the device settings, the firmware image, the device side) and the main dialog's
// setup.

#include <memory>
#include <optional>
#include <string>

#include "dialog/command_line.h"
#include "dialog/dialog_logic.h"
#include "session/session.h"

namespace tarnwick::dialog {

class DesktopSession {
public:
    struct Result;
    // `scenarioFolder`: where "Switch scenario..." starts looking, under simulation. Under
    // --trace every report goes to stderr, one line each.
    static Result Start(const AppOptions& options, const std::string& scenarioFolder);

    // The dialog's setup. It refers to this session's platform and clock: the session outlives
    // the dialog.
    DialogSetup& Setup() { return *setup_; }

private:
    DesktopSession() = default;

    std::unique_ptr<session::Session> session_;
    std::optional<DialogSetup> setup_;
};

struct DesktopSession::Result {
    std::unique_ptr<DesktopSession> session;
    std::string error;  // one line for the operator when session is empty
};

}  // namespace tarnwick::dialog
