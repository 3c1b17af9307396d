#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

enum class ScriptLineKind { Begin, Page, End, Other };

// One converted script line: 255 bytes, zero past the converted ones.
struct ScriptLine {
    std::array<std::uint8_t, 255> bytes{};
    ScriptLineKind kind = ScriptLineKind::Other;
    std::size_t digits = 0;  // hex digits of the text line
};

inline constexpr std::size_t kMaxLineDigits = 510;

// The script text with its reading position.
class FirmwareScript {
public:
    explicit FirmwareScript(std::string text) : text_(std::move(text)) {}
    const std::string& Text() const { return text_; }
    std::size_t position = 0;

private:
    std::string text_;
};

// Copies the image's bytes into a script of the caller's; nothing when there is no image or it
// is empty.
std::optional<FirmwareScript> LoadFirmwareScript(std::optional<std::string_view> image);

// The next line, converted and classified; false at the end of the script (no line left, or a
// line of 8 characters or fewer). Digits past the 510th are not converted.
bool NextScriptLine(FirmwareScript& script, ScriptLine& line);

// Number of page lines NextScriptLine would yield.
int CountPageLines(std::string_view text);

// Checks a firmware file as a whole before any device command: hex digits only, no line over
// 510 digits; a begin line first, at least one page line, an end line last, one of each; pages
// only among the image's (84 to 243, and 255), ascending, each once, the first one page 84. The
// error names the line (1-based).
struct ScriptCheck {
    bool ok = false;
    std::string error;
};
ScriptCheck ValidateFirmwareText(std::string_view text);

// The image built into the program.
std::string_view EmbeddedFirmwareScript();

}  // namespace tarnwick
