/*
 * Keeps the list of interfaces that share the bus with the scenario's devices, in the order they
 * were added. Scenario entries and the operator's keyboards go through the same private Add, which
 * gives each a fresh id and a path built from it; the `plugged` flag is what tells them apart
 * afterwards. That flag decides which interface is taken out first and on which side of the
 * devices an interface is listed.
 */
#include "sim/unrelated_interfaces.h"

#include <algorithm>

#include "sim/bus_paths.h"

namespace tarnwick::sim {

namespace {

// The keyboard that the operator's hand plugs in.
constexpr std::uint16_t kKeyboardVendorId = 0x1209;
constexpr std::uint16_t kKeyboardProductId = 0x0001;
constexpr char kKeyboardManufacturer[] = "Virtual Peripherals";
constexpr char kKeyboardProduct[] = "Keyboard";

// A plugged interface counts as "after" whatever its `before` says. The two path lists both use
// this test, so each interface lands in exactly one of them.
bool ListedBeforeDevice(const UnrelatedInterfaces::Interface& item) {
    return !item.plugged && item.info.before;
}

}  // namespace

std::string UnrelatedInterfaces::Add(UnrelatedInterface info, bool plugged) {
    Interface item;
    item.id = nextId_++;
    // The id after the last dash keeps paths distinct when names repeat: two interfaces named
    // "keyboard" with ids 1 and 2 end in "keyboard-1" and "keyboard-2".
    item.path = kVirtualPathPrefix + info.name + "-" + std::to_string(item.id);
    item.info = std::move(info);
    item.plugged = plugged;
    interfaces_.push_back(std::move(item));
    return interfaces_.back().path;
}

std::vector<std::string> UnrelatedInterfaces::AddFromScenario(
    const std::vector<UnrelatedInterface>& unrelated) {
    std::vector<std::string> paths;
    for (const UnrelatedInterface& info : unrelated) {
        paths.push_back(Add(info, false));
    }
    return paths;
}

std::string UnrelatedInterfaces::PlugKeyboard() {
    UnrelatedInterface keyboard;
    keyboard.name = "keyboard";
    keyboard.vendorId = kKeyboardVendorId;
    keyboard.productId = kKeyboardProductId;
    keyboard.manufacturer = kKeyboardManufacturer;
    keyboard.product = kKeyboardProduct;
    keyboard.before = false;
    return Add(std::move(keyboard), true);
}

// With scenario interfaces A and B and then keyboards K1 and K2, repeated calls take out K2, K1,
// B, A, and after that return nothing.
std::optional<std::string> UnrelatedInterfaces::UnplugLast() {
    auto found = std::find_if(interfaces_.rbegin(), interfaces_.rend(),
                              [](const Interface& item) { return item.plugged; });
    if (found == interfaces_.rend() && !interfaces_.empty()) {
        found = interfaces_.rbegin();
    }
    if (found == interfaces_.rend()) {
        return std::nullopt;
    }
    std::string path = found->path;
    // A reverse iterator's base() points one element past the one it refers to, so the iterator is
    // advanced first to make base() land on the found element. The path is copied before this
    // because erasing invalidates `found`.
    interfaces_.erase(std::next(found).base());
    return path;
}

// nextId_ keeps counting, so an id held from before the removal can't match an interface added
// later.
std::vector<std::string> UnrelatedInterfaces::RemoveAll() {
    std::vector<std::string> paths;
    for (const Interface& item : interfaces_) {
        paths.push_back(item.path);
    }
    interfaces_.clear();
    return paths;
}

// Returns a copy, which stays valid when the vector grows or shrinks.
std::optional<UnrelatedInterfaces::Interface> UnrelatedInterfaces::Find(int id) const {
    for (const Interface& item : interfaces_) {
        if (item.id == id) {
            return item;
        }
    }
    return std::nullopt;
}

std::optional<UnrelatedInterfaces::Interface> UnrelatedInterfaces::FindByPath(
    const std::string& path) const {
    for (const Interface& item : interfaces_) {
        if (item.path == path) {
            return item;
        }
    }
    return std::nullopt;
}

std::vector<std::string> UnrelatedInterfaces::PathsBeforeDevice() const {
    std::vector<std::string> paths;
    for (const Interface& item : interfaces_) {
        if (ListedBeforeDevice(item)) {
            paths.push_back(item.path);
        }
    }
    return paths;
}

std::vector<std::string> UnrelatedInterfaces::PathsAfterDevice() const {
    std::vector<std::string> paths;
    for (const Interface& item : interfaces_) {
        if (!ListedBeforeDevice(item)) {
            paths.push_back(item.path);
        }
    }
    return paths;
}

}  // namespace tarnwick::sim
