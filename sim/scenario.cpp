/*
 * Reads a scenario from JSON text into checked settings for the simulated devices and the
 * unrelated interfaces beside them. Small readers each take one key, check its type and range, and
 * throw an error that names the key; the parsers for faults, blocks and devices are built from
 * them. Once every device has been read, a second pass checks them against one another. The entry
 * points turn whatever was thrown into an error text, so a caller gets either a whole scenario or
 * a message.
 */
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

// Builds the path shown in messages: the context "devices"[1] and the key mode give
// "devices"[1]."mode", while a key at the top level stands alone in its quotes.
std::string Where(const std::string& context, const std::string& key) {
    return context.empty() ? "\"" + key + "\"" : context + ".\"" + key + "\"";
}

// Runs before an object's keys are read. Without it a misspelled optional key would pass unnoticed
// and its default would apply. It also makes sure that the lookups which follow work on an object.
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
    // A number with a fraction part, even 5.0, is not an integer to the JSON library and ends in
    // the last branch.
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
    // Holds for both spellings: with a limit of 65535, "0x10000" is read as 65536 and refused
    // here.
    if (number < low || number > high) {
        throw ScenarioError(range + ", not " + std::to_string(number));
    }
    return number;
}

// Only an absent key gives the fallback; null is refused as not being a whole number. The bounds
// must fit an int, because the checked value is narrowed to one.
int Integer(const json& object, const char* key, long long low, long long high,
            const std::string& context, int fallback) {
    if (!object.contains(key)) {
        return fallback;
    }
    return static_cast<int>(WholeNumber(object.at(key), low, high, Where(context, key)));
}

// Here null means the same as an absent key. For a fault's fields the empty result matters: the
// injector takes it as "matches anything", which a default of 0 could not express. The bounds must
// fit T, as 0 to 255 does for a command byte.
template <typename T>
std::optional<T> OptionalInteger(const json& object, const char* key, long long low, long long high,
                                 const std::string& context) {
    if (!object.contains(key) || object.at(key).is_null()) {
        return std::nullopt;
    }
    return static_cast<T>(WholeNumber(object.at(key), low, high, Where(context, key)));
}

// Strict on purpose of clear messages: 0, 1, null and the text "true" are refused rather than
// converted.
bool Boolean(const json& object, const char* key, const std::string& context, bool fallback) {
    if (!object.contains(key)) {
        return fallback;
    }
    if (!object.at(key).is_boolean()) {
        throw ScenarioError(Where(context, key) + " must be true or false");
    }
    return object.at(key).get<bool>();
}

// The limit counts bytes, not characters, so an accented letter in UTF-8 uses up two of them.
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

// Stays a text because the fault injector compares it with the same two spellings; a new mode name
// has to be added in both places. "absent" is not accepted here, since a fault is matched against
// the mode a device is in.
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
    // The error text below repeats these names, so a new kind goes into both lists.
    static const std::pair<const char*, FaultKind> kKinds[] = {
        {"vanish", FaultKind::Vanish},
        {"vanish_for", FaultKind::VanishFor},
        {"swallow", FaultKind::Swallow},
        {"late", FaultKind::Late},
        {"status", FaultKind::Status},
        {"garbage", FaultKind::Garbage},
        {"refuse_enumerate", FaultKind::RefuseEnumerate},
        {"flap", FaultKind::Flap},
        {"relocate", FaultKind::Relocate},
        {"plug", FaultKind::Plug},
        {"unplug", FaultKind::Unplug},
    };
    // A value that is not a text becomes an empty name, which matches no kind, and so ends in the
    // same error as an unknown one.
    const std::string name = value.is_string() ? value.get<std::string>() : std::string();
    for (const auto& [text, kind] : kKinds) {
        if (name == text) {
            return kind;
        }
    }
    throw ScenarioError(where +
                        " must be one of vanish, vanish_for, swallow, late, status, garbage, "
                        "refuse_enumerate, flap, relocate, plug, unplug");
}

// A USB port location: what Linux and Windows name ports with ("1-2.3",
// "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"), and nothing that could not name a folder.
std::string Location(const json& value, const std::string& where) {
    const std::string text = Text(value, where, 128);
    const bool allowed = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '.' || c == '-' || c == '_' || c == '#' || c == '(' || c == ')';
    });
    // The character test passes for an empty text, and dots are allowed characters, so the empty
    // text and the two folder names "." and ".." need tests of their own.
    if (text.empty() || !allowed || text == "." || text == "..") {
        throw ScenarioError(where +
                            " must be a port location such as \"1-2.3\" (letters, digits and . - "
                            "_ # ( ) only)");
    }
    return text;
}

// Reads all the fields first, with defaults, and then insists on those the kind cannot do without.
// A field that the kind has no use for is still checked for its range when it is a number.
Fault ParseFault(const json& object, const std::string& context) {
    CheckKeys(object,
              {"kind", "exchange", "command", "block", "page", "half", "mode", "occurrence",
               "duration_ms", "status", "count", "location", "device"},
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
    // Counts from 1, so the default strikes at the first match and 3 lets two matches go by.
    fault.at.occurrence = Integer(object, "occurrence", 1, 1000000, context, 1);
    fault.durationMs = Integer(object, "duration_ms", 0, kMaxMs, context, 0);
    fault.status = static_cast<std::uint8_t>(Integer(object, "status", 0, 255, context, 0));
    fault.count = Integer(object, "count", 1, 1000000, context, 1);
    // The default of 0 cannot be told from a written 0, so the key itself is looked up. An
    // explicit 0 is accepted.
    const bool timed = fault.kind == FaultKind::VanishFor || fault.kind == FaultKind::Late;
    if (timed && !object.contains("duration_ms")) {
        throw ScenarioError(Where(context, "duration_ms") + " is needed by this kind of fault");
    }
    if (fault.kind == FaultKind::Status && !object.contains("status")) {
        throw ScenarioError(Where(context, "status") + " is needed by a status fault");
    }
    if (fault.kind == FaultKind::Relocate) {
        if (!object.contains("location")) {
            throw ScenarioError(Where(context, "location") + " is needed by a relocate fault");
        }
        fault.location = Location(object.at("location"), Where(context, "location"));
    }
    // Only the form of the name is checked here. Whether a device sits at that port can be told
    // only when all of them have been read, in CheckDevicesTogether.
    if (fault.kind == FaultKind::Plug || fault.kind == FaultKind::Unplug) {
        if (!object.contains("device")) {
            throw ScenarioError(Where(context, "device") + " is needed by a plug or unplug fault");
        }
        fault.device = Location(object.at("device"), Where(context, "device"));
    }
    return fault;
}

// Only the name is required. The ids default to 0, the texts stay empty when the interface cannot
// tell them, and the interface comes before and opens unless the scenario says otherwise.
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

// "absent" is not a mode of its own: it clears `present` and leaves the device's default mode in
// place. The other two leave `present` alone, so that the "present" key can still change it
// afterwards.
void ParseMode(const json& value, const std::string& where, DeviceScenario& device) {
    const std::string mode = Text(value, where, 32);
    if (mode == "application") {
        device.mode = DeviceMode::Application;
    } else if (mode == "bootloader") {
        device.mode = DeviceMode::Bootloader;
    } else if (mode == "absent") {
        device.present = false;
    } else {
        throw ScenarioError(
            where + " must be \"application\", \"bootloader\" or \"absent\", not \"" + mode + "\"");
    }
}

// The result holds just the blocks the scenario lists, keyed by number, so a reader of the map
// must expect gaps.
std::map<int, FlashBlock> ParseBlocks(const json& object, const std::string& where) {
    if (!object.is_object()) {
        throw ScenarioError(where + " must be an object of block numbers and hex texts");
    }
    std::map<int, FlashBlock> blocks;
    for (const auto& item : object.items()) {
        const std::string blockWhere = where + ".\"" + item.key() + "\"";
        std::size_t used = 0;
        int number = -1;
        try {
            // Throws for a key without digits and for one too large for an int; both are turned
            // into the error below by way of `used`.
            number = std::stoi(item.key(), &used, 10);
        } catch (const std::exception&) {
            used = 0;
        }
        // The conversion stops at the first character that is no digit: for "12x" it uses 2 of 3
        // characters, and the difference in length gives the key away.
        if (used == 0 || used != item.key().size() || number < 0 || number > 255) {
            throw ScenarioError(blockWhere +
                                ": a block number must be a whole number from 0 to 255");
        }
        const std::string hex = Text(item.value(), blockWhere, 200);
        FlashBlock block{};
        // A failed parse may leave the block partly filled, so it goes into a local one and
        // reaches the map only when complete.
        if (!ParseHexBytes(hex, block)) {
            throw ScenarioError(blockWhere + " must be exactly 128 hex digits (64 bytes)");
        }
        blocks[number] = block;
    }
    return blocks;
}

// An absent key gives an empty list, while null is refused like any other value that is not a
// list. Each entry is parsed with its own place as context, such as "faults"[0], so errors deep
// inside it can still be found. The first bad entry ends the whole list by its exception.
template <typename Item, typename Parse>
std::vector<Item> ParseList(const json& object, const char* key, const std::string& context,
                            Parse parse) {
    std::vector<Item> items;
    if (!object.contains(key)) {
        return items;
    }
    const json& list = object.at(key);
    if (!list.is_array()) {
        throw ScenarioError(Where(context, key) + " must be a list");
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        items.push_back(parse(list[i], Where(context, key) + "[" + std::to_string(i) + "]"));
    }
    return items;
}

// The keys of one device, in a single-device scenario or in an entry of "devices".
const std::set<std::string> kDeviceKeys = {
    "location",       "present",        "mode",   "version", "type_text", "manufacturer", "blocks",
    "image_complete", "reenumerate_ms", "usb_ms", "page_ms", "faults",    "state_file"};

// Expects the caller to have checked the keys already. Whatever the object leaves out keeps the
// default the device was built with, which is why the readers below get the device's own values as
// fallbacks.
DeviceScenario ParseDevice(const json& object, const std::string& context) {
    DeviceScenario device;
    if (object.contains("location")) {
        device.location = Location(object.at("location"), Where(context, "location"));
    }
    if (object.contains("mode")) {
        ParseMode(object.at("mode"), Where(context, "mode"), device);
    }
    // Has to follow the mode, which may already have made the device absent. A mode of
    // "bootloader" with false is fine and keeps the mode for later; "absent" with true contradicts
    // itself.
    if (object.contains("present")) {
        const bool present = Boolean(object, "present", context, true);
        if (present && !device.present) {
            throw ScenarioError(Where(context, "present") + ": true contradicts " +
                                Where(context, "mode") + ": \"absent\"");
        }
        device.present = present;
    }
    device.version =
        static_cast<std::uint16_t>(Integer(object, "version", 0, 0xFFFF, context, device.version));
    if (object.contains("type_text")) {
        device.typeText = Text(object.at("type_text"), Where(context, "type_text"), 16);
    }
    device.manufacturer = OptionalText(object, "manufacturer", context);
    if (object.contains("blocks")) {
        device.blocks = ParseBlocks(object.at("blocks"), Where(context, "blocks"));
    }
    device.imageComplete = Boolean(object, "image_complete", context, device.imageComplete);
    // Needs the mode, the presence and the flag in their final form, so it cannot move up. An
    // absent device may have an incomplete image.
    if (device.present && device.mode == DeviceMode::Application && !device.imageComplete) {
        throw ScenarioError(Where(context, "image_complete") + ": false needs " +
                            Where(context, "mode") +
                            ": \"bootloader\" or \"absent\" (an application cannot run from an "
                            "incomplete image)");
    }
    device.reenumerateMs =
        Integer(object, "reenumerate_ms", 0, kMaxMs, context, device.reenumerateMs);
    device.usbMs = Integer(object, "usb_ms", 0, 60000, context, device.usbMs);
    device.pageMs = Integer(object, "page_ms", 0, 60000, context, device.pageMs);
    device.faults = ParseList<Fault>(object, "faults", context, ParseFault);
    // Null means no state file, the same as leaving the key out, but an empty text is refused.
    if (object.contains("state_file") && !object.at("state_file").is_null()) {
        device.stateFile = Text(object.at("state_file"), Where(context, "state_file"), 4096);
        if (device.stateFile->empty()) {
            throw ScenarioError(Where(context, "state_file") + " must not be empty");
        }
    }
    return device;
}

constexpr std::size_t kMaxDevices = 64;

// What no device can tell alone: each sits at its own port and keeps its own state file, and the
// faults that name a device or a port name one that fits.
void CheckDevicesTogether(const std::vector<DeviceScenario>& devices, const std::string& prefix) {
    // The keys of a single device at the top level have no prefix. A "devices" list with one entry
    // still gets "devices"[0], because its prefix is not empty.
    const auto context = [&prefix, &devices](std::size_t i) {
        return devices.size() == 1 && prefix.empty() ? std::string()
                                                     : prefix + "[" + std::to_string(i) + "]";
    };
    std::set<std::string> locations;
    std::set<std::string> stateFiles;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // The insertion reports false when the location is already in the set, so the later of two
        // equal devices is the one named.
        if (!locations.insert(devices[i].location).second) {
            throw ScenarioError(Where(context(i), "location") + ": two devices cannot sit at \"" +
                                devices[i].location + "\"");
        }
        if (devices[i].stateFile && !stateFiles.insert(*devices[i].stateFile).second) {
            throw ScenarioError(Where(context(i), "state_file") +
                                ": each device needs its own state file");
        }
    }
    // A second pass, because a fault of the first device may name the last one: the set of
    // locations must be complete before any fault is looked up.
    for (std::size_t i = 0; i < devices.size(); ++i) {
        for (std::size_t f = 0; f < devices[i].faults.size(); ++f) {
            const Fault& fault = devices[i].faults[f];
            const std::string where = Where(context(i), "faults") + "[" + std::to_string(f) + "]";
            // The device's own location passes too, so a fault can unplug the very device it
            // belongs to.
            if ((fault.kind == FaultKind::Plug || fault.kind == FaultKind::Unplug) &&
                !locations.contains(fault.device)) {
                throw ScenarioError(Where(where, "device") + ": no device sits at \"" +
                                    fault.device + "\"");
            }
            if (fault.kind == FaultKind::Relocate && locations.contains(fault.location)) {
                throw ScenarioError(Where(where, "location") + ": \"" + fault.location +
                                    "\" is a device's own port; a device comes back at another "
                                    "one");
            }
        }
    }
}

// Accepts two layouts: one device with its keys at the top level, or a "devices" list. Both end as
// a list of devices, so the joint checks and the split into the scenario are shared.
Scenario ParseObject(const json& root) {
    std::set<std::string> known = kDeviceKeys;
    known.insert({"unrelated", "devices"});
    CheckKeys(root, known, "");
    Scenario scenario;
    std::vector<DeviceScenario> devices;
    std::string devicesContext;
    if (root.contains("devices")) {
        // One place for each device's keys: at the top they would say nothing about which one.
        for (const std::string& key : kDeviceKeys) {
            if (root.contains(key)) {
                throw ScenarioError(Where("", key) + " belongs in each entry of \"devices\"");
            }
        }
        devicesContext = "\"devices\"";
        devices = ParseList<DeviceScenario>(
            root, "devices", "", [](const json& entry, const std::string& where) {
                // The entry's set lacks "devices" and "unrelated", so lists cannot be nested and
                // the unrelated interfaces stay at the top level.
                CheckKeys(entry, kDeviceKeys, where);
                // A single device may rely on the default location, but in a list two such devices
                // would collide, so each entry has to state its own.
                if (!entry.contains("location")) {
                    throw ScenarioError(Where(where, "location") + " is missing");
                }
                return ParseDevice(entry, where);
            });
        // The lower limit also protects the code below, which takes the first device without
        // asking whether there is one.
        if (devices.empty() || devices.size() > kMaxDevices) {
            throw ScenarioError("\"devices\" must list 1 to " + std::to_string(kMaxDevices) +
                                " devices");
        }
    } else {
        devices.push_back(ParseDevice(root, ""));
    }
    CheckDevicesTogether(devices, devicesContext);
    // Fills only the device part of the scenario with the first device. The rest go to
    // `moreDevices`, and Scenario::Devices() puts the two together again in the same order.
    static_cast<DeviceScenario&>(scenario) = devices.front();
    scenario.moreDevices.assign(devices.begin() + 1, devices.end());
    scenario.unrelated = ParseList<UnrelatedInterface>(root, "unrelated", "", ParseUnrelated);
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
    // Unsigned, so that bytes above 0x7F do not turn negative. Only visible ASCII is quoted: a
    // control character or a single byte of a longer UTF-8 character would garble the message.
    const unsigned char found = static_cast<unsigned char>(text[at]);
    if (found >= 0x21 && found < 0x7F) {
        return "not valid JSON at " + place + " (near \"" + std::string(1, text[at]) + "\")";
    }
    return "not valid JSON at " + place;
}

}  // namespace

// Returns copies, with the scenario's own device first, so the list is never empty. The first
// entry takes just the device part and leaves the other devices and the unrelated interfaces
// behind.
std::vector<DeviceScenario> Scenario::Devices() const {
    std::vector<DeviceScenario> devices{static_cast<const DeviceScenario&>(*this)};
    devices.insert(devices.end(), moreDevices.begin(), moreDevices.end());
    return devices;
}

// Does not let the errors of parsing escape. The scenario is set only after ParseObject has
// returned, so a failure leaves it unset and fills the error.
ScenarioResult ParseScenario(const std::string& text) {
    ScenarioResult result;
    try {
        const json root = json::parse(text);
        result.scenario = ParseObject(root);
    } catch (const ScenarioError& error) {
        result.error = error.Message();
    } catch (const json::parse_error& error) {
        // Must stand before the general handler, which would also catch a parse error, as it
        // derives from std::exception, and would show the library's own wording.
        result.error = NotJson(text, error.byte);
    } catch (const std::exception& error) {
        result.error = std::string("cannot read the scenario: ") + error.what();
    }
    return result;
}

ScenarioResult LoadScenarioFile(const std::string& path) {
    const RegularFileText read = ReadRegularFile(PathFromUtf8(path), kMaxScenarioFileBytes);
    // Unlike a device's state file, a scenario has to exist: a missing file is an error like any
    // other failed read.
    if (!read.text) {
        return {std::nullopt, "cannot open the scenario file " + path + ": " + read.error};
    }
    return ParseScenario(*read.text);
}

}  // namespace tarnwick::sim
