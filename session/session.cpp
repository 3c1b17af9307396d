#include "session/session.h"

#include <utility>

#include "session/firmware_file.h"
#include "update/firmware_script.h"

namespace tarnwick::session {

Session::Checked Session::Check(const SessionOptions& options) {
    SettingsResult settings = LoadDeviceSettings(options.settingsFile, ProcessEnvironment());
    if (!settings.settings) {
        return {nullptr, settings.error};
    }
    auto session = std::unique_ptr<Session>(new Session);
    session->backendOptions_ = options.backend;
    session->settings_ = std::move(*settings.settings);

    if (options.firmwareFile) {
        FirmwareFile firmware = ReadFirmwareFile(*options.firmwareFile);
        if (!firmware.text) {
            return {nullptr, firmware.error};
        }
        session->firmwareText_ = std::move(firmware.text);
    }

    ScenarioChoice scenario = ChooseScenario(options.backend);
    if (!scenario.error.empty()) {
        return {nullptr, scenario.error};
    }
    session->scenario_ = std::move(scenario.scenario);
    return {std::move(session), {}};
}

std::string Session::Start(std::function<void(const std::string&)> traceSink) {
    Backend::Result made =
        Backend::Create(backendOptions_, scenario_, settings_, std::move(traceSink));
    if (!made.backend) {
        return made.error;
    }
    backend_ = std::move(made.backend);
    return {};
}

std::optional<std::string_view> Session::Firmware() const {
    const std::string_view image = firmwareText_ ? *firmwareText_ : EmbeddedFirmwareScript();
    if (image.empty()) {
        return std::nullopt;
    }
    return image;
}

}  // namespace tarnwick::session
