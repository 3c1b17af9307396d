#pragma once

// Interim, until the backup file has a Windows implementation of its own: lets the backup
// phases' POSIX file calls build against the Windows C runtime. Forced into that one file by the
// build; wide paths, binary mode, handles not inherited. No link protection and no flush of the
// folder here.

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <unistd.h>

#define O_NOFOLLOW 0
#define O_CLOEXEC _O_NOINHERIT
#define O_NONBLOCK 0

inline int open(const wchar_t* path, int flags, int mode = 0)
{
    return ::_wopen(path, flags | _O_BINARY, mode);
}

inline int unlink(const wchar_t* path)
{
    return ::_wunlink(path);
}

inline int fsync(int fd)
{
    return ::_commit(fd);
}
