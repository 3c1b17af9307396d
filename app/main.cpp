#include <QApplication>
#include <QIcon>

#include "app/tarnwick_app.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tarnwick.png")));
    tarnwick::app::CTarnwickApp app;
    return app.Run(QApplication::arguments());
}
