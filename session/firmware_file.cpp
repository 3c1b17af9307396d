#include "session/firmware_file.h"

#include "device/regular_file.h"
#include "device/utf8_path.h"
#include "update/firmware_script.h"

namespace tarnwick::session {

namespace {

// Far above any image the device can hold (256 pages of 510 digits); stops a wrong path such as
// a disk image from being read into memory whole.
constexpr std::size_t kMaxFirmwareBytes = 4 * 1024 * 1024;

}  // namespace

FirmwareFile ReadFirmwareFile(const std::string& path) {
    RegularFileText read = ReadRegularFile(PathFromUtf8(path), kMaxFirmwareBytes);
    if (read.tooLarge) {
        return {std::nullopt, path + ": not a firmware file: " + read.error};
    }
    if (!read.text) {
        return {std::nullopt, path + ": cannot read the firmware file: " + read.error};
    }
    const ScriptCheck check = ValidateFirmwareText(*read.text);
    if (!check.ok) {
        return {std::nullopt, path + ": " + check.error};
    }
    return {std::move(read.text), {}};
}

}  // namespace tarnwick::session
