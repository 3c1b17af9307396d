#include "sim/scenario.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "device/regular_file.h"
#include "device/utf8_path.h"
#include "sim/hex_text.h"

namespace tarnwick::sim {

namespace {

using nlohmann::json;

// A scenario is written by hand: every problem names the key it is about, and parsing stops at
// the first one.
class ScenarioError {
public:
    explicit ScenarioError(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }

private:
    std::string message_;
};

std::string Where(const std::string& context, const std::string& key) {
    return context.empty() ? "\"" + key + "\"" : context + ".\"" + key + "\"";
}

void CheckKeys(const json& object, const std::set<std::string>& known, const std::string& context) {
    if (!object.is_object()) {
        throw ScenarioError((context.empty() ? std::string("the scenario") : context) +
                            " must be a JSON object");
    }
    for (const auto& item : object.items()) {
        if (!known.contains(item.key())) {
            throw ScenarioError("unknown key " + Where(context, item.key()));
        }
    }
}

// A whole number, written as a JSON number or as a "0x..." hexadecimal text.
long long WholeNumber(const json& value, long long low, long long high, const std::string& where) {
    const std::string range = where + " must be a whole number from " + std::to_string(low) +
                              " to " + std::to_string(high);
    long long number = 0;
    if (value.is_number_integer()) {
        number = value.get<long long>();
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        std::uint32_t parsed = 0;
        if (!ParseHexWord(text, parsed)) {
            throw ScenarioError(range + " (as a number or a \"0x...\" text), not \"" + text + "\"");
        }
        number = parsed;
    } else {
        throw ScenarioError(range);
    }
    if (number < low || number > high) {
        throw ScenarioError(range + ", not " + std::to_string(number));
    }
    return number;
}

int Integer(const json& object, const char* key, long long low, long long high,
            const std::string& context, int fallback) {
    if (!object.contains(key)) {
        return fallback;
    }
    return static_cast<int>(WholeNumber(object.at(key), low, high, Where(context, key)));
}

template <typename T>
std::optional<T> OptionalInteger(const json& object, const char* key, long long low, long long high,
                                 const std::string& context) {
    if (!object.contains(key) || object.at(key).is_null()) {
        return std::nullopt;
    }
    return static_cast<T>(WholeNumber(object.at(key), low, high, Where(context, key)));
}

bool Boolean(const json& object, const char* key, const std::string& context, bool fallback) {
    if (!object.contains(key)) {
        return fallback;
    }
    if (!object.at(key).is_boolean()) {
        throw ScenarioError(Where(context, key) + " must be true or false");
    }
    return object.at(key).get<bool>();
}

std::string Text(const json& value, const std::string& where, std::size_t maxLength) {
    if (!value.is_string()) {
        throw ScenarioError(where + " must be a text");
    }
    std::string text = value.get<std::string>();
    if (text.size() > maxLength) {
        throw ScenarioError(where + " must be at most " + std::to_string(maxLength) +
                            " bytes long");
    }
    return text;
}

// Null or absent: the interface cannot tell that string.
std::optional<std::string> OptionalText(const json& object, const char* key,
                                        const std::string& context) {
    if (!object.contains(key) || object.at(key).is_null()) {
        return std::nullopt;
    }
    return Text(object.at(key), Where(context, key), 254);
}

constexpr long long kMaxMs = 600000;  // ten minutes: anything longer is a typing error

std::optional<std::string> ModeName(const json& object, const char* key,
                                    const std::string& context) {
    if (!object.contains(key) || object.at(key).is_null()) {
        return std::nullopt;
    }
    const std::string mode = Text(object.at(key), Where(context, key), 32);
    if (mode != "application" && mode != "bootloader") {
        throw ScenarioError(Where(context, key) +
                            " must be \"application\" or \"bootloader\", not \"" + mode + "\"");
    }
    return mode;
}

FaultKind ParseFaultKind(const json& value, const std::string& where) {
    static const std::pair<const char*, FaultKind> kKinds[] = {
        {"vanish", FaultKind::Vanish},
        {"vanish_for", FaultKind::VanishFor},
        {"swallow", FaultKind::Swallow},
        {"late", FaultKind::Late},
        {"status", FaultKind::Status},
        {"garbage", FaultKind::Garbage},
        {"refuse_enumerate", FaultKind::RefuseEnumerate},
        {"flap", FaultKind::Flap},
    };
    const std::string name = value.is_string() ? value.get<std::string>() : std::string();
    for (const auto& [text, kind] : kKinds) {
        if (name == text) {
            return kind;
        }
    }
    throw ScenarioError(where +
                        " must be one of vanish, vanish_for, swallow, late, status, garbage, "
                        "refuse_enumerate, flap");
}

Fault ParseFault(const json& object, const std::string& context) {
    CheckKeys(object,
              {"kind", "exchange", "command", "block", "page", "half", "mode", "occurrence",
               "duration_ms", "status", "count"},
              context);
    if (!object.contains("kind")) {
        throw ScenarioError(Where(context, "kind") + " is missing");
    }
    Fault fault;
    fault.kind = ParseFaultKind(object.at("kind"), Where(context, "kind"));
    fault.at.exchange =
        OptionalInteger<int>(object, "exchange", 1, std::numeric_limits<int>::max(), context);
    fault.at.command = OptionalInteger<std::uint8_t>(object, "command", 0, 255, context);
    fault.at.block = OptionalInteger<int>(object, "block", 0, 255, context);
    fault.at.page = OptionalInteger<int>(object, "page", 0, 65535, context);
    fault.at.half = OptionalInteger<int>(object, "half", 0, 1, context);
    fault.at.mode = ModeName(object, "mode", context);
    fault.at.occurrence = Integer(object, "occurrence", 1, 1000000, context, 1);
    fault.durationMs = Integer(object, "duration_ms", 0, kMaxMs, context, 0);
    fault.status = static_cast<std::uint8_t>(Integer(object, "status", 0, 255, context, 0));
    fault.count = Integer(object, "count", 1, 1000000, context, 1);
    const bool timed = fault.kind == FaultKind::VanishFor || fault.kind == FaultKind::Late;
    if (timed && !object.contains("duration_ms")) {
        throw ScenarioError(Where(context, "duration_ms") + " is needed by this kind of fault");
    }
    if (fault.kind == FaultKind::Status && !object.contains("status")) {
        throw ScenarioError(Where(context, "status") + " is needed by a status fault");
    }
    return fault;
}

UnrelatedInterface ParseUnrelated(const json& object, const std::string& context) {
    CheckKeys(object,
              {"name", "vendor_id", "product_id", "manufacturer", "product", "before", "opens"},
              context);
    UnrelatedInterface item;
    if (!object.contains("name")) {
        throw ScenarioError(Where(context, "name") + " is missing");
    }
    item.name = Text(object.at("name"), Where(context, "name"), 64);
    if (item.name.empty() || item.name.find_first_of("/\\") != std::string::npos) {
        throw ScenarioError(Where(context, "name") + " must be a non-empty text without slashes");
    }
    item.vendorId = static_cast<std::uint16_t>(Integer(object, "vendor_id", 0, 0xFFFF, context, 0));
    item.productId =
        static_cast<std::uint16_t>(Integer(object, "product_id", 0, 0xFFFF, context, 0));
    item.manufacturer = OptionalText(object, "manufacturer", context);
    item.product = OptionalText(object, "product", context);
    item.before = Boolean(object, "before", context, true);
    item.opens = Boolean(object, "opens", context, true);
    return item;
}

void ParseMode(const json& value, Scenario& scenario) {
    const std::string mode = Text(value, "\"mode\"", 32);
    if (mode == "application") {
        scenario.mode = DeviceMode::Application;
    } else if (mode == "bootloader") {
        scenario.mode = DeviceMode::Bootloader;
    } else if (mode == "absent") {
        scenario.present = false;
    } else {
        throw ScenarioError(
            "\"mode\" must be \"application\", \"bootloader\" or \"absent\", not \"" + mode + "\"");
    }
}

std::map<int, FlashBlock> ParseBlocks(const json& object) {
    if (!object.is_object()) {
        throw ScenarioError("\"blocks\" must be an object of block numbers and hex texts");
    }
    std::map<int, FlashBlock> blocks;
    for (const auto& item : object.items()) {
        const std::string where = "\"blocks\".\"" + item.key() + "\"";
        std::size_t used = 0;
        int number = -1;
        try {
            number = std::stoi(item.key(), &used, 10);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != item.key().size() || number < 0 || number > 255) {
            throw ScenarioError(where + ": a block number must be a whole number from 0 to 255");
        }
        const std::string hex = Text(item.value(), where, 200);
        FlashBlock block{};
        if (!ParseHexBytes(hex, block)) {
            throw ScenarioError(where + " must be exactly 128 hex digits (64 bytes)");
        }
        blocks[number] = block;
    }
    return blocks;
}

Scenario ParseObject(const json& root) {
    CheckKeys(
        root,
        {"present", "mode", "version", "type_text", "manufacturer", "blocks", "image_complete",
         "reenumerate_ms", "usb_ms", "page_ms", "unrelated", "faults", "state_file"},
        "");
    Scenario scenario;
    if (root.contains("mode")) {
        ParseMode(root.at("mode"), scenario);
    }
    if (root.contains("present")) {
        const bool present = Boolean(root, "present", "", true);
        if (present && !scenario.present) {
            throw ScenarioError("\"present\": true contradicts \"mode\": \"absent\"");
        }
        scenario.present = present;
    }
    scenario.version =
        static_cast<std::uint16_t>(Integer(root, "version", 0, 0xFFFF, "", scenario.version));
    if (root.contains("type_text")) {
        scenario.typeText = Text(root.at("type_text"), "\"type_text\"", 16);
    }
    scenario.manufacturer = OptionalText(root, "manufacturer", "");
    if (root.contains("blocks")) {
        scenario.blocks = ParseBlocks(root.at("blocks"));
    }
    scenario.imageComplete = Boolean(root, "image_complete", "", scenario.imageComplete);
    if (scenario.present && scenario.mode == DeviceMode::Application && !scenario.imageComplete) {
        throw ScenarioError(
            "\"image_complete\": false needs \"mode\": \"bootloader\" or \"absent\" (an "
            "application "
            "cannot run from an incomplete image)");
    }
    scenario.reenumerateMs = Integer(root, "reenumerate_ms", 0, kMaxMs, "", scenario.reenumerateMs);
    scenario.usbMs = Integer(root, "usb_ms", 0, 60000, "", scenario.usbMs);
    scenario.pageMs = Integer(root, "page_ms", 0, 60000, "", scenario.pageMs);
    if (root.contains("unrelated")) {
        const json& list = root.at("unrelated");
        if (!list.is_array()) {
            throw ScenarioError("\"unrelated\" must be a list");
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            scenario.unrelated.push_back(
                ParseUnrelated(list[i], "\"unrelated\"[" + std::to_string(i) + "]"));
        }
    }
    if (root.contains("faults")) {
        const json& list = root.at("faults");
        if (!list.is_array()) {
            throw ScenarioError("\"faults\" must be a list");
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            scenario.faults.push_back(ParseFault(list[i], "\"faults\"[" + std::to_string(i) + "]"));
        }
    }
    if (root.contains("state_file") && !root.at("state_file").is_null()) {
        scenario.stateFile = Text(root.at("state_file"), "\"state_file\"", 4096);
        if (scenario.stateFile->empty()) {
            throw ScenarioError("\"state_file\" must not be empty");
        }
    }
    return scenario;
}

// The parser's fault in plain words, placed by line and column: its own message names its
// exception class and its internals.
std::string NotJson(const std::string& text, std::size_t byte) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        return "not valid JSON: the file is empty";
    }
    // `byte` counts from 1 and points at the character the parser stopped on, or one past the
    // end when the text ended too soon.
    const std::size_t at = std::min(byte == 0 ? 0 : byte - 1, text.size());
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    const std::string place =
        "line " + std::to_string(line) + ", column " + std::to_string(at - lineStart + 1);
    if (at >= text.size()) {
        return "not valid JSON: the text ends too early (" + place + ")";
    }
    const unsigned char found = static_cast<unsigned char>(text[at]);
    if (found >= 0x21 && found < 0x7F) {
        return "not valid JSON at " + place + " (near \"" + std::string(1, text[at]) + "\")";
    }
    return "not valid JSON at " + place;
}

}  // namespace

ScenarioResult ParseScenario(const std::string& text) {
    ScenarioResult result;
    try {
        const json root = json::parse(text);
        result.scenario = ParseObject(root);
    } catch (const ScenarioError& error) {
        result.error = error.Message();
    } catch (const json::parse_error& error) {
        result.error = NotJson(text, error.byte);
    } catch (const std::exception& error) {
        result.error = std::string("cannot read the scenario: ") + error.what();
    }
    return result;
}

ScenarioResult LoadScenarioFile(const std::string& path) {
    const RegularFileText read = ReadRegularFile(PathFromUtf8(path), kMaxScenarioFileBytes);
    if (!read.text) {
        return {std::nullopt, "cannot open the scenario file " + path + ": " + read.error};
    }
    return ParseScenario(*read.text);
}

}  // namespace tarnwick::sim
