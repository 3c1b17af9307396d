#include "dialog/dialog_logic.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "device/utf8_path.h"
#include "dialog/device_presence.h"
#include "dialog/dialog_rules.h"
#include "dialog/dialog_texts.h"
#include "dialog/ui_thread_host.h"
#include "log/log_document.h"
#include "session/session_inhibitor.h"
#include "sim/device_state_file.h"
#include "sim/scenario.h"
#include "sim/utf16_text.h"
#include "sim/virtual_bus.h"
#include "update/backup_files.h"
#include "update/backup_folder_lock.h"
#include "update/recovery.h"
#include "update/workers.h"

namespace tarnwick::dialog {
namespace {

// A worker's host calls as they are applied on the UI thread: straight to the view, and the
// device's risk to `onRisk`.
class ViewHost final : public WorkerHost {
public:
    ViewHost(DialogView& view, std::function<void(bool)> onRisk)
        : view_(view), onRisk_(std::move(onRisk)) {}

    void AppendLog(const LogEntry& entry, const std::u16string& faceName) override {
        view_.AppendLog(entry, faceName);
    }
    void ClearLog() override { view_.ClearLog(); }
    void ScrollToBottom() override { view_.ScrollToBottom(); }
    void ReleaseLogFocus() override { view_.ReleaseLogFocus(); }
    void SetButtonsEnabled(bool enabled) override { view_.SetButtonsEnabled(enabled); }
    void FocusAfterRun() override { view_.FocusAfterRun(); }
    void ShowProgress(int programmed, int total) override { view_.ShowProgress(programmed, total); }
    void SetDeviceAtRisk(bool atRisk) override { onRisk_(atRisk); }

private:
    DialogView& view_;
    std::function<void(bool)> onRisk_;
};

const char* TitleFor(PresentMode mode) {
    switch (mode) {
    case PresentMode::Application:
        return kTitleConnected;
    case PresentMode::Bootloader:
        return kTitleBootloader;
    case PresentMode::Absent:
        break;
    }
    return kTitleDisconnected;
}

std::string LastErrorText() {
    return errno != 0 ? std::generic_category().message(errno) : std::string("write failed");
}

// Writes `bytes` beside `target` and renames the copy over it, so that a failure half-way never
// leaves a truncated file in place of a good one. False with the reason in `reason`.
bool ReplaceFileWhole(const std::filesystem::path& target, const std::string& bytes,
                      std::string& reason) {
    namespace fs = std::filesystem;
    std::error_code code;
    const fs::file_status existing = fs::status(target, code);
    const bool exists = !code && fs::exists(existing);
    if (exists) {
        if (fs::is_directory(existing)) {
            reason = "it is a folder";
            return false;
        }
        // Renaming over a file we may not write would get round its protection.
        errno = 0;
        std::fstream probe(target, std::ios::binary | std::ios::in | std::ios::out);
        if (!probe) {
            reason = LastErrorText();
            return false;
        }
    }

    fs::path temporary = target;
    temporary += ".part";
    {
        errno = 0;
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            reason = LastErrorText();
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            reason = LastErrorText();
            out.close();
            fs::remove(temporary, code);
            return false;
        }
    }
    if (exists) {
        // The new copy keeps the permissions the operator gave the old one.
        fs::permissions(temporary, existing.permissions(), code);
    }
    fs::rename(temporary, target, code);
    if (code) {
        reason = code.message();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

}  // namespace

struct DialogLogic::State {
    State(DialogView& viewIn, DialogSetup setup)
        : view(viewIn),
          platform(setup.platform),
          clock(setup.clock),
          settings(std::move(setup.settings)),
          firmware(setup.firmware),
          backupDir(std::move(setup.backupDir)),
          notificationsActive(setup.notificationsActive),
          notificationError(std::move(setup.notificationError)),
          bus(setup.virtualBus),
          unrelated(setup.unrelatedAtStart),
          scenarioFolder(std::move(setup.scenarioFolder)),
          startThread(std::move(setup.startThread)),
          usb(platform, settings),
          viewHost(view, [this](bool atRisk) { OnDeviceAtRisk(atRisk); }),
          workerHost(view, viewHost) {
        if (setup.inhibitor != nullptr) {
            // Nobody to ask (no logind): said once, on the terminal the program came from.
            inhibition.emplace(*setup.inhibitor, [](const std::string& text) {
                std::fprintf(stderr, "tarnwick: %s\n", text.c_str());
            });
        }
    }

    DialogView& view;
    HidPlatform& platform;
    Clock& clock;
    DeviceSettings settings;
    std::optional<std::string_view> firmware;
    std::filesystem::path backupDir;
    bool notificationsActive;
    std::string notificationError;
    sim::VirtualBus* bus;
    int unrelated;  // interfaces other than the device on the virtual bus, as the UI thread knows
    std::string scenarioFolder;
    ThreadStarter startThread;

    CUSBHardWare usb;
    std::recursive_mutex UpgradeWorkerLock;
    std::recursive_mutex VersionWorkerLock;
    ViewHost viewHost;
    UiThreadHost workerHost;
    std::map<int, std::thread> workers;
    int nextWorkerId = 1;
    PresentMode presentMode = PresentMode::Absent;  // as last seen
    int subscription = 0;
    // Calls posted to the UI thread check it first: they may run after the dialog is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool deviceAtRisk = false;
    std::optional<session::RiskInhibition> inhibition;

    void OnDeviceAtRisk(bool atRisk) {
        deviceAtRisk = atRisk;
        if (inhibition) {
            inhibition->SetDeviceAtRisk(atRisk);
        }
    }

    bool WorkerRunning() const { return !workers.empty(); }

    void OpenAndReport(bool atStart);
    void SetPresentMode(PresentMode mode);
    void RefreshVirtualDeviceItems();
    void StartWorker(RunEnd (*run)(WorkerContext&), std::recursive_mutex& workerLock,
                     std::unique_ptr<BackupFolderLock> folderLock = nullptr);
    std::unique_ptr<BackupFolderLock> LockBackupFolder(const char* holder);
    void OnWorkerFinished(int id, RunEnd end);
    void OnDeviceArrival();
    void OnDeviceRemoval();
    void OnBusEvent(bool arrival, bool velmora);
};

// Opens the device on the connection, first in application mode, then in boot-loader mode, and
// tells the operator: at start-up and on the arrival of the device.
void DialogLogic::State::OpenAndReport(bool atStart) {
    if (usb.OpenApplicationDevice() == 0) {
        SetPresentMode(PresentMode::Application);
        view.SetTitle(kTitleConnected);
        view.ClearLog();
        for (const LogEntry& line : NoticeBannerLines()) {
            view.AppendLog(line, kArial);
        }
        view.AppendLog(PlainGreen(kLineConnected), kArial);
        view.AppendLog(PlainYellow(kLineGetReady), kArial);
    } else if (usb.OpenBootloaderDevice() == 0) {
        SetPresentMode(PresentMode::Bootloader);
        view.SetTitle(kTitleBootloader);
        if (atStart) {
            view.AppendLog(PlainYellow(kLineBootloader), kArial);
            view.AppendLog(PlainWhite(kLineReplug), kArial);
        }
    } else {
        SetPresentMode(PresentMode::Absent);
        view.SetTitle(kTitleDisconnected);
    }
    view.ReleaseLogFocus();
}

void DialogLogic::State::SetPresentMode(PresentMode mode) {
    presentMode = mode;
    view.SetMenuItemEnabled(MenuItem::Recover, RecoverAvailable(presentMode, WorkerRunning()));
    // The advice to recover holds only while the device waits in its boot-loader.
    if (presentMode != PresentMode::Bootloader) {
        view.HideNote(Note::RecoverHint);
    }
}

void DialogLogic::State::RefreshVirtualDeviceItems() {
    if (bus == nullptr) {
        return;
    }
    const VirtualDeviceItems items = VirtualDeviceItemsFor(bus->DevicePresent(), unrelated);
    view.SetMenuItemEnabled(MenuItem::PlugDevice, items.plugDevice);
    view.SetMenuItemEnabled(MenuItem::UnplugDevice, items.unplugDevice);
    view.SetMenuItemEnabled(MenuItem::PlugUnrelated, items.plugUnrelated);
    view.SetMenuItemEnabled(MenuItem::UnplugUnrelated, items.unplugUnrelated);
}

// A run that reads or writes the backup holds its folder's lock from before it touches the
// device to its end, so that no other run (a command-line one, say) takes its "membuff.bin".
// Refused, it says why below the log and nothing starts.
std::unique_ptr<BackupFolderLock> DialogLogic::State::LockBackupFolder(const char* holder) {
    BackupFolderLock::Result locked = BackupFolderLock::Take(backupDir, holder);
    if (!locked.lock) {
        std::u16string line = sim::Utf16FromUtf8(locked.error);
        if (!line.empty() && line[0] >= u'a' && line[0] <= u'z') {
            line[0] = static_cast<char16_t>(line[0] - u'a' + u'A');
        }
        view.AppendLog(BoldRedLarge(u"Error," + line + u".\r\n"), kArial);
        view.ScrollToBottom();
    }
    return std::move(locked.lock);
}

void DialogLogic::State::StartWorker(RunEnd (*run)(WorkerContext&),
                                     std::recursive_mutex& workerLock,
                                     std::unique_ptr<BackupFolderLock> folderLock) {
    // Disabled here, before the thread exists, so that a second click cannot start a second
    // worker in the time the first one takes to disable them itself.
    view.SetButtonsEnabled(false);
    view.SetMenuItemEnabled(MenuItem::Recover, false);
    if (bus != nullptr) {
        view.SetMenuItemEnabled(MenuItem::SwitchScenario, false);
    }
    view.HideNote(Note::RecoverHint);
    const int id = nextWorkerId++;
    try {
        // The slot first: a thread that exists must never be dropped unjoined. The folder's lock
        // goes with the thread's function, which is gone before the thread ends (shared: the
        // function is copied into the starter).
        std::thread& slot = workers[id];
        slot = startThread([this, id, run, &workerLock,
                            lock = std::shared_ptr<BackupFolderLock>(std::move(folderLock))] {
            WorkerContext context{usb, workerHost, clock, workerLock, firmware, backupDir};
            const RunEnd end = run(context);
            // The dialog waits for this call before it goes (see ~DialogLogic).
            view.PostToUiThread([this, id, end] { OnWorkerFinished(id, end); });
        });
    } catch (...) {
        // No thread (std::system_error), or no memory for its slot: nothing has run, so the
        // dialog goes back to how the click found it and says so, instead of waiting for a run
        // that never comes with every button disabled.
        workers.erase(id);
        view.SetButtonsEnabled(true);
        SetPresentMode(presentMode);
        if (bus != nullptr) {
            view.SetMenuItemEnabled(MenuItem::SwitchScenario, true);
        }
        view.ReleaseLogFocus();
        view.ShowWarning(kRunNotStarted);
    }
}

void DialogLogic::State::OnWorkerFinished(int id, RunEnd end) {
    auto worker = workers.find(id);
    if (worker == workers.end()) {
        return;
    }
    worker->second.join();  // it has nothing left to do but return
    workers.erase(worker);
    if (!workers.empty()) {
        return;
    }
    view.ShowProgress(0, 0);
    if (bus != nullptr) {
        view.SetMenuItemEnabled(MenuItem::SwitchScenario, true);
    }
    // The operator who tried to close can do so now; the note would only mislead.
    view.HideNote(Note::CloseRefused);
    // During the run only the title followed the device: look where it is now.
    SetPresentMode(ProbeDevice(platform, settings).mode);
    if (SuggestRecover(end, presentMode)) {
        view.ShowNote(Note::RecoverHint, {});
    }
}

void DialogLogic::State::OnDeviceArrival() {
    RefreshVirtualDeviceItems();
    if (WorkerRunning()) {
        // The worker owns the connection and the log until it ends: only the title follows
        // the device.
        const Presence presence = ProbeDevice(platform, settings);
        view.SetTitle(TitleFor(presence.mode));
        SetPresentMode(presence.mode);
        return;
    }
    OpenAndReport(false);
}

void DialogLogic::State::OnDeviceRemoval() {
    RefreshVirtualDeviceItems();
    const Presence presence = ProbeDevice(platform, settings);
    SetPresentMode(presence.mode);
    if (presence.mode == PresentMode::Absent) {
        view.SetTitle(kTitleDisconnected);
    }
    // Otherwise another interface went and the device is still there: the title stays.
}

void DialogLogic::State::OnBusEvent(bool arrival, bool velmora) {
    if (!velmora) {
        unrelated += arrival ? 1 : -1;
    }
    if (arrival) {
        OnDeviceArrival();
    } else {
        OnDeviceRemoval();
    }
}

DialogLogic::DialogLogic(DialogView& view, DialogSetup setup)
    : state_(std::make_unique<State>(view, std::move(setup))) {
    if (state_->bus == nullptr) {
        return;
    }
    // The bus tells on whichever thread moved time (a worker, the poll, the menu): each event
    // is queued for the UI thread, so the dialog sees it there and never inside a bus call.
    State* state = state_.get();
    std::weak_ptr<bool> alive = state_->alive;
    state_->subscription = state_->bus->Subscribe([state, alive](const sim::BusEvent& event) {
        const bool arrival = event.kind == sim::BusEvent::Kind::Arrival;
        const bool velmora = event.velmora;
        state->view.PostToUiThread([state, alive, arrival, velmora] {
            if (!alive.expired()) {
                state->OnBusEvent(arrival, velmora);
            }
        });
    });
}

DialogLogic::~DialogLogic() {
    // The workers use the connection, the locks and the view: they finish first. They need the
    // UI thread to apply their host calls, so keep handling events while waiting for them.
    while (state_->WorkerRunning()) {
        state_->view.ProcessEventsOnce();
    }
    if (state_->bus != nullptr) {
        state_->bus->Unsubscribe(state_->subscription);
    }
    state_->alive.reset();
}

void DialogLogic::OnInitDialog() {
    if (!state_->notificationsActive) {
        // Without notifications the program still works; the title just keeps what it shows
        // now. A note, not a modal box: the dialog comes up behind it.
        state_->view.ShowNote(Note::NotificationFailed, state_->notificationError);
    }
    state_->OpenAndReport(true);
    state_->RefreshVirtualDeviceItems();
    if (state_->bus != nullptr) {
        state_->view.SetMenuItemEnabled(MenuItem::SwitchScenario, !state_->WorkerRunning());
    }
}

void DialogLogic::OnUpgrade() {
    if (WorkerRunning()) {
        return;
    }
    if (auto folderLock = state_->LockBackupFolder("tarnwick upgrade")) {
        state_->StartWorker(&RunUpgrade, state_->UpgradeWorkerLock, std::move(folderLock));
    }
}

void DialogLogic::OnGetFirmwareVersion() {
    if (!WorkerRunning()) {
        state_->StartWorker(&RunVersionQuery, state_->VersionWorkerLock);
    }
}

void DialogLogic::OnBootLoaderMode() {
    // Never shown or enabled: it would put the device into its boot-loader without the backup
    // an upgrade takes first, and leave it there.
    (void)state_->usb.RequestBootloader();
}

void DialogLogic::OnRecover() {
    if (WorkerRunning()) {
        return;
    }
    // The item may have been chosen just before the device left its boot-loader: look again,
    // and refuse below the log the operator may still need.
    const Presence presence = ProbeDevice(state_->platform, state_->settings);
    if (presence.mode != PresentMode::Bootloader) {
        state_->view.SetTitle(TitleFor(presence.mode));
        state_->SetPresentMode(presence.mode);
        state_->view.AppendLog(BoldRedLarge(kLineNoBootloaderDevice), kArial);
        state_->view.ScrollToBottom();
        return;
    }
    if (auto folderLock = state_->LockBackupFolder("tarnwick recover")) {
        state_->StartWorker(&RunRecovery, state_->UpgradeWorkerLock, std::move(folderLock));
    }
}

void DialogLogic::OnFileSave() {
    const std::optional<std::string> chosen = state_->view.AskSavePath();
    if (!chosen) {
        return;
    }
    // The chooser asks itself before the name it returns is replaced; the name changed here is
    // asked about here.
    const std::string path = WithRtfExtension(*chosen);
    std::error_code code;
    if (path != *chosen && std::filesystem::exists(PathFromUtf8(path), code) &&
        !state_->view.AskYesNo(path + " already exists. Replace it?")) {
        return;
    }
    std::string error;
    if (!SaveLogTo(path, &error)) {
        state_->view.ShowWarning(error);
    }
}

void DialogLogic::OnAboutInfo() {
    state_->view.ShowAbout();
}

void DialogLogic::OnPlugDevice() {
    if (state_->bus != nullptr) {
        state_->bus->PlugDevice();
    }
}

void DialogLogic::OnUnplugDevice() {
    if (state_->bus != nullptr) {
        state_->bus->UnplugDevice();
    }
}

void DialogLogic::OnPlugUnrelated() {
    if (state_->bus != nullptr) {
        state_->bus->PlugUnrelated();
    }
}

void DialogLogic::OnUnplugUnrelated() {
    if (state_->bus != nullptr) {
        state_->bus->UnplugUnrelated();
    }
}

void DialogLogic::OnSwitchScenario() {
    if (state_->bus == nullptr || WorkerRunning()) {
        return;
    }
    const std::optional<std::string> path = state_->view.AskScenarioPath(state_->scenarioFolder);
    if (!path) {
        return;
    }
    std::string error;
    if (!SwitchScenario(*path, &error)) {
        state_->view.ShowWarning(error);
    }
}

void DialogLogic::OnDeviceArrival() {
    state_->OnDeviceArrival();
}

void DialogLogic::OnDeviceRemoval() {
    state_->OnDeviceRemoval();
}

bool DialogLogic::OnCloseRequested(int result) {
    if (WorkerRunning()) {
        state_->view.ShowNote(Note::CloseRefused, {});
        return false;
    }
    state_->view.EndDialog(result);
    return true;
}

void DialogLogic::Poll() {
    // The device's timed events (re-enumeration, late answers) happen when time is looked at.
    if (state_->bus != nullptr) {
        state_->bus->Poll();
    }
}

bool DialogLogic::WorkerRunning() const {
    return state_->WorkerRunning();
}

bool DialogLogic::DeviceAtRisk() const {
    return state_->deviceAtRisk;
}

bool DialogLogic::SaveLogTo(const std::string& path, std::string* error) {
    const std::string rtf = state_->view.PaneRtf();
    std::string reason;
    // The log would replace the file it is saved to: never a configuration backup, which may be
    // the only copy of a device's configuration.
    if (IsBackupFile(PathFromUtf8(path), state_->backupDir)) {
        reason = "it is a configuration backup";
    } else if (ReplaceFileWhole(PathFromUtf8(path), rtf, reason)) {
        return true;
    }
    if (error != nullptr) {
        *error = "The log could not be saved to " + path + ": " + reason;
    }
    return false;
}

bool DialogLogic::SwitchScenario(const std::string& path, std::string* error) {
    if (state_->bus == nullptr) {
        return false;
    }
    sim::ScenarioResult loaded = sim::LoadScenarioFile(path);
    if (loaded.scenario) {
        // A state file that is no device state is refused, never replaced by a fresh device.
        loaded.error = sim::StateFileError(*loaded.scenario);
    }
    if (!loaded.scenario || !loaded.error.empty()) {
        if (error != nullptr) {
            *error = ScenarioFileError(path, loaded.error);
        }
        return false;
    }
    state_->bus->ReplaceScenario(std::move(*loaded.scenario));
    return true;
}

CUSBHardWare& DialogLogic::Connection() {
    return state_->usb;
}

}  // namespace tarnwick::dialog
