#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/scenario.h"

namespace tarnwick::sim {

// The other HID interfaces on the bus: the scenario's, and the keyboards the operator plugs in.
// Each has an id that its handles keep; a handle whose interface is gone fails. Not thread-safe:
// the bus's lock guards it.
class UnrelatedInterfaces {
public:
    struct Interface {
        int id = 0;
        std::string path;
        UnrelatedInterface info;
        bool plugged = false;  // added by the operator's hand, not by the scenario
    };

    // Adds the scenario's interfaces; returns their paths, in order.
    std::vector<std::string> AddFromScenario(const std::vector<UnrelatedInterface>& unrelated);
    // A keyboard, listed after everything else; returns its path.
    std::string PlugKeyboard();
    // Takes out the keyboard plugged last, else the scenario's last interface; returns its path.
    std::optional<std::string> UnplugLast();
    // Takes every interface out; returns their paths.
    std::vector<std::string> RemoveAll();

    std::optional<Interface> Find(int id) const;
    std::optional<Interface> FindByPath(const std::string& path) const;
    // Enumeration order: the scenario's `before` interfaces, then the device, then the rest.
    std::vector<std::string> PathsBeforeDevice() const;
    std::vector<std::string> PathsAfterDevice() const;

private:
    std::string Add(UnrelatedInterface info, bool plugged);

    std::vector<Interface> interfaces_;
    int nextId_ = 1;
};

}  // namespace tarnwick::sim
