#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

namespace tarnwick::app {

// Start-up: the command line, the single-instance guard, the device settings, the device
// backend (hidapi and udev, or the virtual device), then the main dialog until it closes.
class CTarnwickApp {
public:
    // Shows a start-up refusal to the operator (an information box by default).
    using Notifier = std::function<void(const QString& text)>;

    CTarnwickApp();
    CTarnwickApp(Notifier notifier, QString lockDirectory);

    // --help, --version and command-line errors need no window system: their exit status, or
    // nothing when the program is to run.
    static std::optional<int> AnswerWithoutWindow(const QStringList& arguments);

    // Runs the program; the exit status: 0 after the dialog closed, 1 when another copy runs,
    // 2 for a command-line, settings or scenario error.
    int Run(const QStringList& arguments);

    // Where the "Switch scenario..." dialog starts: the installed scenarios, else the ones in
    // the source tree.
    static QString ScenarioDirectory();

private:
    Notifier notifier_;
    QString lockDirectory_;
};

// A failure the operator must hear of once the window system is up: on standard error and in a
// box, for a start from the menu.
void ReportFailure(const std::string& text);

}  // namespace tarnwick::app
