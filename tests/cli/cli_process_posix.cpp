/*
 * Starts the child with fork and execve and reads its output through pipes or pseudo-terminals.
 * The constructor opens one channel per stream and keeps the parent ends in Process; Collect polls
 * them, appends to result_ and marks each ended stream with -1. Finish repeats Collect until both
 * are gone and only then reaps the child. The pid stays positive until that reaping, which is how
 * Signal and the destructor know there is still a process to act on.
 */
#include "tests/cli/cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace tarnwick::cli_test {

struct CliChild::Process {
    int pid = -1;
    // Index 0 is stdout and 1 is stderr; -1 means there is nothing to read, or nothing any more.
    int fds[2] = {-1, -1};
    int stalled[2] = {-1, -1};  // read ends that are never read
};

namespace {

// One end for the parent to read, one for the child to write.
struct Channel {
    int parent = -1;
    int child = -1;
};

// Shrinks the pipe to its least and fills it, so that the next write blocks.
void FillPipe(int writeEnd) {
    ::fcntl(writeEnd, F_SETPIPE_SZ, 4096);
    // The flags belong to the open pipe, which the child will share, so they are put back
    // afterwards: left non-blocking, its write would fail with EAGAIN instead of blocking.
    const int flags = ::fcntl(writeEnd, F_GETFL);
    ::fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
    const char filler[512] = {};
    // With a 4096-byte pipe, eight writes of 512 fit and the ninth returns -1, which ends the
    // loop.
    while (::write(writeEnd, filler, sizeof filler) > 0) {
    }
    ::fcntl(writeEnd, F_SETFL, flags);
}

Channel OpenChannel(Stream kind) {
    Channel channel;
    if (kind == Stream::Terminal) {
        if (::openpty(&channel.parent, &channel.child, nullptr, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
    } else {
        int fds[2];
        if (::pipe(fds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        channel.parent = fds[0];
        channel.child = fds[1];
        if (kind == Stream::Stalled) {
            FillPipe(channel.child);
        }
    }
    ::fcntl(channel.parent, F_SETFD, FD_CLOEXEC);
    return channel;
}

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item = *entry;
        // rfind from position 0 tests for a prefix. TARNWICK_ drops a whole family of names, the
        // other two a single variable each.
        if (item.rfind("TARNWICK_", 0) == 0 || item.rfind("NO_COLOR=", 0) == 0 ||
            item.rfind("DBUS_SYSTEM_BUS_ADDRESS=", 0) == 0) {
            continue;
        }
        env.push_back(item);
    }
    // No child asks this machine's logind for anything: a system bus that is not there, unless
    // the test names one.
    if (!extra.contains("DBUS_SYSTEM_BUS_ADDRESS")) {
        env.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/tarnwick-test-bus");
    }
    for (const auto& [name, value] : extra) {
        env.push_back(name + "=" + value);
    }
    return env;
}

}  // namespace

CliChild::CliChild(const std::filesystem::path& dir, const RunSpec& invocation)
    : process_(std::make_unique<Process>()) {
    const char* program = std::getenv("TARNWICK_CLI");
    if (program == nullptr || program[0] == '\0') {
        throw std::runtime_error("TARNWICK_CLI is not set");
    }
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), invocation.args.begin(), invocation.args.end());
    // These pointers reach into argStrings, which must not change or go away before execve; envp
    // leans on envStrings the same way.
    std::vector<char*> argv;
    for (auto& arg : argStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = ChildEnvironment(invocation.env);
    std::vector<char*> envp;
    for (auto& item : envStrings) {
        envp.push_back(item.data());
    }
    envp.push_back(nullptr);

    Channel out = OpenChannel(invocation.out);
    Channel err = OpenChannel(invocation.err);
    // Everything that allocates is done before the fork, leaving the child only plain system calls
    // up to execve.
    process_->pid = ::fork();
    if (process_->pid == 0) {
        ::dup2(out.child, STDOUT_FILENO);
        ::dup2(err.child, STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        // A failed chdir or execve shows up as exit status 127. _exit keeps the child from running
        // the test program's exit handlers or flushing its buffers a second time.
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::execve(program, argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out.child);
    ::close(err.child);

    process_->fds[0] = out.parent;
    process_->fds[1] = err.parent;
    const Stream kinds[2] = {invocation.out, invocation.err};
    for (int i = 0; i < 2; ++i) {
        // Once this copy and the child's, which closes on exec, are gone, the pipe has no reader
        // and writes to it fail.
        if (kinds[i] == Stream::Closed) {
            ::close(process_->fds[i]);
            process_->fds[i] = -1;
        } else if (kinds[i] == Stream::Stalled) {
            // Moved out of fds so that Collect never drains it, yet held open so that the child
            // blocks rather than meeting a broken pipe.
            process_->stalled[i] = std::exchange(process_->fds[i], -1);
        }
    }
}

CliChild::~CliChild() {
    for (int& fd : process_->fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    for (int& fd : process_->stalled) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Waiting after the kill reaps the child, so no zombie outlives the object.
    if (process_->pid > 0) {
        ::kill(process_->pid, SIGKILL);
        ::waitpid(process_->pid, nullptr, 0);
    }
}

bool CliChild::Collect(int timeoutMs) {
    // poll skips negative descriptors and leaves their revents at 0, so an ended stream needs no
    // special case.
    pollfd fds[2] = {{process_->fds[0], POLLIN, 0}, {process_->fds[1], POLLIN, 0}};
    if (process_->fds[0] < 0 && process_->fds[1] < 0) {
        return false;
    }
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0 && errno != EINTR) {
        throw std::runtime_error("poll failed");
    }
    std::string* sinks[2] = {&result_.out, &result_.err};
    // After a timeout or an interrupted poll, ready is not positive: nothing is read and the
    // caller simply tries again.
    for (int i = 0; i < 2 && ready > 0; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) {
            continue;
        }
        char buffer[4096];
        // One read per stream and call; anything beyond 4096 bytes waits for the next Collect.
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            // End of a pipe, or EIO once the child's side of a terminal is closed.
            ::close(process_->fds[i]);
            process_->fds[i] = -1;
        }
    }
    return process_->fds[0] >= 0 || process_->fds[1] >= 0;
}

void CliChild::Signal(int signal) {
    if (process_->pid > 0) {
        ::kill(process_->pid, signal);
    }
}

void CliChild::Kill() {
    Signal(SIGKILL);
}

RunResult CliChild::Finish() {
    // Drain before waiting: a child stuck on a full pipe would never end.
    while (Collect(-1)) {
    }
    int status = 0;
    ::waitpid(process_->pid, &status, 0);
    // The number may be reused once reaped, so the destructor must not signal it.
    process_->pid = -1;
    // Exit code 2 gives 2; death by a signal, as after Kill, gives -1.
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result_;
}

}  // namespace tarnwick::cli_test
