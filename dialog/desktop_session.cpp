#include "dialog/desktop_session.h"

#include <string_view>
#include <utility>

#include "device/device_settings.h"
#include "update/firmware_script.h"

namespace tarnwick::dialog {

DesktopSession::Result DesktopSession::Start(const AppOptions& options,
                                             const std::string& scenarioFolder) {
    const SettingsResult settings = LoadDeviceSettings(options.settingsFile, ProcessEnvironment());
    if (!settings.settings) {
        return {nullptr, settings.error};
    }

    session::BackendOptions backendOptions;
    backendOptions.simulate = options.simulate;
    backendOptions.scenarioFile = options.scenarioFile;
    backendOptions.virtualTime = options.virtualTime;
    const session::ScenarioChoice scenario = session::ChooseScenario(backendOptions);
    if (!scenario.error.empty()) {
        return {nullptr, scenario.error};
    }
    session::Backend::Result made =
        session::Backend::Create(backendOptions, scenario.scenario, *settings.settings);
    if (!made.backend) {
        return {nullptr, made.error};
    }

    auto desktop = std::unique_ptr<DesktopSession>(new DesktopSession);
    desktop->backend_ = std::move(made.backend);
    DialogSetup& setup = desktop->setup_.emplace(desktop->backend_->Platform(),
                                                 desktop->backend_->GetClock(), *settings.settings);
    // An empty image stands for none: the upgrade then says it cannot find the firmware.
    if (const std::string_view image = EmbeddedFirmwareScript(); !image.empty()) {
        setup.firmware = image;
    }
    // The virtual device's arrivals and removals reach the dialog from the bus itself; the
    // hardware's come from the platform's notifications, which each front end sets up.
    if (sim::VirtualBus* bus = desktop->backend_->Bus()) {
        setup.virtualBus = bus;
        setup.unrelatedAtStart = static_cast<int>(scenario.scenario->unrelated.size());
        setup.scenarioFolder = scenarioFolder;
    }
    return {std::move(desktop), {}};
}

}  // namespace tarnwick::dialog
