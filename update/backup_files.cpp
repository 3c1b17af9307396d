#include "update/backup_files.h"

#include <string>
#include <system_error>

#include "update/file_identity.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// The name as the file system will take it.
std::string Comparable(std::string_view name) {
    std::string text(name);
#ifdef _WIN32
    // Windows drops trailing dots and spaces from a name and ignores case.
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.pop_back();
    }
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
#endif
    return text;
}

// Where `path` leads through its links, even when the last one leads nowhere yet: the file a
// write would create.
fs::path FollowLinks(fs::path path) {
    constexpr int kMaxLinks = 40;  // as the system gives up on a loop
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) {
            break;
        }
        const fs::path target = fs::read_symlink(path, error);
        if (error) {
            break;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// A file name as UTF-8, whatever the system's code page.
std::string NameOf(const fs::path& path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace

bool IsBackupName(std::string_view name) {
    const std::string text = Comparable(name);
    if (text == kBackupFileName || text == kBackupTemporaryName) {
        return true;
    }
    const std::string_view prefix = kKeptNamePrefix;
    const std::string_view suffix = kKeptNameSuffix;
    return text.size() > prefix.size() + suffix.size() && text.starts_with(prefix) &&
           text.ends_with(suffix);
}

bool IsBackupFile(const fs::path& path, const fs::path& folder) {
    const fs::path target = FollowLinks(path);
    if (const std::optional<FileIdentity> identity = IdentityOf(target)) {
        std::error_code error;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            if (IsBackupName(NameOf(entry->path())) && IdentityOf(entry->path()) == identity) {
                return true;
            }
        }
        return false;
    }
    const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::optional<FileIdentity> parentIdentity = IdentityOf(parent);
    return parentIdentity && parentIdentity == IdentityOf(folder) && IsBackupName(NameOf(target));
}

}  // namespace tarnwick
