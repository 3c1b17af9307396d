#pragma once

// What every run is built from, by each program the same way: the inputs that can be wrong before
// any device is touched (the device settings, the firmware image, the scenario), then the device
// side they lead to (the hardware or the virtual bus, the clock, the trace). The command-line
// program's runs, its station and both desktop programs start here; what is left to each is its
// own: a console, interrupts and log files, or a window.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/clock.h"
#include "device/device_settings.h"
#include "device/hid_platform.h"
#include "session/backend.h"
#include "sim/scenario.h"
#include "sim/virtual_bus.h"
#include "update/device_run.h"

namespace tarnwick::session {

struct SessionOptions {
    std::optional<std::string> settingsFile;  // none: the settings' defaults
    std::optional<std::string> firmwareFile;  // none: the image built into the program
    BackendOptions backend;
};

class Session {
public:
    struct Checked;
    // Reads and checks the settings, the firmware file and the scenario, in that order; nothing
    // is opened and no device is looked for. The error names the file at fault, on one line.
    static Checked Check(const SessionOptions& options);

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the device side; under --trace every report goes to `traceSink`. Empty when it
    // started, else why not, on one line. Once.
    std::string Start(std::function<void(const std::string&)> traceSink = nullptr);

    const DeviceSettings& Settings() const { return settings_; }
    // The image a run programs: the firmware file's, else the one built in; nothing when there
    // is none, which the upgrade reports as a firmware it cannot find.
    std::optional<std::string_view> Firmware() const;
    // The scenario under --simulate; nothing on the hardware.
    const std::optional<sim::Scenario>& Scenario() const { return scenario_; }

    // After Start.
    HidPlatform& Platform() { return backend_->Platform(); }
    Clock& GetClock() { return backend_->GetClock(); }
    // The virtual bus under simulation; null on the hardware.
    sim::VirtualBus* Bus() { return backend_->Bus(); }
    // What each device's run shares with the others of this session.
    DeviceRun::Shared ForDevices() { return {Platform(), settings_, GetClock(), Firmware()}; }

private:
    Session() = default;

    BackendOptions backendOptions_;
    DeviceSettings settings_;
    std::optional<std::string> firmwareText_;
    std::optional<sim::Scenario> scenario_;
    std::unique_ptr<Backend> backend_;
};

struct Session::Checked {
    std::unique_ptr<Session> session;
    std::string error;  // when session is empty
};

}  // namespace tarnwick::session
