// Measures, in real time, the longest stall of the desktop program's UI thread while an upgrade
// runs on the virtual device, click included: a 10 ms heartbeat timer notes the gaps between
// its ticks. The same heartbeat over the same dialog left idle for as long as the upgrade took
// gives the floor that the machine's own load sets (a heartbeat on a busy machine misses its
// ticks with no program to blame). Beside them, the longest single event the UI thread handled
// (timed in notify): the work of the program itself, whatever else the machine does. The
// program's figure is that event; the stall is only its own where it stands above the floor.
//   tarnwick-ui-stall [runs]     (QT_QPA_PLATFORM=offscreen works)
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dialog/dialog_texts.h"
#include "app/qt/cx_rich_edit_ctrl.h"
#include "app/qt/tarnwick_dlg.h"
#include "device/clock.h"
#include "device/device_settings.h"
#include "sim/scenario.h"
#include "sim/virtual_bus.h"
#include "update/firmware_script.h"

namespace {

// A gap longer than this is a stall a user can see: one frame at 60 Hz.
constexpr qint64 kVisibleMs = 16;

// Times every event the UI thread handles, from the outermost notify; nested ones are part of
// the one they happen in.
class TimingApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        QElapsedTimer timer;
        timer.start();
        const int type = event->type();  // the event may be gone after notify
        const bool handled = QApplication::notify(receiver, event);
        const qint64 took = timer.nsecsElapsed();
        --depth_;
        if (took > longestNs) {
            longestNs = took;
            longestType = type;
        }
        return handled;
    }

    void Reset() {
        longestNs = 0;
        longestType = 0;
    }

    qint64 longestNs = 0;
    int longestType = 0;

private:
    int depth_ = 0;
};

// The UI thread's heartbeat: the longest gap between two ticks, and every visible one.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 gap = sinceTick_.restart();
            const qint64 at = since_.elapsed();
            if (gap > longestMs) {
                longestMs = gap;
                longestEndMs = at;
            }
            if (gap > kVisibleMs) {
                visible.push_back(std::to_string(gap) + " ms at " + std::to_string(at));
            }
            ++ticks;
        });
        since_.start();
        sinceTick_.start();
        timer_.start();
    }

    qint64 Elapsed() const { return since_.elapsed(); }

    qint64 longestMs = 0;
    qint64 longestEndMs = 0;  // when it ended, from the start
    qint64 ticks = 0;
    std::vector<std::string> visible;

private:
    QTimer timer_;
    QElapsedTimer since_;
    QElapsedTimer sinceTick_;
};

void WaitUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text.empty() ? "none" : text;
}

struct Figures {
    qint64 stallMs = 0;  // the longest heartbeat gap during the upgrade
    qint64 idleMs = 0;   // the longest one over the idle dialog, for as long
    qint64 eventNs = 0;  // the longest single event of the upgrade
};

Figures MeasureOneUpgrade(TimingApplication& application, int number) {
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
    WaitUntil([&] { return !dialog.Logic().LookingForDevice(); });

    Heartbeat upgrade;
    application.Reset();
    // The click itself is handled inside the timed events: a mouse release in real use.
    bool clicked = false;
    QMetaObject::invokeMethod(
        &dialog,
        [&] {
            dialog.Button(dialog::kIdUpgrade)->click();
            clicked = true;
        },
        Qt::QueuedConnection);
    WaitUntil(
        [&] { return clicked && !dialog.WorkerRunning() && !dialog.Logic().LookingForDevice(); });
    const bool upgraded =
        dialog.LogPane()->Document().Text().find(u"Update your device OK") != std::u16string::npos;
    std::printf(
        "upgrade %d (%s): %lld ms, %lld heartbeats, longest UI stall %lld ms (ended %lld ms after "
        "the click); over %lld ms: %s\n",
        number, upgraded ? "succeeded" : "FAILED", static_cast<long long>(upgrade.Elapsed()),
        static_cast<long long>(upgrade.ticks), static_cast<long long>(upgrade.longestMs),
        static_cast<long long>(upgrade.longestEndMs), static_cast<long long>(kVisibleMs),
        Joined(upgrade.visible).c_str());
    std::printf("upgrade %d: longest single UI event %.1f ms (event type %d)\n", number,
                static_cast<double>(application.longestNs) / 1e6, application.longestType);
    const Figures figures{upgrade.longestMs, 0, application.longestNs};

    // Right after, on the same machine at the same load: the dialog idle for as long.
    const qint64 runMs = upgrade.Elapsed();
    Heartbeat idle;
    WaitUntil([&] { return idle.Elapsed() >= runMs; });
    std::printf("upgrade %d: idle dialog, %lld ms: longest gap %lld ms; over %lld ms: %s\n", number,
                static_cast<long long>(runMs), static_cast<long long>(idle.longestMs),
                static_cast<long long>(kVisibleMs), Joined(idle.visible).c_str());
    return Figures{figures.stallMs, idle.longestMs, figures.eventNs};
}

}  // namespace

int main(int argc, char* argv[]) {
    TimingApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    Figures worst;
    for (int i = 0; i < runs; ++i) {
        const Figures f = MeasureOneUpgrade(application, i + 1);
        worst.stallMs = std::max(worst.stallMs, f.stallMs);
        worst.idleMs = std::max(worst.idleMs, f.idleMs);
        worst.eventNs = std::max(worst.eventNs, f.eventNs);
    }
    std::printf("longest UI stall over %d upgrade(s): %lld ms (heartbeat 10 ms)\n", runs,
                static_cast<long long>(worst.stallMs));
    std::printf("idle floor, the same heartbeat over the idle dialog: %lld ms\n",
                static_cast<long long>(worst.idleMs));
    std::printf("the program's longest single UI event: %.1f ms\n",
                static_cast<double>(worst.eventNs) / 1e6);
    return 0;
}
