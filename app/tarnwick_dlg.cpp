#include "app/tarnwick_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>

#include "app/about_dlg.h"
#include "app/app_texts.h"
#include "app/cx_rich_edit_ctrl.h"
#include "app/device_watcher.h"
#include "app/dialog_rules.h"
#include "app/dialog_units.h"
#include "app/ui_thread_host.h"
#include "app/virtual_bus_watcher.h"
#include "log/log_document.h"
#include "log/writers.h"
#include "sim/scenario.h"
#include "sim/virtual_bus.h"
#include "update/recovery.h"

namespace tarnwick::app {

// What a worker's host calls do to the dialog, applied on the UI thread.
class CTarnwickDlg::PaneHost final : public WorkerHost {
public:
    explicit PaneHost(CTarnwickDlg& dialog) : dialog_(dialog) {}

    void AppendLog(const LogEntry& entry, const std::u16string& faceName) override {
        dialog_.logPane_->AppendLog(entry, faceName);
    }
    void ClearLog() override { dialog_.logPane_->ClearLog(); }
    void ScrollToBottom() override { dialog_.logPane_->ScrollToBottom(); }
    void ReleaseLogFocus() override { dialog_.ReleaseLogFocus(); }
    void SetButtonsEnabled(bool enabled) override { dialog_.SetButtonsEnabled(enabled); }
    void FocusAfterRun() override { dialog_.logPane_->setFocus(Qt::OtherFocusReason); }
    void ShowProgress(int programmed, int total) override {
        dialog_.ShowProgress(programmed, total);
    }

private:
    CTarnwickDlg& dialog_;
};

CTarnwickDlg::CTarnwickDlg(DialogSetup setup, QWidget* parent)
    : QDialog(parent),
      platform_(setup.platform),
      clock_(setup.clock),
      settings_(std::move(setup.settings)),
      firmware_(setup.firmware),
      backupDir_(std::move(setup.backupDir)),
      watcher_(setup.watcher),
      virtualBus_(setup.virtualBus),
      scenarioDir_(std::move(setup.scenarioDir)),
      usb_(platform_, settings_),
      paneHost_(std::make_unique<PaneHost>(*this)),
      workerHost_(std::make_unique<UiThreadHost>(*paneHost_)) {
    setWindowTitle(QString::fromUtf8(kInitialCaption));
    // A fixed dialog: title, system menu, minimise and close; no maximise, no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    BuildMenus();
    BuildControls();
    OnInitDialog();
}

CTarnwickDlg::~CTarnwickDlg() {
    // The workers use the connection, the locks and the pane: they finish first. They need the
    // UI thread to apply their host calls, so keep handling events while waiting for them.
    while (!workers_.empty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (watcher_ != nullptr) {
        disconnect(watcher_, nullptr, this, nullptr);
    }
}

void CTarnwickDlg::BuildMenus() {
    menuBar_ = new QMenuBar(this);

    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    QAction* save = file->addAction(QStringLiteral("&Save"));
    save->setObjectName(QStringLiteral("actionSave"));
    connect(save, &QAction::triggered, this, &CTarnwickDlg::OnFileSave);
    // For a device that an interrupted programming left with only its boot-loader, which
    // "Upgrade" cannot reach.
    recover_ = file->addAction(QStringLiteral("&Recover boot-loader device"));
    recover_->setObjectName(QStringLiteral("actionRecover"));
    connect(recover_, &QAction::triggered, this, &CTarnwickDlg::OnRecover);

    QMenu* about = menuBar_->addMenu(QStringLiteral("&About"));
    QAction* info = about->addAction(QStringLiteral("&Info"));
    info->setObjectName(QStringLiteral("actionInfo"));
    connect(info, &QAction::triggered, this, &CTarnwickDlg::OnAboutInfo);

    if (virtualBus_ == nullptr) {
        return;
    }
    sim::VirtualBus& bus = *virtualBus_;
    QMenu* device = menuBar_->addMenu(QStringLiteral("&Virtual device"));
    device->setObjectName(QStringLiteral("menuVirtualDevice"));
    const auto add = [&](const char* name, const QString& text, auto&& slot) {
        QAction* action = device->addAction(text);
        action->setObjectName(QString::fromUtf8(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    plugDevice_ =
        add("actionPlugDevice", QStringLiteral("Plug in device"), [&bus] { bus.PlugDevice(); });
    unplugDevice_ =
        add("actionUnplugDevice", QStringLiteral("Unplug device"), [&bus] { bus.UnplugDevice(); });
    plugUnrelated_ = add("actionPlugUnrelated", QStringLiteral("Plug in unrelated HID device"),
                         [&bus] { bus.PlugUnrelated(); });
    unplugUnrelated_ = add("actionUnplugUnrelated", QStringLiteral("Unplug unrelated HID device"),
                           [&bus] { bus.UnplugUnrelated(); });
    device->addSeparator();
    switchScenario_ = add("actionSwitchScenario", QStringLiteral("Switch scenario..."),
                          [this] { OnSwitchScenario(); });

    // The device's timed events (re-enumeration, late answers) happen when time is looked at.
    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(50);
    connect(pollTimer_, &QTimer::timeout, this, [&bus] { bus.Poll(); });
    pollTimer_->start();
}

void CTarnwickDlg::BuildControls() {
    const auto button = [&](int id, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QStringLiteral("button%1").arg(id));
        b->setAutoDefault(false);
        return b;
    };

    // Created in tab order.
    ok_ = button(kIdOk, "OK");
    cancel_ = button(kIdCancel, "Cancel");
    logPane_ = new CCXRichEditCtrl(this);
    logPane_->setObjectName(QStringLiteral("logPane1001"));
    upgrade_ = button(kIdUpgrade, "Upgrade");
    upgrade_->setDefault(true);
    bootLoaderMode_ = button(kIdBootLoaderMode, "BootLoaderMode");
    bootLoaderMode_->setEnabled(false);
    bootLoaderMode_->setVisible(false);
    getFirmwareVersion_ = button(kIdGetFirmwareVersion, "Get Firmware Version");

    // Pages programmed during an upgrade, in the free stretch between the two button groups.
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setTextVisible(true);
    progress_->setFormat(QStringLiteral("%v/%m"));
    progress_->hide();

    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(upgrade_, &QPushButton::clicked, this, &CTarnwickDlg::OnUpgrade);
    connect(bootLoaderMode_, &QPushButton::clicked, this, &CTarnwickDlg::OnBootLoaderMode);
    connect(getFirmwareVersion_, &QPushButton::clicked, this, &CTarnwickDlg::OnGetFirmwareVersion);

    PlaceControls();
}

void CTarnwickDlg::PlaceControls() {
    struct Placement {
        QWidget* widget;
        int x, y, width, height;
    };
    const Placement placements[] = {
        {ok_, 209, 179, 50, 14},
        {cancel_, 262, 179, 50, 14},
        {logPane_, 6, 6, 306, 168},
        {upgrade_, 6, 180, 50, 14},
        {bootLoaderMode_, 216, 180, 78, 14},
        {getFirmwareVersion_, 60, 180, 72, 14},
        {progress_, 136, 180, 69, 14},
    };
    // The captions the operator reads must show whole in whatever font the desktop uses: the
    // layout grows evenly until the widest of them fits.
    std::vector<TextSlot> captions;
    for (const Placement& p : placements) {
        if (auto* b = qobject_cast<QPushButton*>(p.widget); b != nullptr && b != bootLoaderMode_) {
            captions.push_back(TextSlot{p.width, NeededWidth(*b)});
        }
    }
    const DialogUnits units = FitToTexts(DialogUnits(font()), captions);

    // The coordinates are those of the client area below the menu bar.
    const int top = menuBar_->sizeHint().height();
    for (const Placement& p : placements) {
        p.widget->setGeometry(units.Rect(p.x, p.y, p.width, p.height).translated(0, top));
    }
    menuBar_->setGeometry(0, 0, units.X(319), top);
    setFixedSize(units.X(319), units.Y(200) + top);
}

void CTarnwickDlg::OnInitDialog() {
    if (watcher_ != nullptr) {
        connect(watcher_, &DeviceWatcher::DeviceArrived, this, &CTarnwickDlg::OnDeviceArrival);
        connect(watcher_, &DeviceWatcher::DeviceRemoved, this, &CTarnwickDlg::OnDeviceRemoval);
    }
    if (watcher_ == nullptr || !watcher_->IsActive()) {
        // Without notifications the program still works; the title just keeps what it shows
        // now. Not modal: the dialog comes up behind it.
        auto* box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(kAppName),
                                    QString::fromUtf8(kNotificationFailed), QMessageBox::Ok);
        box->setObjectName(QStringLiteral("notificationWarning"));
        if (watcher_ != nullptr && !watcher_->Error().isEmpty()) {
            box->setInformativeText(watcher_->Error());
        }
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }
    OpenAndReport(true);
    RefreshVirtualDeviceItems();
}

// Opens the device on the connection, first in application mode, then in boot-loader mode, and
// tells the operator: at start-up and on the arrival of the device.
void CTarnwickDlg::OpenAndReport(bool atStart) {
    if (usb_.OpenApplicationDevice() == 0) {
        SetPresentMode(PresentMode::Application);
        setWindowTitle(QString::fromUtf8(kTitleConnected));
        logPane_->ClearLog();
        ShowBanner();
        logPane_->AppendLog(PlainGreen(kLineConnected), kArial);
        logPane_->AppendLog(PlainYellow(kLineGetReady), kArial);
    } else if (usb_.OpenBootloaderDevice() == 0) {
        SetPresentMode(PresentMode::Bootloader);
        setWindowTitle(QString::fromUtf8(kTitleBootloader));
        if (atStart) {
            logPane_->AppendLog(PlainYellow(kLineBootloader), kArial);
            logPane_->AppendLog(PlainWhite(kLineReplug), kArial);
        }
    } else {
        SetPresentMode(PresentMode::Absent);
        setWindowTitle(QString::fromUtf8(kTitleDisconnected));
    }
    ReleaseLogFocus();
}

void CTarnwickDlg::SetPresentMode(PresentMode mode) {
    presentMode_ = mode;
    recover_->setEnabled(RecoverAvailable(presentMode_, WorkerRunning()));
    // The advice to recover holds only while the device waits in its boot-loader.
    if (recoverHint_ != nullptr && presentMode_ != PresentMode::Bootloader) {
        recoverHint_->hide();
    }
}

void CTarnwickDlg::RefreshVirtualDeviceItems() {
    if (virtualBus_ == nullptr) {
        return;
    }
    const auto* watcher = qobject_cast<const VirtualBusWatcher*>(watcher_);
    const VirtualDeviceItems items = VirtualDeviceItemsFor(
        virtualBus_->DevicePresent(), watcher != nullptr ? watcher->UnrelatedInterfaces() : 0);
    plugDevice_->setEnabled(items.plugDevice);
    unplugDevice_->setEnabled(items.unplugDevice);
    plugUnrelated_->setEnabled(items.plugUnrelated);
    unplugUnrelated_->setEnabled(items.unplugUnrelated);
}

void CTarnwickDlg::ShowPresenceInTitle(const Presence& presence) {
    switch (presence.mode) {
    case PresentMode::Application:
        setWindowTitle(QString::fromUtf8(kTitleConnected));
        break;
    case PresentMode::Bootloader:
        setWindowTitle(QString::fromUtf8(kTitleBootloader));
        break;
    case PresentMode::Absent:
        setWindowTitle(QString::fromUtf8(kTitleDisconnected));
        break;
    }
}

void CTarnwickDlg::ShowBanner() {
    for (const LogEntry& line : NoticeBannerLines()) {
        logPane_->AppendLog(line, kArial);
    }
}

void CTarnwickDlg::ReleaseLogFocus() {
    upgrade_->setFocus(Qt::OtherFocusReason);
}

void CTarnwickDlg::SetButtonsEnabled(bool enabled) {
    for (QPushButton* button : {upgrade_, ok_, cancel_, getFirmwareVersion_}) {
        button->setEnabled(enabled);
    }
}

void CTarnwickDlg::ShowProgress(int programmed, int total) {
    if (total <= 0) {
        progress_->hide();
        return;
    }
    progress_->setRange(0, total);
    progress_->setValue(programmed);
    progress_->show();
}

QPushButton* CTarnwickDlg::Button(int id) const {
    switch (id) {
    case kIdOk:
        return ok_;
    case kIdCancel:
        return cancel_;
    case kIdUpgrade:
        return upgrade_;
    case kIdBootLoaderMode:
        return bootLoaderMode_;
    case kIdGetFirmwareVersion:
        return getFirmwareVersion_;
    default:
        return nullptr;
    }
}

void CTarnwickDlg::OnUpgrade() {
    StartWorker(&RunUpgrade, UpgradeWorkerLock);
}

void CTarnwickDlg::OnGetFirmwareVersion() {
    StartWorker(&RunVersionQuery, VersionWorkerLock);
}

void CTarnwickDlg::OnRecover() {
    // The item may have been chosen just before the device left its boot-loader: look again,
    // and refuse below the log the operator may still need.
    const Presence presence = ProbeDevice(platform_, settings_);
    if (presence.mode != PresentMode::Bootloader) {
        ShowPresenceInTitle(presence);
        SetPresentMode(presence.mode);
        logPane_->AppendLog(BoldRedLarge(kLineNoBootloaderDevice), kArial);
        logPane_->ScrollToBottom();
        return;
    }
    StartWorker(&RunRecovery, UpgradeWorkerLock);
}

void CTarnwickDlg::OnBootLoaderMode() {
    // Never shown or enabled: it would put the device into its boot-loader without the backup
    // an upgrade takes first, and leave it there.
    (void)usb_.RequestBootloader();
}

void CTarnwickDlg::StartWorker(RunEnd (*run)(WorkerContext&), std::recursive_mutex& workerLock) {
    // Disabled here, before the thread exists, so that a second click cannot start a second
    // worker in the time the first one takes to disable them itself.
    SetButtonsEnabled(false);
    recover_->setEnabled(false);
    if (switchScenario_ != nullptr) {
        switchScenario_->setEnabled(false);
    }
    if (recoverHint_ != nullptr) {
        recoverHint_->hide();
    }
    const int id = nextWorkerId_++;
    workers_.emplace(id, std::thread([this, id, run, &workerLock] {
                         WorkerContext context{usb_,       *workerHost_, clock_,
                                               workerLock, firmware_,    backupDir_};
                         const RunEnd end = run(context);
                         finishHandOff_.Post([this, id, end] { OnWorkerFinished(id, end); });
                     }));
}

void CTarnwickDlg::OnWorkerFinished(int id, RunEnd end) {
    auto worker = workers_.find(id);
    if (worker == workers_.end()) {
        return;
    }
    worker->second.join();  // it has nothing left to do but return
    workers_.erase(worker);
    if (!workers_.empty()) {
        return;
    }
    progress_->hide();
    if (switchScenario_ != nullptr) {
        switchScenario_->setEnabled(true);
    }
    // The operator who tried to close can do so now; the note would only mislead.
    if (closeRefused_ != nullptr) {
        closeRefused_->hide();
    }
    // During the run only the title followed the device: look where it is now.
    SetPresentMode(ProbeDevice(platform_, settings_).mode);
    if (SuggestRecover(end, presentMode_)) {
        ShowRecoverHint();
    }
}

void CTarnwickDlg::ShowRecoverHint() {
    if (recoverHint_ == nullptr) {
        recoverHint_ = new QMessageBox(QMessageBox::Information, QString::fromUtf8(kAppName),
                                       QString::fromUtf8(kRecoverHint), QMessageBox::Ok, this);
        recoverHint_->setObjectName(QStringLiteral("recoverHint"));
        recoverHint_->setModal(false);
    }
    recoverHint_->show();
    recoverHint_->raise();
}

void CTarnwickDlg::OnDeviceArrival() {
    RefreshVirtualDeviceItems();
    if (WorkerRunning()) {
        // The worker owns the connection and the log until it ends: only the title follows
        // the device.
        const Presence presence = ProbeDevice(platform_, settings_);
        ShowPresenceInTitle(presence);
        SetPresentMode(presence.mode);
        return;
    }
    OpenAndReport(false);
}

void CTarnwickDlg::OnDeviceRemoval() {
    RefreshVirtualDeviceItems();
    const Presence presence = ProbeDevice(platform_, settings_);
    SetPresentMode(presence.mode);
    if (presence.mode == PresentMode::Absent) {
        setWindowTitle(QString::fromUtf8(kTitleDisconnected));
    }
    // Otherwise another interface went and the device is still there: the title stays.
}

void CTarnwickDlg::done(int result) {
    if (WorkerRunning()) {
        ShowCloseRefused();
        return;
    }
    QDialog::done(result);
}

void CTarnwickDlg::ShowCloseRefused() {
    if (closeRefused_ == nullptr) {
        closeRefused_ = new QMessageBox(QMessageBox::Information, QString::fromUtf8(kAppName),
                                        QString::fromUtf8(kCloseRefused), QMessageBox::Ok, this);
        closeRefused_->setObjectName(QStringLiteral("closeRefused"));
        closeRefused_->setModal(false);
    }
    closeRefused_->show();
    closeRefused_->raise();
}

bool CTarnwickDlg::SaveLogTo(const QString& path, QString* error) {
    const std::string rtf = ToRtf(logPane_->Document().Visible());
    // Written beside the target and renamed over it at the end, so a failure half-way never
    // leaves a truncated file in place of a good one.
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(rtf.data(), static_cast<qint64>(rtf.size())) ==
                             static_cast<qint64>(rtf.size()) &&
                         file.commit();
    if (!written && error != nullptr) {
        *error =
            QStringLiteral("The log could not be saved to %1: %2").arg(path, file.errorString());
    }
    return written;
}

void CTarnwickDlg::OnFileSave() {
    QFileDialog chooser(this);
    chooser.setObjectName(QStringLiteral("saveDialog"));
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setNameFilter(QString::fromUtf8(kSaveFilter));
    // The file dialog adds it itself before it asks about replacing a file; the check below is
    // for a platform dialog that does not.
    chooser.setDefaultSuffix(QStringLiteral("rtf"));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return;
    }
    const QString chosen = chooser.selectedFiles().front();
    const QString path = QString::fromStdString(WithRtfExtension(chosen.toStdString()));
    if (path != chosen && QFileInfo::exists(path) &&
        QMessageBox::question(this, QString::fromUtf8(kAppName),
                              QStringLiteral("%1 already exists. Replace it?").arg(path)) !=
            QMessageBox::Yes) {
        return;
    }
    QString error;
    if (!SaveLogTo(path, &error)) {
        QMessageBox::warning(this, QString::fromUtf8(kAppName), error);
    }
}

void CTarnwickDlg::OnAboutInfo() {
    CAboutDlg about(this);
    about.exec();
}

bool CTarnwickDlg::SwitchScenario(const QString& path, QString* error) {
    if (virtualBus_ == nullptr) {
        return false;
    }
    sim::ScenarioResult loaded = sim::LoadScenarioFile(path.toStdString());
    if (!loaded.scenario) {
        if (error != nullptr) {
            *error = QString::fromStdString(ScenarioFileError(path.toStdString(), loaded.error));
        }
        return false;
    }
    virtualBus_->ReplaceScenario(std::move(*loaded.scenario));
    return true;
}

void CTarnwickDlg::OnSwitchScenario() {
    if (WorkerRunning()) {
        return;
    }
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Switch scenario"), scenarioDir_,
                                     QStringLiteral("Scenarios (*.json)"));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!SwitchScenario(path, &error)) {
        QMessageBox::warning(this, QString::fromUtf8(kAppName), error);
    }
}

}  // namespace tarnwick::app
