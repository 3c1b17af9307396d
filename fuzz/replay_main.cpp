// Runs a fuzz target once on each of its inputs, without libFuzzer, so that every target is built
// with the project's own compiler and its seeds are checked in the ordinary test run. A check that
// fails inside the target aborts, and the last input named on stdout is the one that broke it.
//   <target>_replay FILE|DIR...     (a directory's regular files are run in name order)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// An empty or missing corpus is an error: a replay that runs nothing would pass for ever.
bool CollectInputs(const std::filesystem::path& argument,
                   std::vector<std::filesystem::path>& inputs) {
    std::error_code error;
    if (std::filesystem::is_directory(argument, error)) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(argument, error)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
        if (error || files.empty()) {
            std::cerr << "replay: no inputs in " << argument << '\n';
            return false;
        }
        std::sort(files.begin(), files.end());
        inputs.insert(inputs.end(), files.begin(), files.end());
        return true;
    }
    if (std::filesystem::is_regular_file(argument, error)) {
        inputs.push_back(argument);
        return true;
    }
    std::cerr << "replay: cannot read " << argument << '\n';
    return false;
}

// Like libFuzzer, never hands a null pointer, not even with the empty input.
void Run(const std::vector<std::uint8_t>& bytes) {
    static const std::uint8_t empty = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &empty : bytes.data(), bytes.size());
}

bool ReadInput(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " FILE|DIR...\n";
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!CollectInputs(argv[i], inputs)) {
            return 2;
        }
    }

    // libFuzzer starts every run with the empty input; so does the replay.
    std::vector<std::uint8_t> bytes;
    std::cout << "replay: (empty input)" << std::endl;
    Run(bytes);

    for (const auto& path : inputs) {
        if (!ReadInput(path, bytes)) {
            std::cerr << "replay: cannot read " << path << '\n';
            return 2;
        }
        std::cout << "replay: " << path.string() << " (" << bytes.size() << " bytes)" << std::endl;
        Run(bytes);
    }
    std::cout << "replay: " << inputs.size() + 1 << " inputs, no check failed\n";
    return 0;
}
