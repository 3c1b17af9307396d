/*
 * Takes one run of the program from its command line to the closing of the main window. Run goes
 * through fixed stages: answer help, version and bad arguments, take the single-instance guard,
 * load the settings, build the device side, then show the dialog. A stage that fails ends the run
 * with its own exit code, before the later ones have touched anything. The device side is either
 * real hardware or a simulated bus, and the dialog gets references and plain pointers into it, so
 * it must outlive the dialog.
 */
#include "app/tarnwick_app.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cstdio>
#include <memory>

#include "app/app_texts.h"
#include "app/command_line.h"
#include "app/dialog_rules.h"
#include "app/single_instance_guard.h"
#include "app/tarnwick_dlg.h"
#include "app/udev_watcher.h"
#include "app/virtual_bus_watcher.h"
#include "device/clock.h"
#include "device/device_settings.h"
#include "device/hidapi_platform.h"
#include "sim/scenario.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_clock.h"
#include "update/firmware_script.h"

namespace tarnwick::app {
namespace {

void PrintError(const QString& text) {
    std::fprintf(stderr, "tarnwick: %s\n", text.toLocal8Bit().constData());
}

// Start-up failures once the window system is up: also in a box, for a start from the menu.
void ReportStartFailure(const QString& text) {
    // Printed first, because the box blocks until somebody closes it.
    PrintError(text);
    QMessageBox::critical(nullptr, QString::fromUtf8(kAppName), text);
}

// The device side of one run of the program: real or virtual.
struct Backend {
    // The order of the members matters: they are destroyed from the last to the first, so the
    // watcher goes before the bus it refers to, and the bus before its clock. Moving a Backend
    // leaves those objects where they are, so the references stay good.
    std::unique_ptr<Clock> clock;
    std::unique_ptr<sim::VirtualBus> bus;
    std::unique_ptr<HidPlatform> hardware;
    std::unique_ptr<DeviceWatcher> watcher;

    HidPlatform& Platform() { return bus ? static_cast<HidPlatform&>(*bus) : *hardware; }
};

// An empty result means that the scenario file did not load, which has been reported here already.
// The caller only has to stop.
std::optional<Backend> MakeBackend(const AppOptions& options, const DeviceSettings& settings) {
    Backend backend;
    if (!options.simulate) {
        backend.clock = std::make_unique<RealClock>();
        backend.hardware = MakeHidapiPlatform();
        backend.watcher = std::make_unique<UdevWatcher>();
        return backend;
    }
    sim::Scenario scenario;
    if (!options.scenarioFile.isEmpty()) {
        sim::ScenarioResult loaded = sim::LoadScenarioFile(options.scenarioFile.toStdString());
        if (!loaded.scenario) {
            ReportStartFailure(QString::fromStdString(
                ScenarioFileError(options.scenarioFile.toStdString(), loaded.error)));
            return std::nullopt;
        }
        scenario = std::move(*loaded.scenario);
    }
    // Counted now, because the scenario is moved into the bus below and must not be read after
    // that.
    const int unrelatedAtStart = static_cast<int>(scenario.unrelated.size());
    if (options.virtualTime) {
        backend.clock = std::make_unique<sim::VirtualClock>();
    } else {
        backend.clock = std::make_unique<RealClock>();
    }
    backend.bus = std::make_unique<sim::VirtualBus>(*backend.clock, std::move(scenario), settings);
    backend.watcher = std::make_unique<VirtualBusWatcher>(*backend.bus, unrelatedAtStart);
    return backend;
}

}  // namespace

CTarnwickApp::CTarnwickApp()
    : CTarnwickApp(
          [](const QString& text) {
              QMessageBox::information(nullptr, QString::fromUtf8(kAppName), text);
          },
          SingleInstanceGuard::LockDirectory()) {}

CTarnwickApp::CTarnwickApp(Notifier notifier, QString lockDirectory)
    : notifier_(std::move(notifier)), lockDirectory_(std::move(lockDirectory)) {}

QString CTarnwickApp::ScenarioDirectory() {
    const QString installed = QDir(QCoreApplication::applicationDirPath())
                                  .filePath(QStringLiteral(TARNWICK_DATA_RELATIVE "/scenarios"));
    if (QDir(installed).exists()) {
        return QDir::cleanPath(installed);
    }
    return QStringLiteral(TARNWICK_SOURCE_SCENARIOS);
}

// Gives the exit code when the run ends here: 2 for a command line that does not parse, 0 for help
// or version. No value means that the start goes on. Help wins when both are asked for.
std::optional<int> CTarnwickApp::AnswerWithoutWindow(const QStringList& arguments) {
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.options) {
        PrintError(parsed.error);
        std::fputs(parsed.helpText.toLocal8Bit().constData(), stderr);
        return 2;
    }
    if (parsed.options->help) {
        std::fputs(parsed.helpText.toLocal8Bit().constData(), stdout);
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
    // Safe to dereference: the same arguments have just parsed, or the call above would have
    // returned 2.
    const AppOptions options = *ParseCommandLine(arguments).options;

    SingleInstanceGuard guard(lockDirectory_);
    if (!guard.Acquire()) {
        notifier_(QString::fromUtf8(kSecondCopy));
        return 1;
    }

    const SettingsResult settings = LoadDeviceSettings(
        options.settingsFile ? std::optional<std::string>(options.settingsFile->toStdString())
                             : std::nullopt,
        ProcessEnvironment());
    if (!settings.settings) {
        ReportStartFailure(QString::fromStdString(settings.error));
        return 2;
    }

    std::optional<Backend> backend = MakeBackend(options, *settings.settings);
    if (!backend) {
        return 2;
    }

    DialogSetup setup{backend->Platform(), *backend->clock, *settings.settings};
    // An empty image stands for none: the upgrade then says it cannot find the firmware.
    if (const std::string_view image = EmbeddedFirmwareScript(); !image.empty()) {
        setup.firmware = image;
    }
    // The bus pointer is null for real hardware.
    setup.watcher = backend->watcher.get();
    setup.virtualBus = backend->bus.get();
    setup.scenarioDir = ScenarioDirectory();

    CTarnwickDlg dialog(std::move(setup));
    dialog.show();
    dialog.exec();
    return 0;
}

}  // namespace tarnwick::app
