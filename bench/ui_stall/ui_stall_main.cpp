// Measures, in real time, the longest stall of the desktop program's UI thread while an upgrade
// runs on the virtual device: a 10 ms heartbeat timer notes the largest gap between its ticks.
//   tarnwick-ui-stall [runs]     (QT_QPA_PLATFORM=offscreen works)
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "dialog/dialog_texts.h"
#include "app/cx_rich_edit_ctrl.h"
#include "app/tarnwick_dlg.h"
#include "device/clock.h"
#include "device/device_settings.h"
#include "sim/scenario.h"
#include "sim/virtual_bus.h"
#include "update/firmware_script.h"

namespace {

struct RunFigures {
    qint64 longestGapMs = 0;
    qint64 longestGapEndMs = 0;  // when it ended, from the click
    qint64 ticks = 0;
    qint64 runMs = 0;
    bool upgraded = false;
};

RunFigures MeasureOneUpgrade() {
    using namespace tarnwick;
    QTemporaryDir backupDir;
    RealClock clock;
    const DeviceSettings settings = DeviceSettings::Defaults();
    sim::VirtualBus bus(clock, sim::Scenario{}, settings);

    dialog::DialogSetup setup{bus, clock, settings};
    setup.firmware = EmbeddedFirmwareScript();
    setup.backupDir = backupDir.path().toStdString();
    setup.virtualBus = &bus;
    app::CTarnwickDlg dialog(std::move(setup));
    dialog.show();

    RunFigures figures;
    QElapsedTimer sinceTick;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QElapsedTimer run;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        if (gap > figures.longestGapMs) {
            figures.longestGapMs = gap;
            figures.longestGapEndMs = run.elapsed();
        }
        ++figures.ticks;
    });

    run.start();
    sinceTick.start();
    heartbeat.start();
    dialog.Button(dialog::kIdUpgrade)->click();
    while (dialog.WorkerRunning()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    heartbeat.stop();
    figures.runMs = run.elapsed();
    figures.upgraded =
        dialog.LogPane()->Document().Text().find(u"Update your device OK") != std::u16string::npos;
    return figures;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    qint64 worst = 0;
    for (int i = 0; i < runs; ++i) {
        const RunFigures figures = MeasureOneUpgrade();
        worst = std::max(worst, figures.longestGapMs);
        std::printf(
            "upgrade %d (%s): %lld ms, %lld heartbeats, longest UI stall %lld ms (ended %lld ms "
            "after the click)\n",
            i + 1, figures.upgraded ? "succeeded" : "FAILED", static_cast<long long>(figures.runMs),
            static_cast<long long>(figures.ticks), static_cast<long long>(figures.longestGapMs),
            static_cast<long long>(figures.longestGapEndMs));
    }
    std::printf("longest UI stall over %d upgrade(s): %lld ms (heartbeat 10 ms)\n", runs,
                static_cast<long long>(worst));
    return 0;
}
