#pragma once

// What the folder lock writes into its file and tells a second run; the same on every platform.
// Internal to update/.

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick::folder_lock {

// The lock file's content: "<process id> <holder>\n".
std::string HolderLine(unsigned long processId, std::string_view holder);

// The line for a run refused because the lock is held; `content` is what the lock file held
// (anything at all: it is shown only as printable ASCII).
std::string BusyMessage(const std::filesystem::path& folder, std::string_view content);

// The line for a lock that could not be tried at all.
std::string FailureMessage(const std::filesystem::path& folder, const std::string& reason);

// At most this much of the lock file is read back.
inline constexpr std::size_t kHolderMax = 256;

}  // namespace tarnwick::folder_lock
