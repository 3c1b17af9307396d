#pragma once

#include <optional>
#include <string>

namespace tarnwick::session {

struct FirmwareFile {
    std::optional<std::string> text;
    std::string error;  // "<file>: line N: ..." or "<file>: <why it cannot be read>"
};

// Reads a --firmware file and checks it as a whole, before anything talks to the device.
FirmwareFile ReadFirmwareFile(const std::string& path);

}  // namespace tarnwick::session
