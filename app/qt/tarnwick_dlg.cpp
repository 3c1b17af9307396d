#include "app/qt/tarnwick_dlg.h"

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <vector>

#include "app/qt/about_dlg.h"
#include "app/qt/cx_rich_edit_ctrl.h"
#include "app/qt/device_watcher.h"
#include "app/qt/dialog_units.h"
#include "dialog/dialog_texts.h"
#include "dialog/placement.h"
#include "log/log_document.h"
#include "log/writers.h"

namespace tarnwick::app {
namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A note's object name (tests and accessibility tools find it by it) and its own text.
struct NoteLook {
    const char* name;
    const char* text;
};

NoteLook LookOf(dialog::Note note) {
    switch (note) {
    case dialog::Note::NotificationFailed:
        return {"notificationWarning", dialog::kNotificationFailed};
    case dialog::Note::CloseRefused:
        return {"closeRefused", dialog::kCloseRefused};
    case dialog::Note::RecoverHint:
        return {"recoverHint", dialog::kRecoverHint};
    case dialog::Note::ConfigurationMissing:
        return {"configurationMissing", dialog::kConfigurationMissing};
    case dialog::Note::SeveralDevices:
        return {"severalDevices", dialog::kSeveralDevices};
    }
    return {"note", ""};
}

}  // namespace

CTarnwickDlg::CTarnwickDlg(dialog::DialogSetup setup, DeviceWatcher* watcher, QWidget* parent)
    : QDialog(parent), watcher_(setup.virtualBus == nullptr ? watcher : nullptr) {
    setWindowTitle(QString::fromUtf8(dialog::kInitialCaption));
    // A fixed dialog: title, system menu, minimise and close; no maximise, no
    // resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    BuildMenus(setup.virtualBus != nullptr);
    BuildControls();

    if (setup.virtualBus == nullptr) {
        setup.notificationsActive =
            setup.notificationsActive && watcher_ != nullptr && watcher_->IsActive();
        if (watcher_ != nullptr && setup.notificationError.empty()) {
            setup.notificationError = watcher_->Error().toStdString();
        }
    }
    logic_ = std::make_unique<dialog::DialogLogic>(*this, std::move(setup));
    if (watcher_ != nullptr) {
        connect(watcher_, &DeviceWatcher::DeviceArrived, this,
                [this] { logic_->OnDeviceArrival(); });
        connect(watcher_, &DeviceWatcher::DeviceRemoved, this,
                [this] { logic_->OnDeviceRemoval(); });
    }
    logic_->OnInitDialog();
    // Where the start-up lines will leave it, while the look for the device is under way.
    upgrade_->setFocus(Qt::OtherFocusReason);
    if (pollTimer_ != nullptr) {
        pollTimer_->start();
    }
}

CTarnwickDlg::~CTarnwickDlg() {
    if (pollTimer_ != nullptr) {
        pollTimer_->stop();
    }
    // The events handled while the workers end still reach the logic.
    while (logic_->WorkerRunning()) {
        ProcessEventsOnce();
    }
    if (watcher_ != nullptr) {
        disconnect(watcher_, nullptr, this, nullptr);
    }
    logic_.reset();
}

void CTarnwickDlg::BuildMenus(bool simulated) {
    menuBar_ = new QMenuBar(this);

    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    QAction* save = file->addAction(QStringLiteral("&Save"));
    save->setObjectName(QStringLiteral("actionSave"));
    connect(save, &QAction::triggered, this, [this] { logic_->OnFileSave(); });
    QAction* print = file->addAction(QString::fromUtf8(dialog::kMenuSaveForPrinting));
    print->setObjectName(QStringLiteral("actionSaveForPrinting"));
    connect(print, &QAction::triggered, this, [this] { logic_->OnFileSaveForPrinting(); });
    // For a device that an interrupted programming left with only its
    // boot-loader, which "Upgrade" cannot reach.
    recover_ = file->addAction(QString::fromUtf8(dialog::kMenuRecover));
    recover_->setObjectName(QStringLiteral("actionRecover"));
    connect(recover_, &QAction::triggered, this, [this] { logic_->OnRecover(); });

    QMenu* about = menuBar_->addMenu(QStringLiteral("&About"));
    QAction* info = about->addAction(QStringLiteral("&Info"));
    info->setObjectName(QStringLiteral("actionInfo"));
    connect(info, &QAction::triggered, this, [this] { logic_->OnAboutInfo(); });

    if (!simulated) {
        return;
    }
    QMenu* device = menuBar_->addMenu(QString::fromUtf8(dialog::kMenuVirtualDevice));
    device->setObjectName(QStringLiteral("menuVirtualDevice"));
    const auto add = [&](const char* name, const char* text,
                         void (dialog::DialogLogic::*handler)()) {
        QAction* action = device->addAction(QString::fromUtf8(text));
        action->setObjectName(QString::fromUtf8(name));
        connect(action, &QAction::triggered, this, [this, handler] { ((*logic_).*handler)(); });
        return action;
    };
    plugDevice_ =
        add("actionPlugDevice", dialog::kMenuPlugDevice, &dialog::DialogLogic::OnPlugDevice);
    unplugDevice_ =
        add("actionUnplugDevice", dialog::kMenuUnplugDevice, &dialog::DialogLogic::OnUnplugDevice);
    plugUnrelated_ = add("actionPlugUnrelated", dialog::kMenuPlugUnrelated,
                         &dialog::DialogLogic::OnPlugUnrelated);
    unplugUnrelated_ = add("actionUnplugUnrelated", dialog::kMenuUnplugUnrelated,
                           &dialog::DialogLogic::OnUnplugUnrelated);
    device->addSeparator();
    switchScenario_ = add("actionSwitchScenario", dialog::kMenuSwitchScenario,
                          &dialog::DialogLogic::OnSwitchScenario);

    // The device's timed events (re-enumeration, late answers) happen when time
    // is looked at.
    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(50);
    connect(pollTimer_, &QTimer::timeout, this, [this] { logic_->Poll(); });
}

void CTarnwickDlg::BuildControls() {
    // Return presses the button that has the focus, which wears the default
    // frame meanwhile; no button is the default when the focus is elsewhere, so
    // a key pressed in the log pane never starts a run.
    const auto button = [&](int id, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QStringLiteral("button%1").arg(id));
        b->setAutoDefault(true);
        return b;
    };

    // Created in tab order.
    ok_ = button(dialog::kIdOk, "OK");
    cancel_ = button(dialog::kIdCancel, "Cancel");
    logPane_ = new CCXRichEditCtrl(this);
    logPane_->setObjectName(QStringLiteral("logPane1001"));
    upgrade_ = button(dialog::kIdUpgrade, "Upgrade");
    bootLoaderMode_ = button(dialog::kIdBootLoaderMode, "BootLoaderMode");
    bootLoaderMode_->setEnabled(false);
    bootLoaderMode_->setVisible(false);
    getFirmwareVersion_ = button(dialog::kIdGetFirmwareVersion, "Get Firmware Version");

    // Pages programmed during an upgrade, in the free stretch between the two
    // button groups.
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setTextVisible(true);
    progress_->setFormat(QStringLiteral("%v/%m"));
    progress_->hide();

    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(upgrade_, &QPushButton::clicked, this, [this] { logic_->OnUpgrade(); });
    connect(bootLoaderMode_, &QPushButton::clicked, this, [this] { logic_->OnBootLoaderMode(); });
    connect(getFirmwareVersion_, &QPushButton::clicked, this,
            [this] { logic_->OnGetFirmwareVersion(); });

    PlaceControls();
}

void CTarnwickDlg::PlaceControls() {
    const Placement placements[] = {
        {ok_, 209, 179, 50, 14, Placement::Moves::Right},
        {cancel_, 262, 179, 50, 14, Placement::Moves::Right},
        {logPane_, 6, 6, 306, 168, Placement::Moves::Pane},
        {upgrade_, 6, 180, 50, 14, Placement::Moves::Left},
        {bootLoaderMode_, 216, 180, 78, 14, Placement::Moves::Left},
        {getFirmwareVersion_, 60, 180, 72, 14, Placement::Moves::Left},
        {progress_, 136, 180, 69, 14, Placement::Moves::Stretch},
    };
    // The captions the operator reads must show whole in whatever font the
    // desktop uses: the layout grows evenly until the widest of them fits.
    std::vector<TextSlot> captions;
    for (const Placement& p : placements) {
        if (auto* b = qobject_cast<QPushButton*>(p.widget); b != nullptr && b != bootLoaderMode_) {
            captions.push_back(TextSlot{p.width, NeededWidth(*b)});
        }
    }
    const DialogUnits units = FitToTexts(DialogUnits(font()), captions);

    // The coordinates are those of the client area below the menu bar.
    const int top = menuBar_->sizeHint().height();
    layout_.clear();
    for (const Placement& p : placements) {
        layout_.push_back(
            Placed{p.widget, units.Rect(p.x, p.y, p.width, p.height).translated(0, top), p.moves});
    }
    natural_ = QSize(units.X(319), units.Y(200) + top);
    // What the pane and the row may give up on a small screen: the pane down to a few lines, the
    // progress bar down to a stub.
    paneHeightSpare_ = units.Y(168) - units.Y(40);
    rowWidthSpare_ = units.X(69) - units.X(24);
    FitToArea(screen()->availableGeometry());
}

QSize CTarnwickDlg::FrameExtra() const {
    if (isVisible() && frameGeometry().size() != size()) {
        return frameGeometry().size() - size();
    }
    // Not shown yet: the window manager's frame is not known. A title bar and thin borders.
    constexpr int kBorder = 4;
    return QSize(2 * kBorder,
                 style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 2 * kBorder);
}

void CTarnwickDlg::FitToArea(const QRect& area) {
    const QSize extra = FrameExtra();
    dialog::FitNeed need;
    need.frameWidth = natural_.width() + extra.width();
    need.frameHeight = natural_.height() + extra.height();
    need.areaWidth = area.width();
    need.areaHeight = area.height();
    need.paneHeightSpare = paneHeightSpare_;
    need.rowWidthSpare = rowWidthSpare_;
    const dialog::PaneCut cut = dialog::CutToFit(need);

    for (const Placed& placed : layout_) {
        QRect r = placed.natural;
        switch (placed.moves) {
        case Placement::Moves::Pane:
            r.setSize(r.size() - QSize(cut.width, cut.height));
            break;
        case Placement::Moves::Left:
            r.translate(0, -cut.height);
            break;
        case Placement::Moves::Stretch:
            r.translate(0, -cut.height);
            r.setWidth(r.width() - cut.width);
            break;
        case Placement::Moves::Right:
            r.translate(-cut.width, -cut.height);
            break;
        }
        placed.widget->setGeometry(r);
    }
    const QSize client = natural_ - QSize(cut.width, cut.height);
    menuBar_->setGeometry(0, 0, client.width(), menuBar_->sizeHint().height());
    setFixedSize(client);
    if (isVisible()) {
        // Its title bar and its buttons where the operator can reach them.
        const QRect frame = frameGeometry();
        const dialog::Rect kept =
            dialog::KeepInside(dialog::Rect{frame.left(), frame.top(), frame.left() + frame.width(),
                                            frame.top() + frame.height()},
                               dialog::Rect{area.left(), area.top(), area.left() + area.width(),
                                            area.top() + area.height()});
        if (kept.left != frame.left() || kept.top != frame.top()) {
            move(kept.left, kept.top);
        }
    }
}

void CTarnwickDlg::FitToScreen() {
    FitToArea(screen()->availableGeometry());
}

void CTarnwickDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!screenWatched_ && windowHandle() != nullptr) {
        screenWatched_ = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this] { FitToScreen(); });
    }
    // Shown, the window manager's frame is known: fit again with it.
    QMetaObject::invokeMethod(
        this, [this] { FitToScreen(); }, Qt::QueuedConnection);
}

QPushButton* CTarnwickDlg::Button(int id) const {
    switch (id) {
    case dialog::kIdOk:
        return ok_;
    case dialog::kIdCancel:
        return cancel_;
    case dialog::kIdUpgrade:
        return upgrade_;
    case dialog::kIdBootLoaderMode:
        return bootLoaderMode_;
    case dialog::kIdGetFirmwareVersion:
        return getFirmwareVersion_;
    default:
        return nullptr;
    }
}

bool CTarnwickDlg::SaveLogTo(const QString& path, QString* error) {
    std::string text;
    const bool saved = logic_->SaveLogTo(path.toStdString(), &text);
    if (!saved && error != nullptr) {
        *error = FromUtf8(text);
    }
    return saved;
}

bool CTarnwickDlg::SwitchScenario(const QString& path, QString* error) {
    std::string text;
    const bool switched = logic_->SwitchScenario(path.toStdString(), &text);
    if (!switched && error != nullptr) {
        *error = FromUtf8(text);
    }
    return switched;
}

void CTarnwickDlg::done(int result) {
    if (!logic_) {
        QDialog::done(result);  // the dialog is going: nothing runs any more
        return;
    }
    logic_->OnCloseRequested(result);
}

void CTarnwickDlg::SetTitle(const std::string& text) {
    setWindowTitle(FromUtf8(text));
}

void CTarnwickDlg::AppendLog(const LogEntry& entry, const std::u16string& faceName) {
    logPane_->AppendLog(entry, faceName);
}

void CTarnwickDlg::ClearLog() {
    logPane_->ClearLog();
}

void CTarnwickDlg::ScrollToBottom() {
    logPane_->ScrollToBottom();
}

void CTarnwickDlg::ReleaseLogFocus() {
    upgrade_->setFocus(Qt::OtherFocusReason);
}

void CTarnwickDlg::FocusAfterRun() {
    logPane_->setFocus(Qt::OtherFocusReason);
}

std::string CTarnwickDlg::PaneRtf() {
    return ToRtf(logPane_->Document().Visible());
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

void CTarnwickDlg::SetMenuItemEnabled(dialog::MenuItem item, bool enabled) {
    QAction* action = nullptr;
    switch (item) {
    case dialog::MenuItem::Recover:
        action = recover_;
        break;
    case dialog::MenuItem::PlugDevice:
        action = plugDevice_;
        break;
    case dialog::MenuItem::UnplugDevice:
        action = unplugDevice_;
        break;
    case dialog::MenuItem::PlugUnrelated:
        action = plugUnrelated_;
        break;
    case dialog::MenuItem::UnplugUnrelated:
        action = unplugUnrelated_;
        break;
    case dialog::MenuItem::SwitchScenario:
        action = switchScenario_;
        break;
    }
    if (action != nullptr) {
        action->setEnabled(enabled);
    }
}

QMessageBox* CTarnwickDlg::NoteBox(dialog::Note note, const std::string& detail) {
    if (note == dialog::Note::NotificationFailed) {
        if (notificationWarning_.isNull()) {
            // Without an owner: the dialog comes up behind it.
            notificationWarning_ =
                new QMessageBox(QMessageBox::Warning, QString::fromUtf8(dialog::kAppName),
                                QString::fromUtf8(dialog::kNotificationFailed), QMessageBox::Ok);
            notificationWarning_->setObjectName(QStringLiteral("notificationWarning"));
            notificationWarning_->setAttribute(Qt::WA_DeleteOnClose);
        }
        notificationWarning_->setInformativeText(FromUtf8(detail));
        return notificationWarning_;
    }
    const NoteLook look = LookOf(note);
    QMessageBox*& box = notes_[note];
    if (box == nullptr) {
        const QMessageBox::Icon icon =
            note == dialog::Note::ConfigurationMissing || note == dialog::Note::SeveralDevices
                ? QMessageBox::Warning
                : QMessageBox::Information;
        box = new QMessageBox(icon, QString::fromUtf8(dialog::kAppName), QString(), QMessageBox::Ok,
                              this);
        box->setObjectName(QString::fromUtf8(look.name));
    }
    // Its own text again, should the last run's end have changed it.
    box->setText(QString::fromUtf8(look.text));
    box->setInformativeText(FromUtf8(detail));
    return box;
}

QRect CTarnwickDlg::NotePlace(const QMessageBox& box) const {
    const auto toRect = [](const QRect& r) {
        return dialog::Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    };
    const QSize extra = FrameExtra();  // the note's frame is the same window manager's
    const QSize size = box.sizeHint() + extra;
    const QRect pane(logPane_->mapToGlobal(QPoint(0, 0)), logPane_->size());
    const dialog::Rect place =
        dialog::PlaceNote(toRect(frameGeometry()), toRect(pane), size.width(), size.height(),
                          toRect(screen()->availableGeometry()));
    return QRect(place.left, place.top, place.Width(), place.Height());
}

void CTarnwickDlg::ShowNote(dialog::Note note, const std::string& detail) {
    QMessageBox* box = NoteBox(note, detail);
    if (box == nullptr) {
        return;
    }
    box->setModal(false);
    // A refused close answers the operator's own action and takes the focus; advice that comes
    // of itself (a device found, a run's end) does not take it from what the operator is doing.
    box->setAttribute(Qt::WA_ShowWithoutActivating, note == dialog::Note::RecoverHint ||
                                                        note == dialog::Note::ConfigurationMissing);
    if (!box->isVisible() && note != dialog::Note::NotificationFailed) {
        // Beside the log, not over the lines being written; where the operator moved a note
        // that is up, it stays.
        box->move(NotePlace(*box).topLeft());
    }
    box->show();
    box->raise();
}

void CTarnwickDlg::HideNote(dialog::Note note) {
    QMessageBox* box = nullptr;
    if (note == dialog::Note::NotificationFailed) {
        box = notificationWarning_;
    } else if (auto found = notes_.find(note); found != notes_.end()) {
        box = found->second;
    }
    if (box != nullptr) {
        box->hide();
    }
}

void CTarnwickDlg::SetNoteText(dialog::Note note, const std::string& text) {
    auto found = notes_.find(note);
    if (found != notes_.end() && found->second->isVisible()) {
        found->second->setText(FromUtf8(text));
    }
}

QMessageBox* CTarnwickDlg::Note(dialog::Note note) const {
    if (note == dialog::Note::NotificationFailed) {
        return notificationWarning_;
    }
    const auto found = notes_.find(note);
    return found != notes_.end() ? found->second : nullptr;
}

void CTarnwickDlg::ShowWarning(const std::string& text) {
    QMessageBox::warning(this, QString::fromUtf8(dialog::kAppName), FromUtf8(text));
}

bool CTarnwickDlg::AskYesNo(const std::string& text) {
    return QMessageBox::question(this, QString::fromUtf8(dialog::kAppName), FromUtf8(text)) ==
           QMessageBox::Yes;
}

std::optional<std::string> CTarnwickDlg::AskSavePath() {
    QFileDialog chooser(this);
    chooser.setObjectName(QStringLiteral("saveDialog"));
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setNameFilter(QString::fromUtf8(dialog::kSaveFilter));
    // The dialog adds ".rtf" to a bare name itself, before it asks about
    // replacing the file.
    chooser.setDefaultSuffix(QStringLiteral("rtf"));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return chooser.selectedFiles().front().toStdString();
}

std::optional<std::string> CTarnwickDlg::AskScenarioPath(const std::string& startFolder) {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Switch scenario"), FromUtf8(startFolder),
                                     QStringLiteral("Scenarios (*.json)"));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

void CTarnwickDlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CTarnwickDlg::EndDialog(int result) {
    QDialog::done(result);
}

void CTarnwickDlg::RunOnUiThread(const std::function<void()>& call) {
    handOff_.RunAndWait(call);
}

void CTarnwickDlg::PostToUiThread(std::function<void()> call) {
    handOff_.Post(std::move(call));
}

void CTarnwickDlg::ProcessEventsOnce() {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace tarnwick::app
