/*
 * Sorts a finished file read into the three outcomes both platform stores report.
 */
#include "update/backup_store.h"

namespace tarnwick {

BackupStore::Contents ContentsOf(const RegularFileText& read) {
    // Tested before the text, since an absent file reported as Unusable would make
    // SaveConfiguration stop.
    if (read.missing) {
        return {BackupStore::Found::Nothing, {}, {}};
    }
    if (!read.text) {
        return {BackupStore::Found::Unusable, {}, read.error};
    }
    return {BackupStore::Found::File,
            std::vector<std::uint8_t>(read.text->begin(), read.text->end()),
            {}};
}

}  // namespace tarnwick
