#pragma once

// The files a run is started from (settings, firmware, scenario), made in a folder of the test's
// own that goes with it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "tests/test_platform.h"

namespace tarnwick::test {

// A whole image of one page: version 0.0.0.0, where the built-in image has another.
inline constexpr char kOnePageImage[] =
    "FF380102030405060708\r\n"
    "FF3901020304050607080054"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000\r\n"
    "FF3B0102030405060708\r\n";

// Begins like an image, then a line that is no hex.
inline constexpr char kBrokenImage[] = "FF380102030405060708\r\nnot hex\r\n";

// Stands for a file that is not there.
inline constexpr char kNoFile[] = "(none)";

class InputFilesTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeUniqueTempDir("tarnwick-session"); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The file's path.
    std::string MakeFile(const std::string& name, const std::string& text) {
        const std::filesystem::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // The path of a file with `text`; for kNoFile, a path where there is no file.
    std::string MakeFileOrNone(const std::string& name, const char* text) {
        return text == kNoFile ? (folder_ / name).string() : MakeFile(name, text);
    }

    std::filesystem::path folder_;
};

}  // namespace tarnwick::test
