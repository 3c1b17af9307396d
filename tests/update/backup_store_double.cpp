/*
 * Wraps the platform's store so that a test can script failures and look around between calls. An
 * operation goes through Enter, which records it and decides whether it fails, then through the
 * real store, then through Done, which runs the test's hook. Create wraps the real file in a File
 * that reports its writes and its commit to the same record, so the double has to outlive the
 * files it hands out.
 */
#include "tests/update/backup_store_double.h"

namespace tarnwick::test {

class BackupStoreDouble::File final : public BackupStore::NewFile {
public:
    File(BackupStoreDouble& store, std::unique_ptr<NewFile> real, std::string name)
        : store_(store), real_(std::move(real)), name_(std::move(name)) {}
    bool Write(std::span<const std::uint8_t> bytes) override {
        if (!store_.Enter(Call::Write, name_)) {
            return false;
        }
        const bool written = real_->Write(bytes);
        store_.Done();
        return written;
    }
    bool Commit() override {
        if (!store_.Enter(Call::Commit, name_)) {
            return false;
        }
        const bool committed = real_->Commit();
        store_.Done();
        return committed;
    }

private:
    BackupStoreDouble& store_;
    std::unique_ptr<NewFile> real_;
    std::string name_;
};

BackupStoreDouble::BackupStoreDouble() : real_(MakePlatformBackupStore()) {}

std::vector<std::string> BackupStoreDouble::Names(Call call) const {
    std::vector<std::string> names;
    for (const Record& record : calls) {
        if (record.call == call) {
            names.push_back(record.name);
        }
    }
    return names;
}

bool BackupStoreDouble::Enter(Call call, const std::filesystem::path& path) {
    calls.push_back({call, path.filename().string()});
    // Counts just the kinds listed in failAt, and goes on counting after the failure: with
    // {Commit, 2} the first commit gives 1 and goes through, the second gives 2 and fails, the
    // third gives 3 and goes through.
    return failAt.count(call) == 0 || ++counts_[call] != failAt.at(call);
}

// Reached even when the real store reported failure, but not when Enter stopped the call. Nothing
// may be recorded in between, as the hook gets the last record.
void BackupStoreDouble::Done() {
    if (after) {
        after(calls.back());
    }
}

std::unique_ptr<BackupStore::NewFile> BackupStoreDouble::Create(const std::filesystem::path& path,
                                                                Mark mark) {
    // The link goes in before Enter, so it is there even if this very Create is set to fail.
    if (!plantLinkAt.empty() && path.filename() == plantLinkAt) {
        std::error_code ignored;
        std::filesystem::create_symlink(linkTarget, path, ignored);
    }
    if (!Enter(Call::Create, path)) {
        return nullptr;
    }
    std::unique_ptr<NewFile> real = real_->Create(path, mark);
    Done();
    if (!real) {
        return nullptr;
    }
    return std::make_unique<File>(*this, std::move(real), path.filename().string());
}

BackupStore::Contents BackupStoreDouble::Read(const std::filesystem::path& path,
                                              std::size_t limit) {
    if (!Enter(Call::Read, path)) {
        return {Found::Unusable, {}, "read failed"};
    }
    Contents contents = real_->Read(path, limit);
    Done();
    return contents;
}

bool BackupStoreDouble::Replace(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
    if (!Enter(Call::Replace, from)) {
        return false;
    }
    const bool replaced = real_->Replace(from, to);
    Done();
    return replaced;
}

bool BackupStoreDouble::Remove(const std::filesystem::path& path) {
    if (!Enter(Call::Remove, path)) {
        return false;
    }
    const bool removed = real_->Remove(path);
    Done();
    return removed;
}

bool BackupStoreDouble::SyncFolder(const std::filesystem::path& folder) {
    if (!Enter(Call::SyncFolder, folder)) {
        return false;
    }
    const bool synced = real_->SyncFolder(folder);
    Done();
    return synced;
}

}  // namespace tarnwick::test
