#pragma once

#include <QDialog>
#include <QString>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/device_presence.h"
#include "app/ui_hand_off.h"
#include "device/clock.h"
#include "device/device_settings.h"
#include "device/hid_platform.h"
#include "device/usb_hardware.h"
#include "update/workers.h"

class QMenuBar;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tarnwick::sim {
class VirtualBus;
}

namespace tarnwick::app {

class CCXRichEditCtrl;
class DeviceWatcher;
class UiThreadHost;

// Everything the dialog works with; the caller keeps each referenced object alive longer than
// the dialog.
struct DialogSetup {
    DialogSetup(HidPlatform& platformIn, Clock& clockIn, DeviceSettings settingsIn)
        : platform(platformIn), clock(clockIn), settings(std::move(settingsIn)) {}

    HidPlatform& platform;
    Clock& clock;
    DeviceSettings settings;
    std::optional<std::string_view> firmware;
    std::filesystem::path backupDir = ".";
    DeviceWatcher* watcher = nullptr;       // arrivals and removals; none: no notifications
    sim::VirtualBus* virtualBus = nullptr;  // set under simulation: the "Virtual device" menu
    QString scenarioDir;                    // where "Switch scenario..." starts looking
};

// The main window: log pane, the buttons that start the two workers, the menu, and the title
// bar as the device's state indicator. It owns the device connection and the worker locks, and
// it does not go away while a worker runs.
class CTarnwickDlg final : public QDialog {
    Q_OBJECT

public:
    explicit CTarnwickDlg(DialogSetup setup, QWidget* parent = nullptr);
    ~CTarnwickDlg() override;

    // Writes the log as rich text; false with a message for the operator when it failed.
    bool SaveLogTo(const QString& path, QString* error = nullptr);
    // Loads a scenario file and puts it on the virtual bus (simulation only).
    bool SwitchScenario(const QString& path, QString* error = nullptr);

    bool WorkerRunning() const { return !workers_.empty(); }
    CCXRichEditCtrl* LogPane() const { return logPane_; }
    // The controls by their ids: 1, 2, 1002, 1003, 1004.
    QPushButton* Button(int id) const;
    QProgressBar* ProgressBar() const { return progress_; }
    CUSBHardWare& Connection() { return usb_; }

    void done(int result) override;

private:
    class PaneHost;

    void BuildControls();
    void PlaceControls();
    void BuildMenus();
    void OnInitDialog();
    void OpenAndReport(bool atStart);
    void ShowPresenceInTitle(const Presence& presence);
    void SetPresentMode(PresentMode mode);
    void RefreshVirtualDeviceItems();
    void ShowBanner();
    void ReleaseLogFocus();
    void SetButtonsEnabled(bool enabled);
    void ShowProgress(int programmed, int total);

    void OnUpgrade();
    void OnBootLoaderMode();
    void OnGetFirmwareVersion();
    void OnRecover();
    void StartWorker(RunEnd (*run)(WorkerContext&), std::recursive_mutex& workerLock);
    void OnWorkerFinished(int id, RunEnd end);
    void ShowRecoverHint();
    void OnDeviceArrival();
    void OnDeviceRemoval();
    void OnFileSave();
    void OnAboutInfo();
    void OnSwitchScenario();
    void ShowCloseRefused();

    HidPlatform& platform_;
    Clock& clock_;
    DeviceSettings settings_;
    std::optional<std::string_view> firmware_;
    std::filesystem::path backupDir_;
    DeviceWatcher* watcher_;
    sim::VirtualBus* virtualBus_;
    QString scenarioDir_;

    CUSBHardWare usb_;
    std::recursive_mutex UpgradeWorkerLock;
    std::recursive_mutex VersionWorkerLock;
    std::unique_ptr<PaneHost> paneHost_;
    std::unique_ptr<UiThreadHost> workerHost_;
    std::map<int, std::thread> workers_;
    int nextWorkerId_ = 1;
    UiHandOff finishHandOff_;                        // a worker's end, told to the UI thread
    PresentMode presentMode_ = PresentMode::Absent;  // as last seen

    QMenuBar* menuBar_ = nullptr;
    QAction* recover_ = nullptr;
    CCXRichEditCtrl* logPane_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* upgrade_ = nullptr;
    QPushButton* bootLoaderMode_ = nullptr;
    QPushButton* getFirmwareVersion_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QMessageBox* closeRefused_ = nullptr;
    QMessageBox* recoverHint_ = nullptr;
    QAction* plugDevice_ = nullptr;
    QAction* unplugDevice_ = nullptr;
    QAction* plugUnrelated_ = nullptr;
    QAction* unplugUnrelated_ = nullptr;
    QAction* switchScenario_ = nullptr;
    QTimer* pollTimer_ = nullptr;
};

}  // namespace tarnwick::app
