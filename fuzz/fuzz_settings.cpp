// Feeds arbitrary settings files and environment values to LoadDeviceSettings. The file lives in
// memory (a memfd opened through /proc/self/fd), so the fuzzer does not wear a disk. Whatever
// the input, accepted settings obey their rules and an error line never shows the unlock key.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"

#include "device/device_settings.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool PrintableAscii(const std::string& text, std::size_t length) {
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

int SettingsFile() {
    static const int fd = memfd_create("tarnwick-fuzz-settings", 0);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarnwick::fuzz::FuzzInput provider(data, size);
    tarnwick::Environment environment;
    const char* names[] = {"TARNWICK_MANUFACTURER", "TARNWICK_UNLOCK_TEXT", "TARNWICK_TEXT_COMMAND",
                           "TARNWICK_READ_TIMEOUT_MS"};
    const unsigned present = provider.ConsumeIntegral<std::uint8_t>();
    for (unsigned i = 0; i < 4; ++i) {
        if (present & (1u << i)) {
            environment[names[i]] = provider.ConsumeRandomLengthString(64);
        }
    }
    const bool useFile = (present & 0x10) == 0;
    const std::string content = provider.ConsumeRemainingBytesAsString();

    const int fd = SettingsFile();
    Check(fd >= 0);
    Check(ftruncate(fd, 0) == 0);
    Check(pwrite(fd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size()));
    const std::optional<std::string> path =
        useFile ? std::optional<std::string>("/proc/self/fd/" + std::to_string(fd)) : std::nullopt;

    const tarnwick::SettingsResult result = tarnwick::LoadDeviceSettings(path, environment);
    if (result.settings) {
        const tarnwick::DeviceSettings& settings = *result.settings;
        Check(result.error.empty());
        Check(PrintableAscii(settings.unlockText, 25));
        Check(PrintableAscii(settings.textCommand, 10));
        Check(settings.manufacturer.size() <= 254 &&
              settings.manufacturer.find('\0') == std::string::npos);
        Check(settings.readTimeout.count() >= 1 && settings.readTimeout.count() <= 60000);
    } else {
        Check(!result.error.empty());
        // The built-in key is the one always in play; it must never reach an error line.
        Check(result.error.find(tarnwick::DeviceSettings::Defaults().unlockText) ==
              std::string::npos);
    }
    return 0;
}
