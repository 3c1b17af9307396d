/*
 * Checks the conversions between the program's 65-byte reports and what the system's HID calls
 * take and deliver: bytes, read counts, wait times and wide strings. Byte 0 of a report is the id
 * place and the payload begins at byte 1, which is why the two input conversions put the same
 * delivered bytes at different places. The functions are called directly, with no device and no
 * state shared between tests. Tables of cases feed the length and text checks, and the names in
 * them become the test names.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "device/hid_wire_format.h"

namespace tarnwick {
namespace {

using std::chrono::milliseconds;

TEST(OutputReportBytes, PutsTheReportIdInFrontOfTheCallersPayload) {
    Report report{};
    report[0] = 0x7E;  // left over by the caller: never a report id of ours
    report[1] = 0xAA;
    report[64] = 0x55;
    const Report out = OutputReportBytes(report);
    EXPECT_EQ(out.size(), 65u);
    EXPECT_EQ(out[0], kReportId);
    EXPECT_TRUE(std::equal(out.begin() + 1, out.end(), report.begin() + 1));
}

struct InputCase {
    const char* name;
    std::size_t delivered;  // bytes the system delivered
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class InputReportTest : public ::testing::TestWithParam<InputCase> {};

// Delivered bytes numbered 1, 2, 3...; a report holds what came, zeros after it, 64 bytes at most.
TEST_P(InputReportTest, PayloadWithoutIdBecomesBytesOneOnwards) {
    std::vector<std::uint8_t> payload(GetParam().delivered);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // The longest case gives 80, so nothing wraps and no delivered byte is 0; a zero in the
        // report can only be padding.
        payload[i] = static_cast<std::uint8_t>(i + 1);
    }
    const Report report = InputReportFromPayload(payload);
    EXPECT_EQ(report[0], 0);
    for (std::size_t i = 1; i < kReportSize; ++i) {
        // With 3 bytes delivered, places 1 to 3 hold 1, 2, 3 and the rest 0; with 80, place 64
        // holds 64 and the last 16 are dropped.
        EXPECT_EQ(report[i], i <= payload.size() ? i : 0) << "byte " << i;
    }
}

TEST_P(InputReportTest, FramedBytesKeepTheirPlacesAndLoseTheId) {
    std::vector<std::uint8_t> framed(GetParam().delivered);
    for (std::size_t i = 0; i < framed.size(); ++i) {
        framed[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    const Report report = InputReportFromFramed(framed);
    EXPECT_EQ(report[0], kReportId);
    for (std::size_t i = 1; i < kReportSize; ++i) {
        // Framed bytes already count from the id: of 3 delivered, 0x81 and 0x82 stay at places 1
        // and 2, while 0x80 gives way to kReportId.
        EXPECT_EQ(report[i], i < framed.size() ? 0x80 + i : 0) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, InputReportTest,
                         ::testing::Values(InputCase{"Nothing", 0}, InputCase{"Short", 3},
                                           InputCase{"OneShortOfFull", 63},
                                           InputCase{"Payload", 64}, InputCase{"Report", 65},
                                           InputCase{"Longer", 80}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadStatusFromCount, TellsAReportFromATimeOutFromAFailure) {
    EXPECT_EQ(ReadStatusFromCount(64), ReadStatus::Ok);
    EXPECT_EQ(ReadStatusFromCount(1), ReadStatus::Ok);
    EXPECT_EQ(ReadStatusFromCount(0), ReadStatus::TimedOut);
    EXPECT_EQ(ReadStatusFromCount(-1), ReadStatus::Failed);
}

TEST(WaitMilliseconds, KeepsTheBoundWithinWhatAnIntHolds) {
    EXPECT_EQ(WaitMilliseconds(milliseconds(1500)), 1500);
    EXPECT_EQ(WaitMilliseconds(milliseconds(0)), 0);
    EXPECT_EQ(WaitMilliseconds(milliseconds(-5)), 0);
    // The sum is made in long long because INT_MAX + 1 overflows an int.
    EXPECT_EQ(WaitMilliseconds(milliseconds(static_cast<long long>(INT_MAX) + 1)), INT_MAX);
}

struct WideCase {
    const char* name;
    std::vector<std::uint32_t> input;  // code units as the system hands them, without terminator
    std::size_t maxUnits;
    std::u16string expected;
    bool utf32Only = false;  // units a UTF-16 wchar_t cannot carry
};

void PrintTo(const WideCase& c, std::ostream* os) {
    *os << c.name;
}

class Utf16FromWideTest : public ::testing::TestWithParam<WideCase> {};

TEST_P(Utf16FromWideTest, Converts) {
    const WideCase& c = GetParam();
    // A two-byte wchar_t would cut 0x1F600 down to 0xF600 before the conversion saw it.
    if (c.utf32Only && sizeof(wchar_t) != sizeof(char32_t)) {
        GTEST_SKIP() << "wchar_t is UTF-16 here";
    }
    std::vector<wchar_t> buffer;
    for (std::uint32_t unit : c.input) {
        buffer.push_back(static_cast<wchar_t>(unit));
    }
    buffer.push_back(0);
    buffer.push_back(L'X');  // past the terminator: never read
    EXPECT_EQ(Utf16FromWide(buffer.data(), c.maxUnits), c.expected);
}

// A UTF-32 wchar_t is converted; a UTF-16 one is copied as it is, so both give the same text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16FromWideTest,
    ::testing::Values(
        WideCase{"Empty", {}, 256, u""}, WideCase{"Ascii", {'V', 'e', 'l'}, 256, u"Vel"},
        WideCase{"BasicPlane", {0x00E9, 0x20AC, 0xFFFD}, 256, u"\u00E9\u20AC\uFFFD"},
        WideCase{"SurrogatePairKept", {'a', 0xD83D, 0xDE00, 'b'}, 256, u"a\U0001F600b"},
        WideCase{"AstralBecomesSurrogatePair", {'a', 0x1F600, 'b'}, 256, u"a\U0001F600b", true},
        WideCase{"LastCodePoint", {0x10FFFF}, 256, u"\U0010FFFF", true},
        WideCase{"BeyondUnicodeIsReplaced", {'a', 0x110000, 'b'}, 256, u"a\uFFFDb", true},
        WideCase{"StopsAtTheLimit", {'a', 'b', 'c', 'd'}, 2, u"ab"},
        WideCase{"NothingReadWithoutRoom", {'a'}, 0, u""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick
