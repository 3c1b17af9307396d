#pragma once

// Reading a small file that the program is given by name (settings, scenario, device state,
// firmware, a backup): only a regular file is read, never more than a limit. A pipe, a device
// such as /dev/zero, a terminal or a folder at the name is refused before anything is read, so
// a wrong path can neither block the program nor fill its memory.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick {

enum class FileLinks {
    Follow,  // a link is read as the file it names
    Refuse,  // a link at the name is refused, whatever it names
};

struct RegularFileText {
    std::optional<std::string> text;  // the whole file
    bool missing = false;             // nothing at all at the name
    bool tooLarge = false;            // a regular file, but over the limit
    // When text is empty: why, in words for the operator ("not a regular file", "larger than
    // 65536 bytes", the system's reason).
    std::string error;
};

RegularFileText ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                                FileLinks links = FileLinks::Follow);

namespace regular_file {

// The reason for a file over `limit`, in the same words on every system.
std::string LargerThan(std::size_t limit);
// What a read that put `filled` bytes into `text` (at most one over the limit) gives.
RegularFileText Finish(std::string text, std::size_t filled, std::size_t limit);

}  // namespace regular_file

}  // namespace tarnwick
