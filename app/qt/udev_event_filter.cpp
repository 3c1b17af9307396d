#include "app/qt/udev_event_filter.h"

#include <cstring>

namespace tarnwick::app {

std::optional<HidrawChange> HidrawChangeFromAction(const char* action) {
    if (action == nullptr) {
        return std::nullopt;
    }
    if (std::strcmp(action, "add") == 0) {
        return HidrawChange::Arrived;
    }
    if (std::strcmp(action, "remove") == 0) {
        return HidrawChange::Removed;
    }
    return std::nullopt;
}

}  // namespace tarnwick::app
