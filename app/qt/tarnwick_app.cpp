#include "app/qt/tarnwick_app.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/qt/session_end.h"
#include "app/qt/single_instance_guard.h"
#include "app/qt/tarnwick_dlg.h"
#include "app/qt/udev_watcher.h"
#include "dialog/command_line.h"
#include "dialog/desktop_session.h"
#include "dialog/dialog_texts.h"
#include "log/terminal_text.h"

namespace tarnwick::app {
namespace {

// The text may quote a path from the command line: its control characters are neutralised.
void PrintError(const std::string& text) {
    std::fprintf(stderr, "tarnwick: %s\n",
                 QString::fromStdString(TerminalSafeLines(text)).toLocal8Bit().constData());
}

dialog::ParsedCommandLine Parse(const QStringList& arguments) {
    std::vector<std::string> words;
    words.reserve(static_cast<std::size_t>(arguments.size()));
    for (const QString& argument : arguments) {
        words.push_back(argument.toStdString());
    }
    return dialog::ParseCommandLine(words);
}

}  // namespace

void ReportFailure(const std::string& text) {
    PrintError(text);
    QMessageBox::critical(nullptr, QString::fromUtf8(dialog::kAppName),
                          QString::fromStdString(text));
}

CTarnwickApp::CTarnwickApp()
    : CTarnwickApp(
          [](const QString& text) {
              QMessageBox::information(nullptr, QString::fromUtf8(dialog::kAppName), text);
          },
          SingleInstanceGuard::LockDirectory()) {}

CTarnwickApp::CTarnwickApp(Notifier notifier, QString lockDirectory)
    : notifier_(std::move(notifier)), lockDirectory_(std::move(lockDirectory)) {}

QString CTarnwickApp::ScenarioDirectory() {
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString installed =
        programFolder.filePath(QStringLiteral(TARNWICK_DATA_RELATIVE "/scenarios"));
    if (QDir(installed).exists()) {
        return QDir::cleanPath(installed);
    }
    return QDir::cleanPath(
        programFolder.filePath(QStringLiteral(TARNWICK_SOURCE_SCENARIOS_RELATIVE)));
}

std::optional<int> CTarnwickApp::AnswerWithoutWindow(const QStringList& arguments) {
    const dialog::ParsedCommandLine parsed = Parse(arguments);
    if (!parsed.options) {
        PrintError(parsed.error);
        std::fputs(QString::fromStdString(parsed.helpText).toLocal8Bit().constData(), stderr);
        return 2;
    }
    if (parsed.options->help) {
        std::fputs(QString::fromStdString(parsed.helpText).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parsed.options->version) {
        std::printf("tarnwick %s\n", TARNWICK_VERSION);
        return 0;
    }
    return std::nullopt;
}

int CTarnwickApp::Run(const QStringList& arguments) {
    if (const std::optional<int> answered = AnswerWithoutWindow(arguments)) {
        return *answered;
    }
    const dialog::AppOptions options = *Parse(arguments).options;

    SingleInstanceGuard guard(lockDirectory_);
    if (!guard.Acquire()) {
        notifier_(QString::fromUtf8(dialog::kSecondCopy));
        return 1;
    }

    const dialog::DesktopSession::Result started =
        dialog::DesktopSession::Start(options, ScenarioDirectory().toStdString());
    if (!started.session) {
        ReportFailure(started.error);
        return 2;
    }
    dialog::DialogSetup& setup = started.session->Setup();
    // Sleep and shutdown held off while a run has the device at risk.
    LogindInhibitor inhibitor;
    setup.inhibitor = &inhibitor;
    // The virtual device's arrivals and removals reach the dialog from the bus itself; real ones
    // from udev.
    std::unique_ptr<DeviceWatcher> watcher;
    if (setup.virtualBus == nullptr) {
        watcher = std::make_unique<UdevWatcher>();
    }

    CTarnwickDlg dialog(setup, watcher.get());
    const PoliteKill politeKill(dialog);
    dialog.show();
    dialog.exec();
    return 0;
}

}  // namespace tarnwick::app
