/*
 * Builds the device settings in layers: built-in values first, then a JSON file, then environment
 * variables, each layer overwriting only the fields it names. A value is checked before it is
 * stored, and the first bad one ends the load with an error line in place of settings, so a caller
 * never gets a half-applied set. A bad file value fails the load even when a variable would have
 * replaced it. Key texts are collected along the way and have to be known before an error line is
 * made, because masking finds only texts already collected.
 */
#include "device/device_settings.h"

#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/protocol.h"
#include "device/regular_file.h"
#include "device/utf8_path.h"
namespace tarnwick {

namespace {

constexpr char kKeyManufacturer[] = "manufacturer";
constexpr char kKeyUnlockText[] = "unlock_text";
constexpr char kKeyTextCommand[] = "text_command";
constexpr char kKeyReadTimeout[] = "read_timeout_ms";

constexpr char kEnvManufacturer[] = "TARNWICK_MANUFACTURER";
constexpr char kEnvUnlockText[] = "TARNWICK_UNLOCK_TEXT";
constexpr char kEnvTextCommand[] = "TARNWICK_TEXT_COMMAND";
constexpr char kEnvReadTimeout[] = "TARNWICK_READ_TIMEOUT_MS";

// Counted in bytes, so a UTF-8 letter outside ASCII uses up two or more of the 254. This limit,
// the timeout bounds and the file limit are written out again in the error texts and have to
// change together with them.
constexpr std::size_t kManufacturerMax = 254;
constexpr long long kTimeoutMin = 1;
constexpr long long kTimeoutMax = 60000;
constexpr std::size_t kFileMax = 64 * 1024;

// Texts that say what a value must be; none of them repeats the value itself.
constexpr char kUnlockRule[] = "must be exactly 25 printable ASCII characters";
// The checks take their lengths from kTextCommandLength and kUnlockLength, so the numbers in this
// text and the one above must follow those constants by hand.
constexpr char kTextCommandRule[] = "must be exactly 10 printable ASCII characters";
constexpr char kManufacturerRule[] = "must be a text of at most 254 bytes without a zero byte";
constexpr char kTimeoutRule[] = "must be a whole number of milliseconds from 1 to 60000";

// Bytes from 0x80 up fail whether char is signed or not: 0xC3 reads as -61, below 0x20, or as 195,
// above 0x7E.
bool IsPrintableAscii(const std::string& text, std::size_t length) {
    if (text.size() != length) {
        return false;
    }
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

bool IsValidManufacturer(const std::string& text) {
    return text.size() <= kManufacturerMax && text.find('\0') == std::string::npos;
}

// Takes digits only, with no sign or space. The limit of six characters keeps the sum at 999999 or
// less, so it cannot overflow before the range check; leading zeros count, so "060000" passes and
// "0060000" does not. On failure `value` may already hold a partial number.
bool ParseTimeoutText(const std::string& text, long long& value) {
    if (text.empty() || text.size() > 6) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value >= kTimeoutMin && value <= kTimeoutMax;
}

// Every text a key could be known by at this point. An error line is scrubbed of them before it
// leaves, so that no path (an unknown key that happens to be the key, a file name) shows it.
class SecretScrubber {
public:
    void Add(const std::string& secret) {
        // Very short texts are left out, since masking them would blank ordinary parts of a
        // message. The bound also keeps out an empty text, which find() would match at the same
        // place for ever.
        if (secret.size() >= 4) {
            secrets_.push_back(secret);
        }
    }
    std::string Scrub(std::string line) const {
        for (const std::string& secret : secrets_) {
            for (std::size_t at = line.find(secret); at != std::string::npos;
                 at = line.find(secret, at)) {
                line.replace(at, secret.size(), std::string(secret.size(), '*'));
            }
        }
        return line;
    }

private:
    std::vector<std::string> secrets_;
};

// Failures in LoadDeviceSettings return through here, so that masking is applied in one place and
// the settings stay empty whenever there is an error.
SettingsResult Failure(const SecretScrubber& scrubber, const std::string& error) {
    return SettingsResult{std::nullopt, scrubber.Scrub(error)};
}

// Applies the file's values onto `settings`; returns an error line or an empty text.
std::string ApplyFile(const std::string& path, DeviceSettings& settings, SecretScrubber& scrubber) {
    // A settings file is a few lines; a path to a device or a pipe must neither block nor read
    // on for ever.
    RegularFileText read = ReadRegularFile(PathFromUtf8(path), kFileMax);
    if (!read.text) {
        // Size is asked about first because it has its own wording; other failures pass on the
        // reader's error text.
        if (read.tooLarge) {
            return "settings file " + path + ": larger than 64 KiB";
        }
        return "settings file " + path + ": cannot be read: " + read.error;
    }
    const std::string& content = *read.text;

    nlohmann::json document;
    try {
        document = nlohmann::json::parse(content);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's own message quotes the text around the fault, which may be the key.
        return "settings file " + path + ": not valid JSON (at byte " + std::to_string(error.byte) +
               ")";
    }
    // Valid JSON may also be an array or a bare number. Without this check items() would walk an
    // array with its indexes as keys and report "0" as an unknown key.
    if (!document.is_object()) {
        return "settings file " + path + ": must hold one JSON object";
    }
    // Collected before the loop and before its length is checked, so a key of the wrong length is
    // masked too. The loop may meet a bad entry before it reaches this one, and that error line
    // could hold the same text.
    if (const auto unlock = document.find(kKeyUnlockText);
        unlock != document.end() && unlock->is_string()) {
        scrubber.Add(unlock->get<std::string>());
    }

    for (const auto& [key, value] : document.items()) {
        const std::string where = "settings file " + path + ": \"" + key + "\" ";
        if (key == kKeyManufacturer) {
            if (!value.is_string() || !IsValidManufacturer(value.get<std::string>())) {
                return where + kManufacturerRule;
            }
            settings.manufacturer = value.get<std::string>();
        } else if (key == kKeyUnlockText) {
            if (!value.is_string() || !IsPrintableAscii(value.get<std::string>(), kUnlockLength)) {
                return where + kUnlockRule;
            }
            settings.unlockText = value.get<std::string>();
        } else if (key == kKeyTextCommand) {
            if (!value.is_string() ||
                !IsPrintableAscii(value.get<std::string>(), kTextCommandLength)) {
                return where + kTextCommandRule;
            }
            settings.textCommand = value.get<std::string>();
        } else if (key == kKeyReadTimeout) {
            // A number written as 1000.0 is a float and is refused. An unsigned value too large
            // for long long turns negative in the conversion, so the lower bound catches it.
            if (!value.is_number_integer() || value.get<long long>() < kTimeoutMin ||
                value.get<long long>() > kTimeoutMax) {
                return where + kTimeoutRule;
            }
            settings.readTimeout = std::chrono::milliseconds(value.get<long long>());
        } else {
            // An unknown key stops the load, so a misspelt name cannot quietly leave the default
            // in force.
            return where +
                   "is not a known key (known: manufacturer, unlock_text, text_command, "
                   "read_timeout_ms)";
        }
    }
    return {};
}

// Runs after the file, so its values win. It returns at the first bad variable, naming the
// variable and the rule but not the value; an empty text means success.
std::string ApplyEnvironment(const Environment& environment, DeviceSettings& settings) {
    // An empty variable counts as unset, the way a shell's `VAR= command` is usually meant.
    auto valueOf = [&environment](const char* name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end() || found->second.empty()) {
            return std::nullopt;
        }
        return found->second;
    };
    if (const auto value = valueOf(kEnvManufacturer)) {
        if (!IsValidManufacturer(*value)) {
            return std::string(kEnvManufacturer) + " " + kManufacturerRule;
        }
        settings.manufacturer = *value;
    }
    if (const auto value = valueOf(kEnvUnlockText)) {
        if (!IsPrintableAscii(*value, kUnlockLength)) {
            return std::string(kEnvUnlockText) + " " + kUnlockRule;
        }
        settings.unlockText = *value;
    }
    if (const auto value = valueOf(kEnvTextCommand)) {
        if (!IsPrintableAscii(*value, kTextCommandLength)) {
            return std::string(kEnvTextCommand) + " " + kTextCommandRule;
        }
        settings.textCommand = *value;
    }
    if (const auto value = valueOf(kEnvReadTimeout)) {
        long long milliseconds = 0;
        if (!ParseTimeoutText(*value, milliseconds)) {
            return std::string(kEnvReadTimeout) + " " + kTimeoutRule;
        }
        settings.readTimeout = std::chrono::milliseconds(milliseconds);
    }
    return {};
}

}  // namespace

// These values do not pass through the checks above, so a change here has to keep the 25 and 10
// character lengths by itself.
DeviceSettings DeviceSettings::Defaults() {
    DeviceSettings settings;
    settings.manufacturer = "www.velmora.com";
    settings.unlockText = "VLM-BOOT-UNLOCK-012345678";
    settings.textCommand = "VELMORA-V4";
    settings.readTimeout = std::chrono::milliseconds(1000);
    return settings;
}

// Unset variables are left out of the map, because getenv gives null for them. Variables set to
// nothing do go in, and ApplyEnvironment skips them.
Environment ProcessEnvironment() {
    Environment environment;
    for (const char* name : {kEnvManufacturer, kEnvUnlockText, kEnvTextCommand, kEnvReadTimeout}) {
        if (const char* value = std::getenv(name)) {
            environment.emplace(name, value);
        }
    }
    return environment;
}

SettingsResult LoadDeviceSettings(const std::optional<std::string>& settingsFile,
                                  const Environment& environment) {
    DeviceSettings settings = DeviceSettings::Defaults();
    SecretScrubber scrubber;
    scrubber.Add(settings.unlockText);
    // The variable's key is collected before the file is read, because an error in the file is
    // reported before the environment is checked.
    if (const auto unlock = environment.find(kEnvUnlockText); unlock != environment.end()) {
        scrubber.Add(unlock->second);
    }

    try {
        if (settingsFile) {
            if (std::string error = ApplyFile(*settingsFile, settings, scrubber); !error.empty()) {
                return Failure(scrubber, error);
            }
        }
        if (std::string error = ApplyEnvironment(environment, settings); !error.empty()) {
            return Failure(scrubber, error);
        }
    } catch (const std::exception&) {
        // Out of memory or a type error we did not foresee: still a plain answer, never a throw.
        return Failure(scrubber, "device settings could not be loaded");
    }
    return SettingsResult{settings, {}};
}

}  // namespace tarnwick
