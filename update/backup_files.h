#pragma once

// The files the configuration backup keeps in its folder, by name, and a check that a file given
// for something else (a log) is none of them.

#include <filesystem>
#include <string_view>

namespace tarnwick {

inline constexpr char kBackupFileName[] = "membuff.bin";
// Where the save writes before it renames the file over "membuff.bin".
inline constexpr char kBackupTemporaryName[] = "membuff.bin.new";
// Kept copies: "membuff-20250131T120000Z.bin", and "membuff-20250131T120000Z-2.bin".
inline constexpr char kKeptNamePrefix[] = "membuff-";
inline constexpr char kKeptNameSuffix[] = ".bin";

// One of the names above (kept copies by their pattern); on Windows, as Windows reads a name
// (any case, trailing dots and spaces dropped).
bool IsBackupName(std::string_view name);

// True when writing to `path` would write over one of the backup's files in `folder`: `path` is
// the same file as "membuff.bin", its temporary name or a kept copy there, whatever it is called
// and through whatever link (compared by identity: device and inode, on Windows volume and file
// id); or nothing is there yet and the name is one the backup uses in that folder.
bool IsBackupFile(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace tarnwick
