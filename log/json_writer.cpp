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

nlohmann::ordered_json OpOnly(const char* name) {
    nlohmann::ordered_json json;
    json["op"] = name;
    return json;
}

}  // namespace

std::string ToJsonLine(const LogOp& op) {
    const nlohmann::ordered_json json = std::visit(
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
    // ToUtf8 never yields invalid UTF-8, so dump cannot throw here.
    return json.dump();
}

std::string JsonEndLine(int status) {
    nlohmann::ordered_json json;
    json["op"] = "end";
    json["status"] = status;
    return json.dump();
}

}  // namespace tarnwick
