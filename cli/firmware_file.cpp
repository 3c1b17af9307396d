#include "cli/firmware_file.h"
#include "device/utf8_path.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <filesystem>

#include "update/firmware_script.h"

namespace tarnwick::cli {

namespace {

// Far above any image the device can hold (256 pages of 510 digits); stops a wrong path such as
// a disk image from being read into memory whole.
constexpr std::uintmax_t kMaxFirmwareBytes = 4 * 1024 * 1024;

}  // namespace

FirmwareFile ReadFirmwareFile(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(PathFromUtf8(path), error);
    if (error) {
        return {std::nullopt, path + ": cannot read the firmware file: " + error.message()};
    }
    if (!std::filesystem::is_regular_file(status)) {
        return {std::nullopt, path + ": cannot read the firmware file: not a regular file"};
    }
    const std::uintmax_t size = std::filesystem::file_size(PathFromUtf8(path), error);
    if (error) {
        return {std::nullopt, path + ": cannot read the firmware file: " + error.message()};
    }
    if (size > kMaxFirmwareBytes) {
        return {std::nullopt, path + ": not a firmware file: larger than " +
                                  std::to_string(kMaxFirmwareBytes) + " bytes"};
    }

    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) {
        return {std::nullopt, path + ": cannot read the firmware file: " + std::strerror(errno)};
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return {std::nullopt, path + ": cannot read the firmware file"};
    }

    const ScriptCheck check = ValidateFirmwareText(text);
    if (!check.ok) {
        return {std::nullopt, path + ": " + check.error};
    }
    return {std::move(text), {}};
}

}  // namespace tarnwick::cli
