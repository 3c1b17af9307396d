#include "dialog/desktop_session.h"

#include <cstdio>
#include <utility>

#include "log/terminal_text.h"

namespace tarnwick::dialog {

namespace {

// One trace line on stderr, written whole: the reports of the scanner and of a run may come at
// once.
void TraceToStderr(const std::string& line) {
    const std::string shown = TerminalSafe(line) + "\n";
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

DesktopSession::Result DesktopSession::Start(const AppOptions& options,
                                             const std::string& scenarioFolder) {
    session::SessionOptions sessionOptions;
    sessionOptions.settingsFile = options.settingsFile;
    sessionOptions.firmwareFile = options.firmwareFile;
    sessionOptions.backend.simulate = options.simulate;
    sessionOptions.backend.scenarioFile = options.scenarioFile;
    sessionOptions.backend.virtualTime = options.virtualTime;
    sessionOptions.backend.trace = options.trace;
    session::Session::Checked checked = session::Session::Check(sessionOptions);
    if (!checked.session) {
        return {nullptr, checked.error};
    }
    if (const std::string error = checked.session->Start(&TraceToStderr); !error.empty()) {
        return {nullptr, error};
    }

    auto desktop = std::unique_ptr<DesktopSession>(new DesktopSession);
    desktop->session_ = std::move(checked.session);
    session::Session& session = *desktop->session_;
    DialogSetup& setup =
        desktop->setup_.emplace(session.Platform(), session.GetClock(), session.Settings());
    setup.firmware = session.Firmware();
    // The virtual device's arrivals and removals reach the dialog from the bus itself; the
    // hardware's come from the platform's notifications, which each front end sets up.
    if (sim::VirtualBus* bus = session.Bus()) {
        setup.virtualBus = bus;
        setup.unrelatedAtStart = static_cast<int>(session.Scenario()->unrelated.size());
        setup.scenarioFolder = scenarioFolder;
    }
    return {std::move(desktop), {}};
}

}  // namespace tarnwick::dialog
