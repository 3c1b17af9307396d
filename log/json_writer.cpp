#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "log/writers.h"

namespace tarnwick {
namespace {

std::string ColourText(ColorRef colour) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(colour));
    return buffer;
}

nlohmann::ordered_json ToJson(const AppendOp& op) {
    nlohmann::ordered_json json;
    json["op"] = "append";
    json["text"] = ToUtf8(op.entry.text);
    json["bold"] = op.entry.bold;
    json["italic"] = op.entry.italic;
    json["underline"] = op.entry.underline;
    json["colour"] = ColourText(op.entry.colour);
    json["height"] = op.entry.height;
    json["face"] = ToUtf8(op.face);
    return json;
}

// JSON lets DEL and the C1 controls (U+0080 to U+009F) stand in a string as they are, and the
// library writes them so; a terminal showing the line would obey them. As \u escapes they are the
// same characters to every JSON reader and nothing to a terminal. Outside strings the dump is
// ASCII, and a 0xC2 byte in valid UTF-8 always starts a character, so the bytes are found
// without parsing.
std::string EscapeTerminalControls(const std::string& dumped) {
    std::string out;
    out.reserve(dumped.size());
    for (std::size_t i = 0; i < dumped.size(); ++i) {
        const auto byte = static_cast<unsigned char>(dumped[i]);
        unsigned codePoint = 0;
        if (byte == 0x7F) {
            codePoint = byte;
        } else if (byte == 0xC2 && i + 1 < dumped.size() &&
                   static_cast<unsigned char>(dumped[i + 1]) < 0xA0) {
            codePoint = static_cast<unsigned char>(dumped[++i]);  // 0x80 to 0x9F
        } else {
            out += dumped[i];
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", codePoint);
        out += escape;
    }
    return out;
}

nlohmann::ordered_json OpOnly(const char* name) {
    nlohmann::ordered_json json;
    json["op"] = name;
    return json;
}

nlohmann::ordered_json ToJson(const LogOp& op) {
    return std::visit(
        [](const auto& alternative) -> nlohmann::ordered_json {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<T, AppendOp>) {
                return ToJson(alternative);
            } else if constexpr (std::is_same_v<T, ClearOp>) {
                return OpOnly("clear");
            } else if constexpr (std::is_same_v<T, ScrollOp>) {
                return OpOnly("scroll");
            } else {
                static_assert(std::is_same_v<T, ReleaseFocusOp>);
                return OpOnly("release_focus");
            }
        },
        op);
}

// The object with "device" in front. The location comes from the system: whatever it holds is
// dumped as valid JSON and shown to no terminal.
std::string DumpForDevice(const nlohmann::ordered_json& object, const std::string& device) {
    nlohmann::ordered_json json;
    json["device"] = device;
    for (const auto& [key, value] : object.items()) {
        json[key] = value;
    }
    return EscapeTerminalControls(
        json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

nlohmann::ordered_json EndObject(int status) {
    nlohmann::ordered_json json;
    json["op"] = "end";
    json["status"] = status;
    return json;
}

}  // namespace

std::string ToJsonLine(const LogOp& op) {
    // ToUtf8 never yields invalid UTF-8, so dump cannot throw here.
    return EscapeTerminalControls(ToJson(op).dump());
}

std::string ToJsonLine(const LogOp& op, const std::string& device) {
    return DumpForDevice(ToJson(op), device);
}

std::string JsonEndLine(int status) {
    return EndObject(status).dump();
}

std::string JsonEndLine(int status, const std::string& device) {
    return DumpForDevice(EndObject(status), device);
}

std::string JsonStationEndLine(int status, int passed, int failed) {
    nlohmann::ordered_json json = EndObject(status);
    json["passed"] = passed;
    json["failed"] = failed;
    return json.dump();
}

}  // namespace tarnwick
