#include <QApplication>
#include <QIcon>

#include "app/tarnwick_app.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // No display name: Qt would append it to every title, and the title bar is the device's
    // state, shown alone.
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tarnwick.png")));
    tarnwick::app::CTarnwickApp app;
    return app.Run(QApplication::arguments());
}
