#pragma once

// The end of the session on Linux, for the desktop program: logind's inhibitor lock taken over
// Qt's D-Bus module while a run has the device at risk, and SIGTERM (a session manager's polite
// kill, a shutdown's) taken by the command-line program's rules.

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <optional>
#include <string>

#include "session/session_inhibitor.h"

class QSocketNotifier;

namespace tarnwick::app {

class CTarnwickDlg;

// "block" for sleep and shutdown, held as long as the descriptor logind hands back stays open.
// Used on the UI thread.
class LogindInhibitor final : public session::SessionInhibitor {
public:
    std::string Hold() override;
    void Release() override;

private:
    std::optional<QDBusUnixFileDescriptor> lock_;
};

// Catches SIGTERM for as long as it lives and acts on the UI thread: with no run, the dialog
// closes; with a run and nothing at risk, the run stops between two commands and the program
// ends; with the device at risk the first SIGTERM is held off (and told on stderr), a second one
// stops all the same, with the way to bring the device back.
class PoliteKill final : public QObject {
    Q_OBJECT

public:
    explicit PoliteKill(CTarnwickDlg& dialog);
    ~PoliteKill() override;
    PoliteKill(const PoliteKill&) = delete;
    PoliteKill& operator=(const PoliteKill&) = delete;

    // What one SIGTERM does; public for the tests.
    void OnTerm();

private:
    CTarnwickDlg& dialog_;
    QSocketNotifier* notifier_ = nullptr;
    bool heldOff_ = false;
};

}  // namespace tarnwick::app
