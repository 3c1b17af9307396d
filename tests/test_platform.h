#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace tarnwick::test {

#ifdef _WIN32
inline constexpr bool kOnWindows = true;
#else
inline constexpr bool kOnWindows = false;
#endif

// A new, empty folder in `base` (by default the system's temporary folder), named `prefix` and a
// random part; an empty path (and a test failure) when none could be made.
inline std::filesystem::path MakeUniqueTempDir(const std::string& prefix,
                                               std::filesystem::path base = {}) {
    std::random_device entropy;
    std::mt19937_64 random(entropy());
    std::error_code error;
    if (base.empty()) {
        base = std::filesystem::temp_directory_path(error);
    }
    for (int attempt = 0; attempt < 100 && !error; ++attempt) {
        const std::filesystem::path candidate =
            base / (prefix + "-" + std::to_string(random() % 1000000000000ULL));
        // Made here or taken by someone else: create_directory tells which.
        if (std::filesystem::create_directory(candidate, error)) {
            return candidate;
        }
    }
    ADD_FAILURE() << "cannot make a temporary folder " << prefix << ": " << error.message();
    return {};
}

// Sets or removes a variable of this process's environment.
inline bool SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    return ::_putenv_s(name, value) == 0;
#else
    return ::setenv(name, value, 1) == 0;
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
    ::_putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

// Root reads and writes a file whatever its mode: a test of a file this user may not read needs
// another user.
inline bool RunningAsRoot() {
#ifdef _WIN32
    return false;
#else
    return ::geteuid() == 0;
#endif
}

// A FIFO at `path` (POSIX only; false on Windows, which has none).
inline bool MakeFifo(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

}  // namespace tarnwick::test

// Skips the rest of a test on Windows, saying what it needs that Windows (or Wine) lacks.
#define TARNWICK_SKIP_ON_WINDOWS(reason)                \
    if (::tarnwick::test::kOnWindows) {                 \
        GTEST_SKIP() << "not on Windows: " << (reason); \
    }
