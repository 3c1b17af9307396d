#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace tarnwick::app {

// One copy of the program at a time: two lock files, named after the two guard names, in the
// user's runtime directory. Both are held until the guard is destroyed; a lock left behind by a
// copy that died does not count.
class SingleInstanceGuard {
public:
    // $XDG_RUNTIME_DIR, else the temporary directory.
    static QString LockDirectory();
    static QStringList LockPaths(const QString& directory);

    explicit SingleInstanceGuard(const QString& directory = LockDirectory());

    // True when both locks are ours now.
    bool Acquire();

private:
    QString directory_;
    std::vector<std::unique_ptr<QLockFile>> locks_;
};

}  // namespace tarnwick::app
