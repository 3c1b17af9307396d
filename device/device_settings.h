#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace tarnwick {

// The values that come with the device, plus the read time bound. Built-in defaults, overridden
// by a settings file (JSON) and then by environment variables:
//   TARNWICK_MANUFACTURER, TARNWICK_UNLOCK_TEXT, TARNWICK_TEXT_COMMAND, TARNWICK_READ_TIMEOUT_MS
// The file is one JSON object with any of the keys "manufacturer", "unlock_text", "text_command"
// and "read_timeout_ms"; any other key is an error. An empty environment variable counts as unset.
// The unlock text is a key: it is never logged, traced, shown or written anywhere.
struct DeviceSettings {
    std::string manufacturer;  // expected USB manufacturer string, at most 254 characters
    std::string unlockText;    // exactly 25 ASCII characters, sent after command 0xFE
    std::string textCommand;   // exactly 10 ASCII characters, sent with command 0x40
    std::chrono::milliseconds readTimeout{1000};

    static DeviceSettings Defaults();
};

struct SettingsResult {
    std::optional<DeviceSettings> settings;
    std::string error;  // one line for the operator when settings is empty; never holds the key
};

using Environment = std::map<std::string, std::string>;

// The process environment's TARNWICK_* variables.
Environment ProcessEnvironment();

// Defaults, then the file (when a path is given), then the environment.
SettingsResult LoadDeviceSettings(const std::optional<std::string>& settingsFile,
                                  const Environment& environment);

}  // namespace tarnwick
