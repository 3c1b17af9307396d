/*
 * Converts between bytes and hexadecimal text, for numbers written as "0x..." and for whole flash
 * blocks. Both parsers take each character through one digit lookup, whose -1 marks anything that
 * is not a hex digit.
 */
#include "sim/hex_text.h"

namespace tarnwick::sim {

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

bool ParseHexWord(std::string_view text, std::uint32_t& out) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
        text.size() > 10) {
        return false;
    }
    // Each digit shifts the earlier ones up by four bits: "0x15" gives 1, then 1 * 16 + 5 = 21.
    // Eight digits fill the 32 bits exactly, hence the length limit, and `out` is set only once
    // every digit has passed.
    std::uint32_t value = 0;
    for (char c : text.substr(2)) {
        const int digit = DigitValue(c);
        if (digit < 0) {
            return false;
        }
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    out = value;
    return true;
}

bool ParseHexBytes(std::string_view text, std::span<std::uint8_t> out) {
    if (text.size() != out.size() * 2) {
        return false;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = DigitValue(text[2 * i]);
        const int low = DigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

void AppendHex(std::string& text, std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const std::size_t start = text.size();
    // Resizing may move the buffer, so the write pointer is taken only afterwards.
    text.resize(start + 2 * bytes.size());
    // Plain pointers: the state file calls this for every block after every report, and the
    // sanitizer builds run it without inlining.
    char* out = text.data() + start;
    const std::uint8_t* in = bytes.data();
    for (const std::uint8_t* end = in + bytes.size(); in != end; ++in) {
        *out++ = kDigits[*in >> 4];
        *out++ = kDigits[*in & 0x0F];
    }
}

}  // namespace tarnwick::sim
