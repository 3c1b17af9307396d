#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::cli_test {

// How a child's stdout or stderr is connected: a pipe, a terminal (a pseudo-terminal), a pipe
// whose reader has gone away, or (POSIX only) a full pipe whose reader never reads: the child's
// first write to it blocks.
enum class Stream { Pipe, Terminal, Closed, Stalled };

struct RunSpec {
    RunSpec(std::vector<std::string> arguments = {}) : args(std::move(arguments)) {}

    std::vector<std::string> args;           // after the program name
    std::map<std::string, std::string> env;  // added to a TARNWICK_*/NO_COLOR-free environment
    Stream out = Stream::Pipe;
    Stream err = Stream::Pipe;
};

struct RunResult {
    int status = -1;  // exit status; -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// A fresh temporary directory, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    void Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// tarnwick-cli (path from TARNWICK_CLI) running in `dir`, for tests that act on it while it
// runs. A child still running when the object goes is killed.
class CliChild {
public:
    CliChild(const std::filesystem::path& dir, const RunSpec& invocation);
    ~CliChild();
    CliChild(const CliChild&) = delete;
    CliChild& operator=(const CliChild&) = delete;

    // Collects output until `text` has appeared on stdout (`onStderr` false) or stderr, the
    // child has closed both, or `limit` has passed; true when the text is there. A bound for a
    // broken run, not a pace: a run that behaves returns as soon as the text comes.
    bool WaitFor(const std::string& text, bool onStderr,
                 std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Sends a signal to the child (POSIX only).
    void Signal(int signal);
    // Ends the child at once, as a power cut or the task manager would: no handler runs.
    void Kill();
    // Collects output until the child has ended, or `limit` has passed; true when it ended.
    bool WaitForEnd(std::chrono::milliseconds limit);
    // Collects the rest of the output and waits for the child's end.
    RunResult Finish();
    // Output so far.
    const RunResult& Output() const { return result_; }

private:
    // Reads what is there within `timeout` (-1: until something comes); false once both
    // streams are closed.
    bool Collect(int timeoutMs);

    struct Process;  // the child and its pipes, as the platform holds them
    std::unique_ptr<Process> process_;
    RunResult result_;
};

// Runs tarnwick-cli (path from TARNWICK_CLI) in `dir` and collects its output.
RunResult RunCli(const std::filesystem::path& dir, const RunSpec& invocation);

// What a Linux run says once when it finds no logind to hold off sleep and shutdown, as in every
// child these tests start (they are given no system bus); Windows never says it.
inline constexpr char kNoLogindLine[] = "tarnwick-cli: sleep and shutdown are not held off";

// `err` without that line.
std::string WithoutNoLogindLine(const std::string& err);

// A scenario with no device on the bus.
inline constexpr char kNoDeviceScenario[] = R"({"present": false})";

// Whether `text` holds nothing a terminal would obey instead of showing: no C0 control but LF
// and TAB, no DEL, no C1 control (U+0080 to U+009F in UTF-8).
bool OnlyShowableText(const std::string& text);

// The text's lines, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// The args with --simulate[=scenario] --virtual-time appended.
std::vector<std::string> Simulated(std::vector<std::string> args, const std::string& scenario = {});

}  // namespace tarnwick::cli_test
