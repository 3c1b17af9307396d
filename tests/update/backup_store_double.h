#pragma once

// The platform's backup store with a hand on it: any call can be made to fail, a link can be
// planted at a name just before it is created, and every call is recorded.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "update/backup_store.h"

namespace tarnwick::test {

class BackupStoreDouble final : public BackupStore {
public:
    enum class Call { Create, Write, Commit, Read, Replace, Remove, SyncFolder };

    struct Record {
        Call call;
        std::string name;  // file name of the (first) path, or the folder's for SyncFolder
    };

    BackupStoreDouble();

    // The n-th call of that kind fails (counted from 1), with nothing done.
    std::map<Call, int> failAt;
    // Just before a file of this name is created, a link to `linkTarget` is put at the name.
    std::string plantLinkAt;
    std::filesystem::path linkTarget;
    // Runs after every call that was made for real, with its record (a moment to look around).
    std::function<void(const Record&)> after;

    std::vector<Record> calls;
    // The names of the calls of one kind, in order.
    std::vector<std::string> Names(Call call) const;

    std::unique_ptr<NewFile> Create(const std::filesystem::path& path, Mark mark) override;
    Contents Read(const std::filesystem::path& path, std::size_t limit) override;
    bool Replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
    bool Remove(const std::filesystem::path& path) override;
    bool SyncFolder(const std::filesystem::path& folder) override;

private:
    class File;

    // Records the call; false when it is the one to fail.
    bool Enter(Call call, const std::filesystem::path& path);
    void Done();

    std::unique_ptr<BackupStore> real_;
    std::map<Call, int> counts_;
};

}  // namespace tarnwick::test
