#include <gtest/gtest.h>

#include "sim/utf16_text.h"

namespace tarnwick::sim {
namespace {

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string expected;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf16FromUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf16FromUtf8Test, Converts) {
    EXPECT_EQ(Utf16FromUtf8(GetParam().utf8), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16FromUtf8Test,
    ::testing::Values(Utf8Case{"Empty", "", u""},
                      Utf8Case{"Ascii", "velmora.example", u"velmora.example"},
                      Utf8Case{"TwoAndThreeBytes", "\xC3\xA4\xE2\x82\xAC", u"\u00E4\u20AC"},
                      Utf8Case{"FourBytesBecomeASurrogatePair", "a\xF0\x9F\x98\x80z",
                               u"a\U0001F600z"},
                      // A broken sequence costs one U+FFFD per byte that cannot start a character,
                      // and the text goes on at the next byte.
                      Utf8Case{"StrayContinuationByte", "a\x80z", u"a\uFFFDz"},
                      Utf8Case{"LeadWithoutContinuation", "a\xC3z", u"a\uFFFDz"},
                      Utf8Case{"CutOffAtTheEnd", "a\xE2\x82", u"a\uFFFD\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::sim
