#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick {

// A path given as UTF-8 text (a command-line argument, a settings or scenario value). On Windows
// a path made from a plain std::string goes through the ANSI code page, which cannot hold every
// name; made from UTF-8 it reaches the wide calls intact. On Linux both are the same bytes.
inline std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// A path as UTF-8 text, for the operator to read.
inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace tarnwick
