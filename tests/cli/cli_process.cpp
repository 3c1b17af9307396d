/*
 * Gives tests a scratch folder, the waiting half of a child process and helpers for the text it
 * printed. Both waits loop over Collect, which each platform supplies and which appends new output
 * to result_, and measure what is left of one steady-clock deadline. RunCli is the short path for
 * tests that need no contact with a running child: construct it, then let Finish drain and reap
 * it.
 */
#include "tests/cli/cli_process.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tests/test_platform.h"

namespace tarnwick::cli_test {

TempDir::TempDir() : path_(test::MakeUniqueTempDir("tarnwick-cli-test")) {
    if (path_.empty()) {
        throw std::runtime_error("cannot make a temporary folder");
    }
}

TempDir::~TempDir() {
    // Errors are swallowed because a destructor must not throw. Owner rights come back first,
    // since a folder left read-only could not be emptied.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
    // The temporary stream closes at the end of the statement, so the bytes are on file before a
    // child starts.
    std::ofstream(path_ / name, std::ios::binary) << content;
}

std::string TempDir::Read(const std::string& name) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool CliChild::WaitFor(const std::string& text, bool onStderr, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::string& stream = onStderr ? result_.err : result_.out;
    while (stream.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The last Collect may have brought the text just as the streams closed, so look once more
        // before giving up.
        if (left.count() <= 0 || !Collect(static_cast<int>(left.count()))) {
            return stream.find(text) != std::string::npos;
        }
    }
    return true;
}

bool CliChild::WaitForEnd(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Clamped at 0 because Collect takes a negative timeout as "wait without limit".
        if (!Collect(static_cast<int>(std::max<long long>(left.count(), 0)))) {
            return true;
        }
        if (left.count() <= 0) {
            return false;
        }
    }
}

std::string WithoutNoLogindLine(const std::string& err) {
    std::string kept;
    std::size_t at = 0;
    while (at < err.size()) {
        std::size_t end = err.find('\n', at);
        end = end == std::string::npos ? err.size() : end + 1;
        // Only the start of the line is compared, so whatever follows the known words is dropped
        // with it.
        if (err.compare(at, std::strlen(kNoLogindLine), kNoLogindLine) != 0) {
            kept.append(err, at, end - at);
        }
        at = end;
    }
    return kept;
}

RunResult RunCli(const std::filesystem::path& dir, const RunSpec& invocation) {
    return CliChild(dir, invocation).Finish();
}

bool OnlyShowableText(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c0 = byte < 0x20 && byte != '\n' && byte != '\t';
        // U+009B, bytes C2 9B, is refused, while C2 A0 and C3 9B pass.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (c0 || c1 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> Simulated(std::vector<std::string> args, const std::string& scenario) {
    args.push_back(scenario.empty() ? "--simulate" : "--simulate=" + scenario);
    args.push_back("--virtual-time");
    return args;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    // "a\n\nb\n" gives "a", "" and "b": the final line end adds no empty entry.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace tarnwick::cli_test
