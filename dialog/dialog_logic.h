#pragma once

// The main dialog's decisions, without a window toolkit: the start-up sequence for each device
// state, arrivals and removals, which buttons and items are enabled when, the life of a run,
// closing, Save and Recover. A front end constructs it with its DialogView, calls OnInitDialog
// once its widgets exist, and forwards its events to the On... calls, on the UI thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "device/clock.h"
#include "device/device_settings.h"
#include "device/hid_platform.h"
#include "device/usb_hardware.h"
#include "dialog/dialog_view.h"

namespace tarnwick::sim {
class VirtualBus;
}

namespace tarnwick::session {
class SessionInhibitor;
}

namespace tarnwick::dialog {

// Starts a run's thread, as std::thread does; throws std::system_error when the system refuses.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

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
    // Whether the platform's device notifications are set up, and why not.
    bool notificationsActive = true;
    std::string notificationError;
    // Set under simulation: the "Virtual device" menu acts on it, and the logic takes its
    // arrivals and removals itself (the front end forwards only the platform's notifications).
    sim::VirtualBus* virtualBus = nullptr;
    int unrelatedAtStart = 0;    // other HID interfaces the scenario starts with
    std::string scenarioFolder;  // where "Switch scenario..." starts looking
    // Holds off the session's end and sleep while a run has the device at risk; none: nothing
    // is held off. Used on the UI thread.
    session::SessionInhibitor* inhibitor = nullptr;
    // How the runs' threads are started: a test's stand-in can refuse as the system may.
    ThreadStarter startThread = [](std::function<void()> body) {
        return std::thread(std::move(body));
    };
};

// How a saved log looks: as the pane shows it (light colours for a black background), or with
// dark colours for white paper.
enum class LogLook { AsShown, ForPrinting };

class DialogLogic {
public:
    DialogLogic(DialogView& view, DialogSetup setup);
    // Waits for running workers, handling UI events meanwhile (they need the UI thread).
    ~DialogLogic();

    DialogLogic(const DialogLogic&) = delete;
    DialogLogic& operator=(const DialogLogic&) = delete;

    // Once the front end's widgets exist: looks for the device, away from the UI thread, and
    // reports it when found.
    void OnInitDialog();

    // The buttons.
    void OnUpgrade();
    void OnGetFirmwareVersion();
    void OnBootLoaderMode();
    // The menu.
    void OnFileSave();
    void OnFileSaveForPrinting();
    void OnRecover();
    void OnAboutInfo();
    void OnPlugDevice();
    void OnUnplugDevice();
    void OnPlugUnrelated();
    void OnUnplugUnrelated();
    void OnSwitchScenario();

    // Some HID interface came or went (the platform's notification).
    void OnDeviceArrival();
    void OnDeviceRemoval();

    // OK, Cancel, Escape, the title bar's close: true when the dialog was ended, false when a
    // run goes on and the close was refused.
    bool OnCloseRequested(int result);

    // Lets the virtual device's timed events happen; the front end calls it every 50 ms under
    // simulation.
    void Poll();

    // A run goes on, or Recover was chosen and is about to start one.
    bool WorkerRunning() const;
    // A run has the device at risk: from its boot-loader request until its configuration is
    // back, the session must not end (the front end refuses, or holds off a polite kill).
    bool DeviceAtRisk() const;
    // A look for the device (at start-up, after an arrival or a removal, after a run) is under
    // way or waiting: its result is not shown yet.
    bool LookingForDevice() const;
    // Writes the pane's RTF to `path`, replacing the file whole or not at all; false with a
    // message for the operator in `error`.
    bool SaveLogTo(const std::string& path, std::string* error = nullptr,
                   LogLook look = LogLook::AsShown);
    // Loads a scenario file onto the virtual bus (simulation only).
    bool SwitchScenario(const std::string& path, std::string* error = nullptr);
    CUSBHardWare& Connection();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarnwick::dialog
