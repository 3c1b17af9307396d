#pragma once

namespace tarnwick::sim {

// Every interface on the virtual bus lives here: the device as "velmora-N" (N counting its
// appearances), the others as "NAME-ID".
inline constexpr char kVirtualPathPrefix[] = "/dev/hidraw-virtual/";

}  // namespace tarnwick::sim
