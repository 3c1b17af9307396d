#pragma once

#include <optional>

namespace tarnwick::app {

enum class HidrawChange { Arrived, Removed };

// What one udev event on a hidraw node means to the dialog: a node came or went. Every other
// action (change, bind, unbind, move...), and an event without one, means nothing: the node set
// is the same, so the dialog need not look for its device again.
std::optional<HidrawChange> HidrawChangeFromAction(const char* action);

}  // namespace tarnwick::app
