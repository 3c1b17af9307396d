#pragma once

// Which file a name stands for, whatever the name: two names with the same identity are one
// file (a hard link, a symbolic link, another spelling of the path).

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tarnwick {

struct FileIdentity {
    std::uint64_t volume = 0;  // st_dev; on Windows the volume's serial number
    std::uint64_t file = 0;    // st_ino; on Windows the file id
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` names, links followed; nothing when nothing is there (or it cannot
// be looked at).
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

}  // namespace tarnwick
