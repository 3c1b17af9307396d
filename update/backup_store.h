#pragma once

// The file calls of the configuration backup, behind one small interface: the phases read the
// same on every platform, and a test can make any one call fail.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/regular_file.h"

namespace tarnwick {

class BackupStore {
public:
    // A file being written. Destroyed before Commit, it is closed and left as it is.
    class NewFile {
    public:
        virtual ~NewFile() = default;
        // Every byte, or false.
        [[nodiscard]] virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
        // Brings the written bytes to the disk and closes the file; false when either failed.
        [[nodiscard]] virtual bool Commit() = 0;
    };

    enum class Found {
        Nothing,   // no name at all
        Unusable,  // a name, but not a readable regular file of at most the limit (a link, a
                   // folder, a pipe, no access, too long)
        File,      // `bytes` holds the whole file
    };
    struct Contents {
        Found found = Found::Nothing;
        std::vector<std::uint8_t> bytes;
        std::string why;  // Unusable: why, in words for the operator
    };

    // Whether a new file carries the platform's hidden mark. Only "membuff.bin" does: it is
    // the program's own working file, while a kept copy is named in the log for the operator
    // to find.
    enum class Mark { Hidden, Plain };

    virtual ~BackupStore() = default;

    // A new file at `path`, only if nothing at all is there: a link planted at the name is never
    // followed. Only its owner may read it. Null when it cannot be created.
    virtual std::unique_ptr<NewFile> Create(const std::filesystem::path& path, Mark mark) = 0;
    virtual Contents Read(const std::filesystem::path& path, std::size_t limit) = 0;
    // Puts `from` in the place of `to` in one step: at every moment `to` names either the old
    // file or the new one.
    [[nodiscard]] virtual bool Replace(const std::filesystem::path& from,
                                       const std::filesystem::path& to) = 0;
    // True when nothing is at the name afterwards.
    virtual bool Remove(const std::filesystem::path& path) = 0;
    // Makes the names created, replaced and removed in `folder` survive a power cut.
    [[nodiscard]] virtual bool SyncFolder(const std::filesystem::path& folder) = 0;
};

// What a read of the file at a name found, in the store's terms.
BackupStore::Contents ContentsOf(const RegularFileText& read);

// The store of the platform the program runs on.
std::unique_ptr<BackupStore> MakePlatformBackupStore();

}  // namespace tarnwick
