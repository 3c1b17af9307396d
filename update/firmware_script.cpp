#include "update/firmware_script.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>

#include "device/page_frames.h"

namespace tarnwick {
namespace {

// A line this short ends the script; what follows it is never used.
constexpr std::size_t kShortLineDigits = 8;
// Digits of the bytes that reach the device: a page line's bytes 0-75, a command's bytes 0-9.
constexpr std::size_t kPageDigitsSent = 152;
constexpr std::size_t kCommandDigitsSent = 20;
// A page line's bytes 10-11, the page number, high byte first.
constexpr std::size_t kPageNumberDigit = 20;

// The pages the device's image occupies, as the built-in image has them: 84 to 243, then 255.
// Page 84 carries the firmware version. Any other page number would be written where no
// firmware belongs (the boot-loader's own pages), or refused by the device half-way.
constexpr int kFirstImagePage = 84;
constexpr int kLastImagePage = 243;
constexpr int kTypePage = 255;

bool IsImagePage(int page) {
    return (page >= kFirstImagePage && page <= kLastImagePage) || page == kTypePage;
}

std::string PageText(int page) {
    char text[32];
    std::snprintf(text, sizeof text, "page %d (0x%04X)", page, static_cast<unsigned>(page));
    return text;
}

// Why a page line's page cannot follow `previous` (0: none yet); empty when it can.
std::string PageOrderError(int page, int previous) {
    if (!IsImagePage(page)) {
        return PageText(page) + " is not one of the image's pages (84 to 243, and 255)";
    }
    if (previous == 0 && page != kFirstImagePage) {
        return PageText(page) +
               " is the first page: page 84, which carries the firmware version, must come first";
    }
    if (previous != 0 && page <= previous) {
        return PageText(page) + " after " + PageText(previous) +
               ": pages must ascend, each one once";
    }
    return {};
}

bool IsDelimiter(char c) {
    return c == '\r' || c == '\n';
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

ScriptLineKind KindOf(std::uint8_t first, std::uint8_t second) {
    if (first != 0xFF) {
        return ScriptLineKind::Other;
    }
    switch (second) {
    case 0x38:
        return ScriptLineKind::Begin;
    case 0x39:
        return ScriptLineKind::Page;
    case 0x3B:
        return ScriptLineKind::End;
    default:
        return ScriptLineKind::Other;
    }
}

// The script ends at a NUL as it would in a zero-terminated copy of the image.
std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

std::string LineError(std::size_t lineNumber, const std::string& what) {
    return "line " + std::to_string(lineNumber) + ": " + what;
}

std::string DescribeBadCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
        return std::string("character '") + c + "' is not a hex digit";
    }
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
    return std::string("byte ") + buffer + " is not a hex digit";
}

}  // namespace

std::optional<FirmwareScript> LoadFirmwareScript(std::optional<std::string_view> image) {
    if (!image || image->empty()) {
        return std::nullopt;
    }
    return FirmwareScript(std::string(*image));
}

bool NextScriptLine(FirmwareScript& script, ScriptLine& line) {
    const std::string_view text = UpToNul(script.Text());
    std::size_t start = std::min(script.position, text.size());
    while (start < text.size() && IsDelimiter(text[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < text.size() && !IsDelimiter(text[end])) {
        ++end;
    }
    const std::size_t length = end - start;
    if (length <= kShortLineDigits) {
        // No line left, or a short one: either way the script is over, now and on every later
        // call.
        script.position = text.size();
        return false;
    }
    script.position = end;

    line.bytes.fill(0);
    // The buffer bounds the conversion: digits past the 510th are never converted.
    HexToBytes(text.substr(start, std::min(length, kMaxLineDigits)), std::span(line.bytes));
    line.kind = KindOf(line.bytes[0], line.bytes[1]);
    line.digits = length;
    return true;
}

int CountPageLines(std::string_view text) {
    FirmwareScript script{std::string(text)};
    ScriptLine line;
    int pages = 0;
    while (NextScriptLine(script, line)) {
        if (line.kind == ScriptLineKind::Page) {
            ++pages;
        }
    }
    return pages;
}

ScriptCheck ValidateFirmwareText(std::string_view text) {
    if (text.empty()) {
        return {false, "the file is empty"};
    }

    // Lines are numbered as an editor shows them: CR LF, a lone CR and a lone LF each end one.
    std::size_t lineNumber = 1;
    std::size_t pos = 0;
    std::size_t shortLine = 0;  // number of a short line that would end the script early
    std::size_t shortDigits = 0;
    std::size_t lastLine = 0;  // the last line with digits so far
    std::size_t beginLine = 0;
    std::size_t endLine = 0;
    int pages = 0;
    int lastPage = 0;  // page number of the last page line
    while (pos < text.size()) {
        const std::size_t start = pos;
        while (pos < text.size() && !IsDelimiter(text[pos])) {
            if (!IsHexDigit(text[pos])) {
                return {false, LineError(lineNumber, DescribeBadCharacter(text[pos]))};
            }
            ++pos;
        }
        const std::size_t digits = pos - start;

        if (digits > 0) {
            const bool firstLine = lastLine == 0;
            lastLine = lineNumber;
            if (shortLine != 0) {
                return {false, LineError(shortLine, std::to_string(shortDigits) +
                                                        " hex digits: the script would end here "
                                                        "and the lines after it would never be "
                                                        "sent")};
            }
            // The end line restarts the device: a page after it is never written, and the
            // image stays incomplete.
            if (endLine != 0) {
                return {false, LineError(lineNumber, "after the end line (line " +
                                                         std::to_string(endLine) +
                                                         "): nothing may follow it")};
            }
            if (digits > kMaxLineDigits) {
                return {false,
                        LineError(lineNumber, std::to_string(digits) + " hex digits, more than " +
                                                  std::to_string(kMaxLineDigits))};
            }
            ScriptLineKind kind = ScriptLineKind::Other;
            if (digits > kShortLineDigits) {
                // A lost or extra digit shifts every byte after it.
                if (digits % 2 != 0) {
                    return {false, LineError(lineNumber, "odd number of hex digits (" +
                                                             std::to_string(digits) + ")")};
                }
                std::array<std::uint8_t, 2> head{};
                HexToBytes(text.substr(start, 4), std::span(head));
                kind = KindOf(head[0], head[1]);
            }
            // Without the begin line the boot-loader never enters its programming mode.
            if (firstLine && kind != ScriptLineKind::Begin) {
                return {false, LineError(lineNumber,
                                         "the script must start with a begin line "
                                         "(FF38)")};
            }
            if (digits <= kShortLineDigits) {
                shortLine = lineNumber;
                shortDigits = digits;
            } else {
                const std::size_t needed = kind == ScriptLineKind::Page    ? kPageDigitsSent
                                           : kind == ScriptLineKind::Other ? 0
                                                                           : kCommandDigitsSent;
                if (digits < needed) {
                    return {false, LineError(lineNumber, std::to_string(digits) +
                                                             " hex digits, too short for its "
                                                             "kind (at least " +
                                                             std::to_string(needed) + ")")};
                }
                switch (kind) {
                case ScriptLineKind::Begin:
                    // A second begin line erases what the pages before it wrote.
                    if (beginLine != 0) {
                        return {false,
                                LineError(lineNumber, "a second begin line (the first is line " +
                                                          std::to_string(beginLine) + ")")};
                    }
                    beginLine = lineNumber;
                    break;
                case ScriptLineKind::Page: {
                    std::array<std::uint8_t, 2> number{};
                    HexToBytes(text.substr(start + kPageNumberDigit, 4), std::span(number));
                    const int page = (number[0] << 8) | number[1];
                    if (const std::string error = PageOrderError(page, lastPage); !error.empty()) {
                        return {false, LineError(lineNumber, error)};
                    }
                    lastPage = page;
                    ++pages;
                    break;
                }
                case ScriptLineKind::End:
                    if (pages == 0) {
                        return {false, LineError(lineNumber, "end line before any page line")};
                    }
                    endLine = lineNumber;
                    break;
                case ScriptLineKind::Other:
                    break;
                }
            }
        }

        if (pos < text.size()) {
            pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
            ++lineNumber;
        }
    }
    if (pages == 0) {
        return {false, "no page line"};
    }
    // Without the end line the device is never told that the image is complete: it stays in
    // its boot-loader.
    if (endLine == 0) {
        if (shortLine != 0) {
            return {false, LineError(shortLine, std::to_string(shortDigits) +
                                                    " hex digits: the script would end here, "
                                                    "without an end line (FF3B)")};
        }
        return {false, LineError(lastLine, "the script ends here without an end line (FF3B)")};
    }
    return {true, {}};
}

}  // namespace tarnwick
