/*
 * Cuts one line of bytes into two checksummed frames, and decodes hex text and boot status codes.
 * Each frame repeats the line's header and carries one half of its data, told apart by an index
 * byte. The hex and status helpers share no state with the framing.
 */
#include "device/page_frames.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Returns -1 for a non-digit, which callers must test before shifting the value.
int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kHalfBytes = 32;
constexpr std::size_t kHalfIndexByte = 12;
constexpr std::size_t kDataByte = 13;
// The checksum follows the last data byte: 13 + 32 = 45.
constexpr std::size_t kChecksumByte = 45;

void FillFrame(std::span<const std::uint8_t> line, std::size_t dataStart, std::uint8_t halfIndex,
               Frame& frame) {
    frame.fill(0);
    // A line shorter than a page leaves the missing bytes at zero rather than reading past it.
    auto lineByte = [&line](std::size_t i) -> std::uint8_t {
        return i < line.size() ? line[i] : 0;
    };
    for (std::size_t i = 0; i < kHeaderBytes; ++i) {
        frame[i] = lineByte(i);
    }
    frame[kHalfIndexByte] = halfIndex;
    for (std::size_t i = 0; i < kHalfBytes; ++i) {
        frame[kDataByte + i] = lineByte(dataStart + i);
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < kChecksumByte; ++i) {
        sum += frame[i];
    }
    // Only the low byte of the sum over bytes 0 to 44 is kept: 45 bytes of 0xFF add up to 0x2CD3,
    // stored as 0xD3.
    frame[kChecksumByte] = static_cast<std::uint8_t>(sum & 0xFF);
}

}  // namespace

// More than 8 digits would overflow 32 bits and is refused with out untouched. Empty text succeeds
// with 0.
bool ParseHexNumber(std::u16string_view text, std::uint32_t& out) {
    if (text.size() > 8) {
        return false;
    }
    out = 0;
    // The first digit gets the highest place: "1A3" starts at shift 8 and builds 0x100, 0x1A0,
    // 0x1A3.
    int shift = 4 * (static_cast<int>(text.size()) - 1);
    for (const char16_t c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            // Digits already placed stay in out: "1G" fails but leaves 0x10, and HexToBytes uses
            // that partial value.
            return false;
        }
        out |= static_cast<std::uint32_t>(digit) << shift;
        shift -= 4;
    }
    return true;
}

// An odd last digit becomes a byte of its own, so "ABC" gives 0xAB, 0x0C. Bytes of out beyond the
// text keep their old values.
void HexToBytes(std::string_view text, std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::size_t index = i / 2;
        if (index >= out.size()) {
            break;  // never past the caller's area, however long the text
        }
        std::u16string pair;
        pair.push_back(static_cast<unsigned char>(text[i]));
        if (i + 1 < text.size()) {
            pair.push_back(static_cast<unsigned char>(text[i + 1]));
        }
        // A bad digit leaves the value of the digits before it, which is the byte we want.
        std::uint32_t value = 0;
        (void)ParseHexNumber(pair, value);
        out[index] = static_cast<std::uint8_t>(value & 0xFF);
    }
}

void BuildPageFrames(std::span<const std::uint8_t> line, Frame& first, Frame& second) {
    FillFrame(line, kHeaderBytes, 0, first);
    // The second half starts at 12 + 32 = 44, so a full line is 76 bytes.
    FillFrame(line, kHeaderBytes + kHalfBytes, 1, second);
}

// Codes match as whole values, not as bit masks: 0x06 gives empty text, although 0x02 and 0x04 are
// both known.
std::u16string BootStatusText(std::uint8_t code) {
    switch (code) {
    case 0x01:
        return u"BTLD OK";
    case 0x02:
        return u"Image Verify Error";
    case 0x04:
        return u"Flash Verify Error";
    case 0x08:
        return u"Flash Protect Error";
    case 0x10:
        return u"USB Protect Error";
    case 0x20:
        return u"OK";
    case 0x40:
        return u"Key Error";
    case 0x80:
        return u"Unknown cmd Error";
    default:
        return u"";
    }
}

bool IsBootErrorCode(std::uint8_t code) {
    // Leaves out 0x01 and 0x20, the two OK codes; an unknown code is not an error here either.
    constexpr std::uint8_t kErrors[] = {0x02, 0x04, 0x08, 0x10, 0x40, 0x80};
    return std::find(std::begin(kErrors), std::end(kErrors), code) != std::end(kErrors);
}

}  // namespace tarnwick
