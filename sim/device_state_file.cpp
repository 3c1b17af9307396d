#include "sim/device_state_file.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "device/regular_file.h"
#include "device/utf8_path.h"
#include "sim/hex_text.h"

namespace tarnwick::sim {

namespace {

using nlohmann::json;

// A state is about 35 KB of text (256 blocks of 128 hex digits).
constexpr std::size_t kMaxStateFileBytes = 1024 * 1024;

const char* ModeText(DeviceMode mode) {
    return mode == DeviceMode::Application ? "application" : "bootloader";
}

// The file is rewritten after every report the device takes (so that a run cut short leaves the
// device where it was), 256 blocks of hex each time: the text is written straight into one
// buffer, laid out as a JSON dump with an indent of one would lay it out. Hex digits, the mode
// names and numbers need no escaping.
std::string DeviceStateText(const DeviceState& state) {
    // `  "` + the digits + `",` and the line's end.
    constexpr std::size_t kBlockLine = 3 + 2 * std::tuple_size_v<FlashBlock> + 3;
    std::string text;
    text.reserve(128 + kFlashBlocks * kBlockLine);  // and the braces, the keys, their values
    text += "{\n \"blocks\": [\n";
    for (std::size_t i = 0; i < state.flash.size(); ++i) {
        text += "  \"";
        AppendHex(text, state.flash[i]);
        text += i + 1 < state.flash.size() ? "\",\n" : "\"\n";
    }
    text += " ],\n \"image_complete\": ";
    text += state.imageComplete ? "true" : "false";
    text += ",\n \"mode\": \"";
    text += ModeText(state.mode);
    text += "\",\n \"version\": ";
    text += std::to_string(state.version);
    text += "\n}\n";
    return text;
}

}  // namespace

StateLoad LoadDeviceState(const std::string& path) {
    StateLoad result;
    // Only a regular file of a state's size is read: a pipe at the name would hang the program,
    // a device such as /dev/zero would fill its memory.
    const RegularFileText read = ReadRegularFile(PathFromUtf8(path), kMaxStateFileBytes);
    if (read.missing) {
        result.missing = true;
        return result;
    }
    if (!read.text) {
        result.error = "cannot read the device state file " + path + ": " + read.error;
        return result;
    }
    const json root = json::parse(*read.text, nullptr, false);
    const std::string bad = "the device state file " + path + " is not a device state";
    if (!root.is_object() || !root.contains("version") || !root["version"].is_number_unsigned() ||
        root["version"].get<unsigned>() > 0xFFFF || !root.contains("mode") ||
        !root["mode"].is_string() || !root.contains("image_complete") ||
        !root["image_complete"].is_boolean() || !root.contains("blocks") ||
        !root["blocks"].is_array() || root["blocks"].size() != kFlashBlocks) {
        result.error = bad;
        return result;
    }
    DeviceState state;
    state.version = static_cast<std::uint16_t>(root["version"].get<unsigned>());
    const std::string mode = root["mode"].get<std::string>();
    if (mode != "application" && mode != "bootloader") {
        result.error = bad;
        return result;
    }
    state.mode = mode == "application" ? DeviceMode::Application : DeviceMode::Bootloader;
    state.imageComplete = root["image_complete"].get<bool>();
    for (int block = 0; block < kFlashBlocks; ++block) {
        const json& hex = root["blocks"][block];
        if (!hex.is_string() || !ParseHexBytes(hex.get<std::string>(), state.flash[block])) {
            result.error = bad;
            return result;
        }
    }
    result.state = state;
    return result;
}

std::string StateFileError(const Scenario& scenario) {
    return scenario.stateFile ? LoadDeviceState(*scenario.stateFile).error : std::string();
}

bool SaveDeviceState(const std::string& path, const DeviceState& state) {
    const std::string text = DeviceStateText(state);
    const std::filesystem::path target = PathFromUtf8(path);
    const std::filesystem::path temporary = PathFromUtf8(path + ".tmp");
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        file.flush();
        if (!file) {
            file.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code code;
    std::filesystem::rename(temporary, target, code);
    if (code) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

}  // namespace tarnwick::sim
