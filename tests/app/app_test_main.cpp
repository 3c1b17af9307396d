// GoogleTest with a QApplication. The offscreen platform comes from ctest's environment; a run
// by hand without a display falls back to it too.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/qt/single_instance_guard.h"

int main(int argc, char* argv[]) {
    // Helper mode for the stale-lock test: take both locks and die without releasing them.
    if (argc == 3 && std::strcmp(argv[1], "--hold-locks-and-die") == 0) {
        tarnwick::app::SingleInstanceGuard guard(QString::fromLocal8Bit(argv[2]));
        std::_Exit(guard.Acquire() ? 0 : 3);
    }
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();  // test discovery needs no window system
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
