/*
 * Builds the main window's widgets and carries operator actions one way and display requests the
 * other. Clicks, menu items, timer ticks and watcher signals are passed to logic_, which gets this
 * dialog as the surface it shows its results on and asks its questions through. The widgets
 * therefore have to exist before logic_ is made and must still exist when it is destroyed. Work
 * from other threads comes in through handOff_, which needs this thread to keep handling events.
 * Closing is also routed through the logic: done only asks, EndDialog really closes.
 */
#include "app/tarnwick_dlg.h"

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "app/about_dlg.h"
#include "app/cx_rich_edit_ctrl.h"
#include "app/device_watcher.h"
#include "app/dialog_units.h"
#include "dialog/dialog_texts.h"
#include "log/log_document.h"
#include "log/writers.h"

namespace tarnwick::app {
namespace {

// The size is passed along, so a NUL byte inside the text does not cut it short.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Under simulation a watcher passed in is dropped, so that signals about real devices never reach
// a dialog that works on the virtual bus.
CTarnwickDlg::CTarnwickDlg(dialog::DialogSetup setup, DeviceWatcher* watcher, QWidget* parent)
    : QDialog(parent), watcher_(setup.virtualBus == nullptr ? watcher : nullptr) {
    setWindowTitle(QString::fromUtf8(dialog::kInitialCaption));
    // A fixed dialog: title, system menu, minimise and close; no maximise, no
    // resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The handlers connected in these two calls use logic_, which is still null. That holds
    // because they look it up only when they fire, and nothing here handles events before it is
    // set.
    BuildMenus(setup.virtualBus != nullptr);
    BuildControls();

    if (setup.virtualBus == nullptr) {
        // The caller's flag can only be turned off here: it stays true only with a watcher that is
        // active. In the same way the watcher's error fills in only when the caller gave none.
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
    // Runs after the watcher is connected and before the first timer tick, so Poll never meets a
    // logic that has not been initialised.
    logic_->OnInitDialog();
    if (pollTimer_ != nullptr) {
        pollTimer_->start();
    }
}

// The order matters. The timer stops first, so no new Poll starts. Then events are handled until
// no worker runs, because a worker may be blocked in RunOnUiThread and would never end if this
// thread merely waited for it. Only then are the signals cut and the logic destroyed, while the
// widgets it refers to are still there.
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
    // For a device that an interrupted programming left with only its
    // boot-loader, which "Upgrade" cannot reach.
    recover_ = file->addAction(QStringLiteral("&Recover boot-loader device"));
    recover_->setObjectName(QStringLiteral("actionRecover"));
    connect(recover_, &QAction::triggered, this, [this] { logic_->OnRecover(); });

    QMenu* about = menuBar_->addMenu(QStringLiteral("&About"));
    QAction* info = about->addAction(QStringLiteral("&Info"));
    info->setObjectName(QStringLiteral("actionInfo"));
    connect(info, &QAction::triggered, this, [this] { logic_->OnAboutInfo(); });

    // Without simulation the virtual device actions and pollTimer_ are not created here, which is
    // why their users check for null.
    if (!simulated) {
        return;
    }
    QMenu* device = menuBar_->addMenu(QStringLiteral("&Virtual device"));
    device->setObjectName(QStringLiteral("menuVirtualDevice"));
    // Makes one menu item that calls the given DialogLogic method. The inner lambda copies the
    // method pointer, since it runs long after this helper has returned; logic_ is looked up at
    // each click.
    const auto add = [&](const char* name, const QString& text,
                         void (dialog::DialogLogic::*handler)()) {
        QAction* action = device->addAction(text);
        action->setObjectName(QString::fromUtf8(name));
        connect(action, &QAction::triggered, this, [this, handler] { ((*logic_).*handler)(); });
        return action;
    };
    plugDevice_ = add("actionPlugDevice", QStringLiteral("Plug in device"),
                      &dialog::DialogLogic::OnPlugDevice);
    unplugDevice_ = add("actionUnplugDevice", QStringLiteral("Unplug device"),
                        &dialog::DialogLogic::OnUnplugDevice);
    plugUnrelated_ = add("actionPlugUnrelated", QStringLiteral("Plug in unrelated HID device"),
                         &dialog::DialogLogic::OnPlugUnrelated);
    unplugUnrelated_ = add("actionUnplugUnrelated", QStringLiteral("Unplug unrelated HID device"),
                           &dialog::DialogLogic::OnUnplugUnrelated);
    device->addSeparator();
    switchScenario_ = add("actionSwitchScenario", QStringLiteral("Switch scenario..."),
                          &dialog::DialogLogic::OnSwitchScenario);

    // The device's timed events (re-enumeration, late answers) happen when time
    // is looked at.
    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(50);
    connect(pollTimer_, &QTimer::timeout, this, [this] { logic_->Poll(); });
}

void CTarnwickDlg::BuildControls() {
    const auto button = [&](int id, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QStringLiteral("button%1").arg(id));
        // Inside a QDialog a push button is auto-default, so Return would press whichever button
        // has the focus. With this off, Upgrade stays the one default button.
        b->setAutoDefault(false);
        return b;
    };

    // Created in tab order.
    ok_ = button(dialog::kIdOk, "OK");
    cancel_ = button(dialog::kIdCancel, "Cancel");
    logPane_ = new CCXRichEditCtrl(this);
    logPane_->setObjectName(QStringLiteral("logPane1001"));
    upgrade_ = button(dialog::kIdUpgrade, "Upgrade");
    upgrade_->setDefault(true);
    bootLoaderMode_ = button(dialog::kIdBootLoaderMode, "BootLoaderMode");
    // Disabled and hidden for good as far as this class goes: SetButtonsEnabled leaves it out, and
    // PlaceControls puts it where it overlaps OK.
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

    // QDialog's accept and reject both end in the virtual done, so these two buttons go through
    // the logic like any other way of closing.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(upgrade_, &QPushButton::clicked, this, [this] { logic_->OnUpgrade(); });
    connect(bootLoaderMode_, &QPushButton::clicked, this, [this] { logic_->OnBootLoaderMode(); });
    connect(getFirmwareVersion_, &QPushButton::clicked, this,
            [this] { logic_->OnGetFirmwareVersion(); });

    PlaceControls();
}

// Places everything in dialog units, which scale with the font, and converts to pixels last. In
// the bottom row Upgrade spans 6 to 56, the version button 60 to 132, the progress bar 136 to 205,
// OK 209 to 259 and Cancel 262 to 312. Cancel thus ends level with the log pane (6 + 306 = 312), 7
// units short of the full width of 319. A wider button has to keep clear of its neighbour.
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
    // The captions the operator reads must show whole in whatever font the
    // desktop uses: the layout grows evenly until the widest of them fits.
    std::vector<TextSlot> captions;
    for (const Placement& p : placements) {
        // The hidden button is skipped, so a caption nobody sees cannot make the window grow.
        if (auto* b = qobject_cast<QPushButton*>(p.widget); b != nullptr && b != bootLoaderMode_) {
            captions.push_back(TextSlot{p.width, NeededWidth(*b)});
        }
    }
    const DialogUnits units = FitToTexts(DialogUnits(font()), captions);

    // The coordinates are those of the client area below the menu bar.
    const int top = menuBar_->sizeHint().height();
    for (const Placement& p : placements) {
        // The menu bar's height is already in pixels, so it is added after the conversion and not
        // scaled with the units.
        p.widget->setGeometry(units.Rect(p.x, p.y, p.width, p.height).translated(0, top));
    }
    menuBar_->setGeometry(0, 0, units.X(319), top);
    setFixedSize(units.X(319), units.Y(200) + top);
}

// Gives null for an id that belongs to none of the five buttons.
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

// On failure the logic's message goes to `error`, if the caller passed one; on success `error` is
// left as it was. SwitchScenario follows the same rule.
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

// Overrides the point where OK, Cancel, Escape and the title bar's close button meet. It does not
// close the dialog itself but passes the wish and its result code on; a close that is granted
// comes back through EndDialog.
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

// Qt gives no focus to a disabled widget, so this has to come before SetButtonsEnabled(false) to
// have an effect.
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
    // A total of zero or less means there is nothing to show. It must not reach setRange, since a
    // range of 0 to 0 turns the bar into a busy indicator.
    if (total <= 0) {
        progress_->hide();
        return;
    }
    // The range goes first, because QProgressBar ignores a value outside its current one. After a
    // run of 100 pages, 150 of 200 would be dropped if the value were set before the range; in
    // this order the bar reads "150/200".
    progress_->setRange(0, total);
    progress_->setValue(programmed);
    progress_->show();
}

// Items of the virtual device menu have no action without simulation; a request for one of them
// then does nothing.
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

// Finds the box for a note and makes it on first use. Two of the boxes are children of the dialog
// and are kept for reuse. The notification warning deletes itself when closed, which the isNull
// check notices, so a fresh one is made next time. `detail` is used for that warning only and is
// replaced at each call.
QMessageBox* CTarnwickDlg::NoteBox(dialog::Note note, const std::string& detail) {
    switch (note) {
    case dialog::Note::NotificationFailed:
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
    case dialog::Note::CloseRefused:
        if (closeRefused_ == nullptr) {
            closeRefused_ =
                new QMessageBox(QMessageBox::Information, QString::fromUtf8(dialog::kAppName),
                                QString::fromUtf8(dialog::kCloseRefused), QMessageBox::Ok, this);
            closeRefused_->setObjectName(QStringLiteral("closeRefused"));
        }
        return closeRefused_;
    case dialog::Note::RecoverHint:
        if (recoverHint_ == nullptr) {
            recoverHint_ =
                new QMessageBox(QMessageBox::Information, QString::fromUtf8(dialog::kAppName),
                                QString::fromUtf8(dialog::kRecoverHint), QMessageBox::Ok, this);
            recoverHint_->setObjectName(QStringLiteral("recoverHint"));
        }
        return recoverHint_;
    }
    return nullptr;
}

// Does not wait for an answer: the box is not modal and show returns at once, so the caller
// carries on while the note is up. Raising it brings a note that was already open back to the
// front.
void CTarnwickDlg::ShowNote(dialog::Note note, const std::string& detail) {
    QMessageBox* box = NoteBox(note, detail);
    if (box == nullptr) {
        return;
    }
    box->setModal(false);
    box->show();
    box->raise();
}

void CTarnwickDlg::HideNote(dialog::Note note) {
    // The members are read directly instead of through NoteBox, which would create a box just to
    // hide it.
    QMessageBox* box = nullptr;
    switch (note) {
    case dialog::Note::NotificationFailed:
        box = notificationWarning_;
        break;
    case dialog::Note::CloseRefused:
        box = closeRefused_;
        break;
    case dialog::Note::RecoverHint:
        box = recoverHint_;
        break;
    }
    if (box != nullptr) {
        // Hiding is not closing, so even the warning that deletes itself on close survives this
        // and can be shown again.
        box->hide();
    }
}

// Blocks the caller until the box is closed, but its own event loop keeps running: timer ticks,
// watcher signals and calls from workers can reach the logic before this returns. The same goes
// for the questions and file choosers below.
void CTarnwickDlg::ShowWarning(const std::string& text) {
    QMessageBox::warning(this, QString::fromUtf8(dialog::kAppName), FromUtf8(text));
}

bool CTarnwickDlg::AskYesNo(const std::string& text) {
    // Closing the box with Escape counts as no, as does everything else but Yes.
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
    // Qt returns an empty path when the operator cancels.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

void CTarnwickDlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

// Calls the base class by name. A plain done would come back to the override above and ask the
// logic again instead of closing.
void CTarnwickDlg::EndDialog(int result) {
    QDialog::done(result);
}

// Returns once the call has run, so the call may refer to the caller's local variables. A worker
// must not hold a lock here that the UI thread could be waiting for, or both stop for good.
void CTarnwickDlg::RunOnUiThread(const std::function<void()>& call) {
    handOff_.RunAndWait(call);
}

// Returns before the call has run, so the call must own what it uses or refer to things that live
// long enough.
void CTarnwickDlg::PostToUiThread(std::function<void()> call) {
    handOff_.Post(std::move(call));
}

// Sleeps until there is an event to handle, which keeps the destructor's loop from spinning. The
// end of a worker therefore has to arrive as an event, or that loop would not wake to notice it.
void CTarnwickDlg::ProcessEventsOnce() {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace tarnwick::app
