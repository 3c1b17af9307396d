#include "update/folder_lock_texts.h"

#include <algorithm>
#include <system_error>

#include "update/backup_folder_lock.h"

namespace tarnwick::folder_lock {
namespace {

namespace fs = std::filesystem;

// The folder as the operator can find it: absolute, in UTF-8.
std::string FolderText(const fs::path& folder) {
    std::error_code error;
    fs::path shown = fs::absolute(folder, error);
    if (error) {
        shown = folder;
    }
    shown = shown.lexically_normal();
    if (shown.has_relative_path() && !shown.has_filename()) {
        shown = shown.parent_path();  // no trailing separator
    }
    const std::u8string text = shown.u8string();
    return std::string(text.begin(), text.end());
}

// Who holds the lock, as its file says: "process 4242, tarnwick-cli upgrade". Anyone may have
// written the file, so only printable ASCII of its first line is shown.
std::string HolderText(std::string_view content) {
    content = content.substr(0, std::min(content.size(), kHolderMax));
    content = content.substr(0, content.find('\n'));
    std::string line;
    for (const char c : content) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\r') {
            line += byte >= 0x20 && byte < 0x7F ? c : '?';
        }
    }
    const std::size_t space = line.find(' ');
    const std::string_view id = std::string_view(line).substr(0, space);
    const bool isProcessId = !id.empty() && id.size() <= 10 &&
                             id.find_first_not_of("0123456789") == std::string_view::npos;
    if (isProcessId && space != std::string::npos && space + 1 < line.size()) {
        return "process " + std::string(id) + ", " + line.substr(space + 1);
    }
    return line;
}

}  // namespace

std::string HolderLine(unsigned long processId, std::string_view holder) {
    return std::to_string(processId) + " " + std::string(holder) + "\n";
}

std::string BusyMessage(const fs::path& folder, std::string_view content) {
    const std::string holder = HolderText(content);
    return "another run is updating a device from " + FolderText(folder) +
           (holder.empty() ? std::string() : " (" + holder + ")") +
           ": wait for it to end, or work from another folder";
}

std::string FailureMessage(const fs::path& folder, const std::string& reason) {
    return "cannot lock " + FolderText(folder) + " for its backup: " + kBackupLockName + ": " +
           reason;
}

}  // namespace tarnwick::folder_lock
