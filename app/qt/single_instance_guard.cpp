#include "app/qt/single_instance_guard.h"

#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>

#include "dialog/dialog_texts.h"

namespace tarnwick::app {
namespace {

// A lock whose owner is no longer running may be taken over; one of a live copy may not.
bool OwnerIsGone(const QLockFile& lock) {
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application)) {
        return false;  // unreadable: someone is writing it right now
    }
    if (!host.isEmpty() && host != QSysInfo::machineHostName()) {
        return false;
    }
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

QString SingleInstanceGuard::LockDirectory() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        return runtime;
    }
    return QDir::tempPath();
}

QStringList SingleInstanceGuard::LockPaths(const QString& directory) {
    const QDir dir(directory);
    return {dir.filePath(QString::fromUtf8(dialog::kGuardNameA)),
            dir.filePath(QString::fromUtf8(dialog::kGuardNameB))};
}

SingleInstanceGuard::SingleInstanceGuard(const QString& directory) : directory_(directory) {}

bool SingleInstanceGuard::Acquire() {
    locks_.clear();
    for (const QString& path : LockPaths(directory_)) {
        auto lock = std::make_unique<QLockFile>(path);
        // Age never makes a lock stale: a copy may run for days. Only a dead owner does.
        lock->setStaleLockTime(0);
        bool taken = lock->tryLock(0);
        if (!taken && lock->error() == QLockFile::LockFailedError && OwnerIsGone(*lock)) {
            taken = lock->removeStaleLockFile() && lock->tryLock(0);
        }
        if (!taken) {
            locks_.clear();  // let go of the first one too
            return false;
        }
        locks_.push_back(std::move(lock));
    }
    return true;
}

}  // namespace tarnwick::app
