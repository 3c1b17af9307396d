// The saved log for paper and word processors: the pane's colours are chosen for a black
// background, and yellow or cyan on a white page is hard to read.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "log/writers.h"

namespace tarnwick {
namespace {

// Text on white at least this far apart in luminance reads comfortably (the usual threshold for
// body text).
constexpr double kMinContrast = 4.5;
// Colours whose channels lie this close together are greys: printed black.
constexpr int kGreyRange = 48;

double LinearChannel(int value) {
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double ContrastOnWhite(int red, int green, int blue) {
    const double luminance =
        0.2126 * LinearChannel(red) + 0.7152 * LinearChannel(green) + 0.0722 * LinearChannel(blue);
    return 1.05 / (luminance + 0.05);
}

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
};

Rgb Darkened(Rgb colour) {
    const int high = std::max({colour.red, colour.green, colour.blue});
    const int low = std::min({colour.red, colour.green, colour.blue});
    if (high - low < kGreyRange) {
        return Rgb{};
    }
    // The brightest shade of the same hue that still reads on white: each channel scaled alike.
    const auto scaled = [&colour](int per256) {
        return Rgb{colour.red * per256 / 256, colour.green * per256 / 256,
                   colour.blue * per256 / 256};
    };
    int dark = 0;
    int light = 257;  // scale 256 is the colour itself
    while (light - dark > 1) {
        const int middle = (dark + light) / 2;
        const Rgb candidate = scaled(middle);
        if (ContrastOnWhite(candidate.red, candidate.green, candidate.blue) >= kMinContrast) {
            dark = middle;
        } else {
            light = middle;
        }
    }
    return scaled(dark);
}

// The number after `word` inside `entry`, or nothing.
std::optional<int> NumberAfter(std::string_view entry, std::string_view word) {
    std::size_t at = entry.find(word);
    while (at != std::string_view::npos) {
        const std::size_t digits = at + word.size();
        if (digits < entry.size() && entry[digits] >= '0' && entry[digits] <= '9') {
            int value = 0;
            for (std::size_t i = digits; i < entry.size() && entry[i] >= '0' && entry[i] <= '9';
                 ++i) {
                value = std::min(value * 10 + (entry[i] - '0'), 255);
            }
            return value;
        }
        at = entry.find(word, digits);
    }
    return std::nullopt;
}

}  // namespace

ColorRef PrintColour(ColorRef shown) {
    const Rgb dark =
        Darkened(Rgb{static_cast<int>(shown & 0xFF), static_cast<int>((shown >> 8) & 0xFF),
                     static_cast<int>((shown >> 16) & 0xFF)});
    return static_cast<ColorRef>(dark.red) | static_cast<ColorRef>(dark.green) << 8 |
           static_cast<ColorRef>(dark.blue) << 16;
}

std::string RtfForPrinting(std::string_view rtf) {
    constexpr std::string_view kTable = "{\\colortbl";
    const std::size_t table = rtf.find(kTable);
    if (table == std::string_view::npos) {
        return std::string(rtf);
    }
    const std::size_t entriesStart = table + kTable.size();
    const std::size_t tableEnd = rtf.find('}', entriesStart);
    if (tableEnd == std::string_view::npos) {
        return std::string(rtf);
    }
    std::string out(rtf.substr(0, entriesStart));
    std::string_view entries = rtf.substr(entriesStart, tableEnd - entriesStart);
    while (!entries.empty()) {
        const std::size_t end = entries.find(';');
        const std::string_view entry = entries.substr(0, end);
        const std::optional<int> red = NumberAfter(entry, "\\red");
        const std::optional<int> green = NumberAfter(entry, "\\green");
        const std::optional<int> blue = NumberAfter(entry, "\\blue");
        if (red || green || blue) {
            const ColorRef printed = PrintColour(static_cast<ColorRef>(red.value_or(0)) |
                                                 static_cast<ColorRef>(green.value_or(0)) << 8 |
                                                 static_cast<ColorRef>(blue.value_or(0)) << 16);
            out += "\\red" + std::to_string(printed & 0xFF) + "\\green" +
                   std::to_string((printed >> 8) & 0xFF) + "\\blue" +
                   std::to_string((printed >> 16) & 0xFF);
        } else {
            out += entry;  // the auto colour, black on paper
        }
        if (end == std::string_view::npos) {
            break;
        }
        out += ';';
        entries.remove_prefix(end + 1);
    }
    out += rtf.substr(tableEnd);
    return out;
}

}  // namespace tarnwick
