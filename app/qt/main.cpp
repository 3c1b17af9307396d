#include <QApplication>
#include <QIcon>
#include <QStringList>

#include "app/qt/tarnwick_app.h"
#include "dialog/unexpected_failure.h"

int main(int argc, char* argv[]) {
    {
        // Help and version are answered before a window system is needed, so they work on a
        // console or over ssh. Anything else waits until Qt has taken its own options out.
        QStringList arguments;
        bool askedForText = false;
        for (int i = 0; i < argc; ++i) {
            arguments += QString::fromLocal8Bit(argv[i]);
            askedForText = askedForText ||
                           (i > 0 && (arguments.back() == "-h" || arguments.back() == "--help" ||
                                      arguments.back() == "-v" || arguments.back() == "--version"));
        }
        if (askedForText) {
            if (const auto answered = tarnwick::app::CTarnwickApp::AnswerWithoutWindow(arguments)) {
                return *answered;
            }
        }
    }
    QApplication application(argc, argv);
    // No display name: Qt would append it to every title, and the title bar is the device's
    // state, shown alone.
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tarnwick.png")));
    return tarnwick::dialog::RunReportingFailures(
        [] {
            tarnwick::app::CTarnwickApp app;
            return app.Run(QApplication::arguments());
        },
        &tarnwick::app::ReportFailure);
}
