#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

// A colour as 0x00BBGGRR.
using ColorRef = std::uint32_t;

inline constexpr ColorRef kGreen = 0x0000FF00;
inline constexpr ColorRef kYellow = 0x0000FFFF;
inline constexpr ColorRef kRed = 0x000000FF;
inline constexpr ColorRef kWhite = 0x00FFFFFF;
inline constexpr ColorRef kCyan = 0x00FFFF00;
inline constexpr ColorRef kPaleYellowGreen = 0x0014FFC8;

inline constexpr std::int32_t kNormalHeight = 200;  // twips
inline constexpr std::int32_t kLargeHeight = 300;

inline constexpr char16_t kArial[] = u"Arial";

// One styled append to the log pane.
struct LogEntry {
    std::u16string text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    ColorRef colour = kGreen;
    std::int32_t height = kNormalHeight;

    bool operator==(const LogEntry&) const = default;
};

// The styles the procedures use.
LogEntry PlainGreen(std::u16string text);
LogEntry PlainRed(std::u16string text);
LogEntry PlainYellow(std::u16string text);
LogEntry PlainWhite(std::u16string text);
LogEntry BoldGreen(std::u16string text);
LogEntry BoldCyan(std::u16string text);
LogEntry BoldRedLarge(std::u16string text);

}  // namespace tarnwick
