#include "dialog/dialog_logic.h"

#include <cerrno>
#include <cstdio>
#include <deque>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "device/hid_discovery.h"
#include "device/utf8_path.h"
#include "dialog/device_presence.h"
#include "dialog/device_scanner.h"
#include "dialog/dialog_rules.h"
#include "dialog/dialog_texts.h"
#include "dialog/ui_thread_host.h"
#include "log/log_document.h"
#include "log/writers.h"
#include "session/session_inhibitor.h"
#include "update/device_run.h"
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

// Why the dialog looks for the device, which decides what it does with what it finds.
enum class LookFor {
    StartUp,  // open it on the connection and report it, start-up lines included
    Arrival,  // an interface came: open and report it as at start-up, or, during a run, the title
    Removal,  // an interface went: "Disconnected" if it was the device
    RunEnd,   // a run ended: where is the device now, and does it need Recover?
    Recover,  // Recover was chosen: is the device still in its boot-loader?
};

struct LookRequest {
    LookFor why;
    // Open the device on the connection and report it: at start-up, and for an arrival with no
    // run going. During a run the connection and the log are the worker's.
    bool open = false;
    RunEnd end = RunEnd::Succeeded;  // LookFor::RunEnd only
    int runsAtRequest = 0;           // runs started when the look was asked for
};

struct Looked {
    PresentMode mode = PresentMode::Absent;
    bool opened = false;  // on the connection; else only probed
};

struct DialogLogic::State {
    State(DialogView& viewIn, DialogSetup setup)
        : view(viewIn),
          platform(setup.platform),
          clock(setup.clock),
          settings(std::move(setup.settings)),
          backupDir(std::move(setup.backupDir)),
          notificationsActive(setup.notificationsActive),
          notificationError(std::move(setup.notificationError)),
          bus(setup.virtualBus),
          unrelated(setup.unrelatedAtStart),
          scenarioFolder(std::move(setup.scenarioFolder)),
          startThread(std::move(setup.startThread)),
          device(DeviceRun::Shared{platform, settings, clock, setup.firmware}, backupDir),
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
    std::filesystem::path backupDir;
    bool notificationsActive;
    std::string notificationError;
    sim::VirtualBus* bus;
    int unrelated;  // interfaces other than the device on the virtual bus, as the UI thread knows
    std::string scenarioFolder;
    ThreadStarter startThread;

    DeviceRun device;  // the connection, the workers' and the looks'
    std::recursive_mutex UpgradeWorkerLock;
    std::recursive_mutex VersionWorkerLock;
    ViewHost viewHost;
    UiThreadHost workerHost;
    std::map<int, std::thread> workers;
    int nextWorkerId = 1;
    int runsStarted = 0;
    // Recover was chosen and waits for its look: the buttons are already off.
    bool recoverPending = false;
    bool closing = false;                           // the dialog is going: no run starts any more
    PresentMode presentMode = PresentMode::Absent;  // as last seen
    int subscription = 0;
    // Looks asked for and not yet handed to the scanner; one at a time is under way.
    std::deque<LookRequest> looksWaiting;
    bool lookUnderWay = false;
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

    // Last: destroyed first, waiting for a look under way while everything it uses still exists.
    DeviceScanner scanner;

    // A run goes on, or is about to start: the buttons are off and the window stays.
    bool Busy() const { return !workers.empty() || recoverPending; }

    void AskLook(LookFor why, RunEnd end = RunEnd::Succeeded);
    void StartNextLook();
    Looked Look(const LookRequest& request);
    void OnLooked(const LookRequest& request, const Looked& looked);
    void ReportOpened(PresentMode mode, bool atStart);
    void FollowDuringRun(PresentMode mode);
    void OnRecoverLooked(PresentMode mode);
    void SetPresentMode(PresentMode mode);
    void RefreshVirtualDeviceItems();
    void DisableForRun();
    void StartWorker(RunEnd (*run)(WorkerContext&), std::recursive_mutex& workerLock,
                     std::unique_ptr<BackupFolderLock> folderLock = nullptr);
    std::unique_ptr<BackupFolderLock> LockBackupFolder(const char* holder);
    void OnWorkerFinished(int id, RunEnd end);
    void OnDeviceArrival();
    void OnDeviceRemoval();
    void OnBusEvent(bool arrival, bool velmora);
    void SaveAs(LogLook look);
    bool WriteLog(const std::string& path, LogLook look, std::string& error);
};

void DialogLogic::State::AskLook(LookFor why, RunEnd end) {
    const bool open = why == LookFor::StartUp || (why == LookFor::Arrival && !Busy());
    const bool event = why == LookFor::Arrival || why == LookFor::Removal;
    if (event && !looksWaiting.empty()) {
        LookRequest& last = looksWaiting.back();
        if (last.why == LookFor::Arrival || last.why == LookFor::Removal) {
            // Comings and goings not yet looked at: one look after the last of them sees where
            // the device is, and opens it if any of them was an arrival with no run going.
            if (why == LookFor::Arrival) {
                last.why = LookFor::Arrival;
            }
            last.open = last.open || open;
            return;
        }
    }
    looksWaiting.push_back(LookRequest{why, open, end, runsStarted});
    StartNextLook();
}

void DialogLogic::State::StartNextLook() {
    if (lookUnderWay || looksWaiting.empty()) {
        return;
    }
    const LookRequest request = looksWaiting.front();
    looksWaiting.pop_front();
    lookUnderWay = true;
    std::weak_ptr<bool> watch = alive;
    scanner.Post([this, watch, request] {
        const Looked looked = Look(request);
        view.PostToUiThread([this, watch, request, looked] {
            if (!watch.expired()) {
                lookUnderWay = false;
                OnLooked(request, looked);
                StartNextLook();
            }
        });
    });
}

// On the scanner's thread.
Looked DialogLogic::State::Look(const LookRequest& request) {
    if (request.open) {
        // The connection is the workers': it is opened only while no run holds it, and a run
        // clicked meanwhile waits until the open is done.
        std::unique_lock upgrade(UpgradeWorkerLock, std::try_to_lock);
        std::unique_lock version(VersionWorkerLock, std::try_to_lock);
        if (upgrade.owns_lock() && version.owns_lock()) {
            if (device.Connection().OpenApplicationDevice() == 0) {
                return Looked{PresentMode::Application, true};
            }
            const bool bootloader = device.Connection().OpenBootloaderDevice() == 0;
            return Looked{bootloader ? PresentMode::Bootloader : PresentMode::Absent, true};
        }
    }
    return Looked{ProbeDevice(platform, settings).mode, false};
}

void DialogLogic::State::OnLooked(const LookRequest& request, const Looked& looked) {
    const PresentMode mode = looked.mode;
    // A run that started since the look was asked for owns the log: only the title follows.
    const bool runSince = Busy() || runsStarted != request.runsAtRequest;
    switch (request.why) {
    case LookFor::StartUp:
    case LookFor::Arrival:
        if (looked.opened && !runSince) {
            ReportOpened(mode, request.why == LookFor::StartUp);
        } else {
            FollowDuringRun(mode);
        }
        break;
    case LookFor::Removal:
        SetPresentMode(mode);
        if (mode == PresentMode::Absent) {
            view.SetTitle(kTitleDisconnected);
        }
        // Otherwise another interface went and the device is still there: the title stays.
        break;
    case LookFor::RunEnd:
        SetPresentMode(mode);
        if (!runSince && SuggestRecover(request.end, mode)) {
            view.ShowNote(Note::RecoverHint, {});
        }
        break;
    case LookFor::Recover:
        OnRecoverLooked(mode);
        break;
    }
}

// Tells the operator what the open found: at start-up and on an arrival with no run going.
void DialogLogic::State::ReportOpened(PresentMode mode, bool atStart) {
    const bool cameToBootloader =
        mode == PresentMode::Bootloader && (atStart || presentMode != PresentMode::Bootloader);
    SetPresentMode(mode);
    switch (mode) {
    case PresentMode::Application:
        view.SetTitle(kTitleConnected);
        view.ClearLog();
        for (const LogEntry& line : NoticeBannerLines()) {
            view.AppendLog(line, kArial);
        }
        view.AppendLog(PlainGreen(kLineConnected), kArial);
        view.AppendLog(PlainYellow(kLineGetReady), kArial);
        break;
    case PresentMode::Bootloader:
        view.SetTitle(kTitleBootloader);
        if (atStart) {
            view.AppendLog(PlainYellow(kLineBootloader), kArial);
            view.AppendLog(PlainWhite(kLineReplug), kArial);
        }
        break;
    case PresentMode::Absent:
        view.SetTitle(kTitleDisconnected);
        break;
    }
    view.ReleaseLogFocus();
    // "Upgrade" cannot reach a device in its boot-loader: point to what can, once when it comes
    // (another interface coming beside it does not bring the note back).
    if (cameToBootloader) {
        view.ShowNote(Note::RecoverHint, {});
    }
}

void DialogLogic::State::FollowDuringRun(PresentMode mode) {
    view.SetTitle(TitleFor(mode));
    SetPresentMode(mode);
}

void DialogLogic::State::OnRecoverLooked(PresentMode mode) {
    recoverPending = false;
    if (mode == PresentMode::Bootloader && !closing) {
        SetPresentMode(mode);
        if (auto folderLock = LockBackupFolder("tarnwick recover")) {
            StartWorker(&RunRecovery, UpgradeWorkerLock, std::move(folderLock));
            return;
        }
        // Another run holds the backup's folder: said below the log; the dialog is as before.
        view.SetButtonsEnabled(true);
        if (bus != nullptr) {
            view.SetMenuItemEnabled(MenuItem::SwitchScenario, true);
        }
        SetPresentMode(mode);
        return;
    }
    // The item was chosen just as the device left its boot-loader: refuse below the log the
    // operator may still need.
    view.SetTitle(TitleFor(mode));
    view.SetButtonsEnabled(true);
    if (bus != nullptr) {
        view.SetMenuItemEnabled(MenuItem::SwitchScenario, true);
    }
    SetPresentMode(mode);
    view.AppendLog(BoldRedLarge(kLineNoBootloaderDevice), kArial);
    view.ScrollToBottom();
}

void DialogLogic::State::SetPresentMode(PresentMode mode) {
    presentMode = mode;
    view.SetMenuItemEnabled(MenuItem::Recover, RecoverAvailable(presentMode, Busy()));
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

// Everything that starts a run goes off at the click, before any thread or look exists, so that
// a second click cannot start a second run meanwhile.
void DialogLogic::State::DisableForRun() {
    view.SetButtonsEnabled(false);
    view.SetMenuItemEnabled(MenuItem::Recover, false);
    if (bus != nullptr) {
        view.SetMenuItemEnabled(MenuItem::SwitchScenario, false);
    }
    view.HideNote(Note::RecoverHint);
    view.HideNote(Note::ConfigurationMissing);
    view.HideNote(Note::SeveralDevices);
}

void DialogLogic::State::StartWorker(RunEnd (*run)(WorkerContext&),
                                     std::recursive_mutex& workerLock,
                                     std::unique_ptr<BackupFolderLock> folderLock) {
    DisableForRun();
    ++runsStarted;
    const int id = nextWorkerId++;
    try {
        // The slot first: a thread that exists must never be dropped unjoined. The folder's lock
        // goes with the thread's function, which is gone before the thread ends (shared: the
        // function is copied into the starter).
        std::thread& slot = workers[id];
        slot = startThread([this, id, run, &workerLock,
                            lock = std::shared_ptr<BackupFolderLock>(std::move(folderLock))] {
            // The dialog has no way to choose among several devices, and a run that took the
            // first one it found could save one device's configuration and write it onto
            // another: with several, nothing is sent to any of them. With one, the run keeps to
            // its port through every restart.
            const std::vector<std::string> present =
                ListVelmoraDevices(platform, settings.manufacturer).DeviceLocations();
            if (present.size() > 1) {
                view.PostToUiThread([this, id, present] {
                    view.SetButtonsEnabled(true);
                    view.ShowNote(Note::SeveralDevices, SeveralDevicesDetail(present));
                    OnWorkerFinished(id, RunEnd::EndedEarly);
                });
                return;
            }
            std::optional<std::string> location;
            if (present.size() == 1 && !present.front().empty()) {
                location = present.front();
            }
            WorkerContext context = device.Context(workerHost, workerLock, location);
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
    // An operator who tried to close may be reading the note: it stays, and now says that
    // closing is safe.
    view.SetNoteText(Note::CloseRefused, kCloseNowSafe);
    if (end == RunEnd::NoBackupToRestore) {
        std::error_code ignored;
        const std::filesystem::path folder = std::filesystem::absolute(backupDir, ignored);
        view.ShowNote(Note::ConfigurationMissing, "Backup folder: " + Utf8FromPath(folder));
    }
    // During the run only the title followed the device: look where it is now.
    AskLook(LookFor::RunEnd, end);
}

void DialogLogic::State::OnDeviceArrival() {
    RefreshVirtualDeviceItems();
    AskLook(LookFor::Arrival);
}

void DialogLogic::State::OnDeviceRemoval() {
    RefreshVirtualDeviceItems();
    AskLook(LookFor::Removal);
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

void DialogLogic::State::SaveAs(LogLook look) {
    const std::optional<std::string> chosen = view.AskSavePath();
    if (!chosen) {
        return;
    }
    // The chooser asks itself before the name it returns is replaced; the name changed here is
    // asked about here.
    const std::string path = WithRtfExtension(*chosen);
    std::error_code code;
    if (path != *chosen && std::filesystem::exists(PathFromUtf8(path), code) &&
        !view.AskYesNo(path + " already exists. Replace it?")) {
        return;
    }
    std::string error;
    if (!WriteLog(path, look, error)) {
        view.ShowWarning(error);
    }
}

bool DialogLogic::State::WriteLog(const std::string& path, LogLook look, std::string& error) {
    const std::string rtf = view.PaneRtf();
    std::string reason;
    // The log would replace the file it is saved to: never a configuration backup, which may be
    // the only copy of a device's configuration.
    if (IsBackupFile(PathFromUtf8(path), backupDir)) {
        reason = "it is a configuration backup";
    } else if (ReplaceFileWhole(PathFromUtf8(path),
                                look == LogLook::ForPrinting ? RtfForPrinting(rtf) : rtf, reason)) {
        return true;
    }
    error = "The log could not be saved to " + path + ": " + reason;
    return false;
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
    state_->closing = true;
    while (state_->Busy()) {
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
    // The window comes up at once; what it found follows a moment later.
    state_->AskLook(LookFor::StartUp);
    state_->RefreshVirtualDeviceItems();
    if (state_->bus != nullptr) {
        state_->view.SetMenuItemEnabled(MenuItem::SwitchScenario, !state_->Busy());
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
    (void)state_->device.Connection().RequestBootloader();
}

void DialogLogic::OnRecover() {
    if (WorkerRunning()) {
        return;
    }
    // The item may have been chosen just before the device left its boot-loader: look again
    // first, with everything that starts a run already off.
    state_->recoverPending = true;
    state_->DisableForRun();
    state_->AskLook(LookFor::Recover);
}

void DialogLogic::OnFileSave() {
    state_->SaveAs(LogLook::AsShown);
}

void DialogLogic::OnFileSaveForPrinting() {
    state_->SaveAs(LogLook::ForPrinting);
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
    if (state_->Busy()) {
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
    return state_->Busy();
}

bool DialogLogic::DeviceAtRisk() const {
    return state_->deviceAtRisk;
}

bool DialogLogic::LookingForDevice() const {
    return state_->lookUnderWay || !state_->looksWaiting.empty();
}

bool DialogLogic::SaveLogTo(const std::string& path, std::string* error, LogLook look) {
    std::string text;
    const bool saved = state_->WriteLog(path, look, text);
    if (!saved && error != nullptr) {
        *error = text;
    }
    return saved;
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
    return state_->device.Connection();
}

}  // namespace tarnwick::dialog
