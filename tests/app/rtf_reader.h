#pragma once

#include <string>
#include <vector>

namespace tarnwick::test {

// One character of a rich-text document with the style it is shown in.
struct RtfChar {
    char16_t ch = 0;
    int red = 0;
    int green = 0;
    int blue = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 24;  // \fs
    bool operator==(const RtfChar&) const = default;
};

struct RtfDocument {
    bool ok = false;
    std::string error;
    std::vector<RtfChar> chars;  // paragraph and line breaks read as '\n'
};

// A small reader for the rich text the log is saved as: groups, the colour table, \cf, \b, \i,
// \ul, \ulnone, \fs, \plain, \par, \line, \'hh, \uN with its substitute, and escaped symbols.
// Destinations it does not show (font table, \*) are skipped.
RtfDocument ReadRtf(const std::string& rtf);

}  // namespace tarnwick::test
