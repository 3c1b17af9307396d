#include "device/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick {
namespace {

// The usual reasons in the same words on every system and in every locale; the rest as the
// system says them.
std::string Reason(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return "no such file";
    case EACCES:
    case EPERM:
        return "permission denied";
    default:
        return std::strerror(error);
    }
}

}  // namespace

RegularFileText ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                                FileLinks links) {
    RegularFileText result;
    // O_NONBLOCK: opening a FIFO with nobody at its other end would wait for one; a regular file
    // ignores the flag.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (links == FileLinks::Refuse) {
        flags |= O_NOFOLLOW;
    }
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        result.missing = error == ENOENT || error == ENOTDIR;
        result.error = error == ELOOP && links == FileLinks::Refuse
                           ? "not a regular file (a symbolic link)"
                           : Reason(error);
        return result;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        result.error = Reason(errno);
    } else if (!S_ISREG(status.st_mode)) {
        result.error =
            S_ISDIR(status.st_mode) ? "not a regular file (a folder)" : "not a regular file";
    } else if (static_cast<unsigned long long>(status.st_size) > limit) {
        result.tooLarge = true;
        result.error = regular_file::LargerThan(limit);
    }
    if (!result.error.empty()) {
        ::close(fd);
        return result;
    }
    // One byte more than the limit allows: a file that grew since the check is refused.
    std::string text(limit + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            result.error = Reason(errno);
            ::close(fd);
            return result;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return regular_file::Finish(std::move(text), filled, limit);
}

}  // namespace tarnwick
