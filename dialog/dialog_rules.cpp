#include "dialog/dialog_rules.h"

namespace tarnwick::dialog {

bool RecoverAvailable(PresentMode mode, bool workerRunning) {
    return mode == PresentMode::Bootloader && !workerRunning;
}

bool SuggestRecover(RunEnd end, PresentMode mode) {
    return end != RunEnd::Succeeded && mode == PresentMode::Bootloader;
}

VirtualDeviceItems VirtualDeviceItemsFor(bool devicePresent, int unrelatedInterfaces) {
    VirtualDeviceItems items;
    items.plugDevice = !devicePresent;
    items.unplugDevice = devicePresent;
    items.unplugUnrelated = unrelatedInterfaces > 0;
    return items;
}

std::string WithRtfExtension(const std::string& typed) {
    // Windows paths may use either slash; elsewhere a backslash is part of a name.
#if defined(_WIN32)
    const std::size_t slash = typed.find_last_of("/\\");
#else
    const std::size_t slash = typed.rfind('/');
#endif
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = typed.rfind('.');
    // A dot that starts the name (a hidden file) is not an extension's; a trailing one asks for
    // an extension not yet typed.
    const bool dotInName = dot != std::string::npos && dot > nameStart;
    if (dotInName && dot + 1 < typed.size()) {
        return typed;
    }
    return typed + (dotInName ? "rtf" : ".rtf");
}

std::string ScenarioFileError(const std::string& path, const std::string& error) {
    if (error.find(path) != std::string::npos) {
        return error;
    }
    return path + ": " + error;
}

std::string SeveralDevicesDetail(const std::vector<std::string>& locations) {
    std::string named;
    for (const std::string& location : locations) {
        named += (named.empty() ? "" : ", ") + (location.empty() ? "(unknown)" : location);
    }
    return "Plugged in at ports " + named + ".";
}

}  // namespace tarnwick::dialog
