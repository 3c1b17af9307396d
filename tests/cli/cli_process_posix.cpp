#include "tests/cli/cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace tarnwick::cli_test {

namespace {

// One end for the parent to read, one for the child to write.
struct Channel {
    int parent = -1;
    int child = -1;
};

Channel OpenChannel(Stream kind)
{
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
    }
    ::fcntl(channel.parent, F_SETFD, FD_CLOEXEC);
    return channel;
}

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item = *entry;
        if (item.rfind("TARNWICK_", 0) == 0 || item.rfind("NO_COLOR=", 0) == 0) {
            continue;
        }
        env.push_back(item);
    }
    for (const auto& [name, value] : extra) {
        env.push_back(name + "=" + value);
    }
    return env;
}

}  // namespace

RunResult RunCli(const std::filesystem::path& dir, const RunSpec& invocation)
{
    const char* program = std::getenv("TARNWICK_CLI");
    if (program == nullptr || program[0] == '\0') {
        throw std::runtime_error("TARNWICK_CLI is not set");
    }
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), invocation.args.begin(), invocation.args.end());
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
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out.child, STDOUT_FILENO);
        ::dup2(err.child, STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::execve(program, argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out.child);
    ::close(err.child);

    RunResult result;
    pollfd fds[2] = {{out.parent, POLLIN, 0}, {err.parent, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    const Stream kinds[2] = {invocation.out, invocation.err};
    for (int i = 0; i < 2; ++i) {
        if (kinds[i] == Stream::Closed) {
            ::close(fds[i].fd);
            fds[i].fd = -1;
            --open;
        }
    }
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // End of a pipe, or EIO once the child's side of a terminal is closed.
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace tarnwick::cli_test
