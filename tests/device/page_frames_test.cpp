#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "device/page_frames.h"

namespace tarnwick {
namespace {

TEST(HexToBytes, ConvertsPairsAsTheTableSays) {
    struct Case {
        std::string text;
        std::vector<std::uint8_t> bytes;  // the first bytes of the area afterwards
    };
    const Case cases[] = {
        {"FF38", {0xFF, 0x38, 0xEE}},
        {"abc", {0xAB, 0x0C, 0xEE}},  // a single last digit gives its own value
        {"1G", {0x10, 0xEE}},         // a bad second digit: first digit times 16
        {"G1", {0x00, 0xEE}},         // a bad first digit: 0
        {"", {0xEE}},                 // nothing written
        {"7fFf", {0x7F, 0xFF, 0xEE}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> area(8, 0xEE);
        HexToBytes(c.text, area);
        EXPECT_EQ(std::vector<std::uint8_t>(area.begin(), area.begin() + c.bytes.size()), c.bytes)
            << c.text;
    }
}

TEST(HexToBytes, NeverWritesPastTheArea) {
    std::vector<std::uint8_t> storage(6, 0xEE);
    HexToBytes("0102030405060708", std::span(storage).first(3));
    EXPECT_EQ(storage, (std::vector<std::uint8_t>{1, 2, 3, 0xEE, 0xEE, 0xEE}));
}

TEST(ParseHexNumber, ParsesAtMostEightDigits) {
    struct Case {
        std::u16string text;
        bool ok;
        std::uint32_t value;
    };
    const Case cases[] = {
        {u"7fFf", true, 0x7FFF},
        {u"FF38", true, 0xFF38},
        {u"", true, 0},
        {u"12x4", false, 0x1200},  // keeps the digits already or-ed in
        {u"G1", false, 0},
        {u"FFFFFFFF", true, 0xFFFFFFFF},
        {u"123456789", false, 0xDEADBEEF},  // nine characters: output untouched
        {u"\u0661", false, 0},              // a digit of another script is not a hex digit
    };
    for (const Case& c : cases) {
        std::uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(ParseHexNumber(c.text, value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

TEST(BuildPageFrames, SplitsTheLineIntoTwoChecksummedHalves) {
    std::vector<std::uint8_t> line(80);
    std::iota(line.begin(), line.end(), std::uint8_t{1});
    Frame first{};
    Frame second{};
    BuildPageFrames(line, first, second);

    for (const Frame* frame : {&first, &second}) {
        EXPECT_TRUE(std::equal(line.begin(), line.begin() + 12, frame->begin()));
        EXPECT_EQ(std::accumulate(frame->begin() + 46, frame->end(), 0), 0);
    }
    EXPECT_EQ(first[12], 0);
    EXPECT_EQ(second[12], 1);
    EXPECT_TRUE(std::equal(line.begin() + 12, line.begin() + 44, first.begin() + 13));
    EXPECT_TRUE(std::equal(line.begin() + 44, line.begin() + 76, second.begin() + 13));
    // Line bytes 1 to 44 and the half index 0: 990 = 0x3DE.
    EXPECT_EQ(first[45], 0xDE);
}

TEST(BuildPageFrames, ChecksumIsTheLowByteOfTheSumOfBytes0To44) {
    // Line bytes chosen so that the first frame's bytes 0-44 add up to 0x1234.
    std::vector<std::uint8_t> line(76, 0);
    std::uint32_t remaining = 0x1234;
    for (std::size_t i = 0; i < 44 && remaining > 0; ++i) {
        line[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(remaining, 0xFF));
        remaining -= line[i];
    }
    ASSERT_EQ(remaining, 0u);
    Frame first{};
    Frame second{};
    first.fill(0x55);  // the frames are cleared; byte 45 is not part of its own sum
    BuildPageFrames(line, first, second);
    EXPECT_EQ(first[45], 0x34);
}

TEST(BootStatusText, TextsOfTheStatusCodes) {
    const std::pair<std::uint8_t, std::u16string> table[] = {
        {0x01, u"BTLD OK"},
        {0x02, u"Image Verify Error"},
        {0x04, u"Flash Verify Error"},
        {0x08, u"Flash Protect Error"},
        {0x10, u"USB Protect Error"},
        {0x20, u"OK"},
        {0x40, u"Key Error"},
        {0x80, u"Unknown cmd Error"},
        {0x00, u""},
        {0x03, u""},
        {0x21, u""},
        {0xFF, u""},
    };
    for (const auto& [code, text] : table) {
        EXPECT_EQ(BootStatusText(code), text) << int(code);
    }
}

TEST(IsBootErrorCode, OnlyTheErrorCodesOfTheTable) {
    for (int code = 0; code < 256; ++code) {
        const bool error = code == 0x02 || code == 0x04 || code == 0x08 || code == 0x10 ||
                           code == 0x40 || code == 0x80;
        EXPECT_EQ(IsBootErrorCode(static_cast<std::uint8_t>(code)), error) << code;
    }
}

}  // namespace
}  // namespace tarnwick
