/*
 * Runs the steps that bring a simulated device into application or boot-loader mode, and checks
 * the texts shown for its firmware version and type. An entry passes stages A, B and C; each
 * attempt pauses, appends the stage's line and then tries to open the device, until it opens or
 * the attempts run out. The table cases control when the device can be seen and compare the counts
 * of stage lines, pauses and enumerations. The type cases need the device opened first, since its
 * type is read from the device.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/update/update_rig.h"
#include "update/phases.h"

namespace tarnwick {
namespace {

using test::Rig;
using test::RigOptions;

enum class Entry { First, Re, Bootloader };

struct CountingCase {
    const char* name;
    Entry entry;
    // The value 99 lies beyond the 20 attempts allowed, so in such a case the device stays hidden
    // throughout.
    int stageAAttempts;   // the device shows up at this stage-A attempt
    bool vanishInStageB;  // and is gone again once stage B begins
    bool expected;
    // How often each stage's line is expected. The try that passes the limit still appends its
    // line before giving up, hence 21 for a fresh counter of 20.
    int linesA, linesB, linesC;
};

const char16_t kFirstA[] =
    u">Try Detecting application mode device.Please re-plug USB cable.[A]\r\n";
// Differs from the first entry's line by a second dot before "Please"; stages B and C use the same
// texts in both variants.
const char16_t kReA[] = u">Try Detecting application mode device..Please re-plug USB cable.[A]\r\n";
const char16_t kAppB[] = u">Try Detecting application mode device.[B]\r\n";
const char16_t kAppC[] = u">Try Detecting application mode device.[C]\r\n";
const char16_t kBootA[] = u">Try Detecting boot loader mode device.[A]\r\n";
const char16_t kBootB[] = u">Try Detecting boot loader mode device.[B]\r\n";
const char16_t kBootC[] = u">Try Detecting boot loader mode device.[C]\r\n";
const char16_t kFailure[] = u"Error,Can not enter application mode.\r\n";

class AttemptCountingTest : public testing::TestWithParam<CountingCase> {};

// The first entry shares one counter of 20 over its three stages; the re-entry and the
// boot-loader entry start each stage with a fresh one.
TEST_P(AttemptCountingTest, CountsOpenAttemptsAsItsVariantDoes) {
    const CountingCase& c = GetParam();
    RigOptions options;
    if (c.entry == Entry::Bootloader) {
        options.scenario.mode = sim::DeviceMode::Bootloader;
    }
    Rig rig(options);
    const std::u16string lineA = c.entry == Entry::First ? kFirstA
                                 : c.entry == Entry::Re  ? kReA
                                                         : kBootA;
    const std::u16string lineB = c.entry == Entry::Bootloader ? kBootB : kAppB;
    const std::u16string lineC = c.entry == Entry::Bootloader ? kBootC : kAppC;
    // Decides from the lines appended so far whether the device can be seen. A stage line comes
    // before its open attempt, so with 12 the device appears on the very attempt that the twelfth
    // A line announces, and with vanishInStageB it is gone from the first B attempt on.
    rig.platform.gate = [&] {
        const bool stageBBegun = rig.Appended(lineB) > 0;
        return rig.Appended(lineA) >= c.stageAAttempts && !(c.vanishInStageB && stageBBegun);
    };

    const bool entered =
        c.entry == Entry::First ? EnterApplicationMode(rig.context, EntryVariant::FirstEntry)
        : c.entry == Entry::Re  ? EnterApplicationMode(rig.context, EntryVariant::ReEntry)
                                : EnterBootloaderMode(rig.context);

    EXPECT_EQ(entered, c.expected);
    EXPECT_EQ(rig.Appended(lineA), c.linesA);
    EXPECT_EQ(rig.Appended(lineB), c.linesB);
    EXPECT_EQ(rig.Appended(lineC), c.linesC);
    EXPECT_EQ(rig.Appended(kFailure), c.expected ? 0 : 1);
    if (c.expected) {
        EXPECT_TRUE(rig.usb.IsConnected());
    }
    // One pause of 1000 ms before every stage line, nothing else.
    EXPECT_EQ(rig.workerClock.pauses.size(), std::size_t(c.linesA + c.linesB + c.linesC));
    // Every line but the one past the limit tried one open.
    EXPECT_EQ(rig.platform.enumerations, c.linesA + c.linesB + c.linesC - (c.expected ? 0 : 1));
}

// With the shared counter, twelve A attempts leave eight for B, whose ninth line is the one past
// the limit: 12 + 9 = 21 lines, 20 enumerations. Nineteen leave just one for B, so the first C
// line already fails, while 18 + 1 + 1 uses up exactly 20. With a fresh counter the same twelve
// are followed by 21 B lines, 33 lines and 32 enumerations in all, and 20 attempts in A still let
// B and C succeed.
INSTANTIATE_TEST_SUITE_P(
    Table, AttemptCountingTest,
    testing::Values(
        CountingCase{"FirstPresent", Entry::First, 1, false, true, 1, 1, 1},
        CountingCase{"FirstTwelveThenPresent", Entry::First, 12, false, true, 12, 1, 1},
        CountingCase{"FirstTwelveThenVanish", Entry::First, 12, true, false, 12, 9, 0},
        CountingCase{"FirstNineteenLeavesOneForB", Entry::First, 19, false, false, 19, 1, 1},
        CountingCase{"FirstEighteenJustFits", Entry::First, 18, false, true, 18, 1, 1},
        CountingCase{"FirstNever", Entry::First, 99, false, false, 21, 0, 0},
        CountingCase{"ReTwelveThenVanish", Entry::Re, 12, true, false, 12, 21, 0},
        CountingCase{"ReTwentyThenPresent", Entry::Re, 20, false, true, 20, 1, 1},
        CountingCase{"BootTwelveThenVanish", Entry::Bootloader, 12, true, false, 12, 21, 0},
        CountingCase{"BootTwentyThenPresent", Entry::Bootloader, 20, false, true, 20, 1, 1},
        CountingCase{"BootNever", Entry::Bootloader, 99, false, false, 21, 0, 0}),
    [](const testing::TestParamInfo<CountingCase>& info) { return std::string(info.param.name); });

// ScrollLogToEnd would add a ReleaseFocusOp after the scroll; here the scroll must be the last
// operation, directly after the failure line.
TEST(ModeEntryTest, BootloaderFailureOnlyScrollsWithoutTakingTheFocus) {
    RigOptions options;
    options.scenario.present = false;
    Rig rig(options);
    ASSERT_FALSE(EnterBootloaderMode(rig.context));
    // Held in a named object so that the reference taken from it below stays valid.
    const LogDocument document = rig.host.Document();
    const auto& ops = document.Operations();
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(std::get<AppendOp>(ops[ops.size() - 2]).entry, BoldRedLarge(kFailure));
    EXPECT_TRUE(std::holds_alternative<ScrollOp>(ops.back()));
}

struct VersionCase {
    std::uint16_t word;
    const char16_t* text;
};

// The highest nibble comes first, so 0x1A2B gives 1.a.2.b, and zero nibbles keep their place.
TEST(ModeEntryTest, VersionTextHasOneLowerCaseDigitPerNibble) {
    for (const VersionCase& c :
         {VersionCase{0x0021, u"0.0.2.1"}, VersionCase{0x1A2B, u"1.a.2.b"},
          VersionCase{0x0000, u"0.0.0.0"}, VersionCase{0xFFFF, u"f.f.f.f"}}) {
        EXPECT_EQ(FirmwareVersionText(c.word), c.text);
    }
}

TEST(ModeEntryTest, EmptyTypeTextShowsNull) {
    RigOptions options;
    options.scenario.typeText = "";
    Rig rig(options);
    ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
    ShowDeviceType(rig.context);
    EXPECT_EQ(rig.AppendedTexts(),
              (std::vector<std::u16string>{u"Your device type is ", u"[NULL]\r\n"}));
}

// Erased flash reads as 0xFF: a type field never written, or erased by programming, shows as
// erased, and erased bytes after a shorter text are not part of it.
TEST(ModeEntryTest, ErasedTypeBytesShowAsErased) {
    struct Case {
        const char* name;
        std::string field;  // bytes 48-63 of block 254
        const char16_t* shown;
    };
    const std::string erased(16, '\xFF');
    // Each field is exactly 16 bytes. Trailing 0xFF bytes are cut, and a zero byte ends the text,
    // so the 13 erased bytes behind "V4" do not show. A 0xFF followed by more text is kept as
    // U+00FF. That literal is split before the B because \xFFB would be read as a single hex
    // escape.
    for (const Case& c : {
             Case{"all erased", erased, u"[ERASED]\r\n"},
             Case{"text then erased", "VelmoraV4" + std::string(7, '\xFF'), u"VelmoraV4\r\n"},
             Case{"text, zero, erased", "V4" + std::string(1, '\0') + std::string(13, '\xFF'),
                  u"V4\r\n"},
             Case{"a 0xFF inside the text stays",
                  "A\xFF"
                  "B" +
                      std::string(13, '\0'),
                  u"A\u00FFB\r\n"},
         }) {
        SCOPED_TRACE(c.name);
        RigOptions options;
        FlashBlock block{};
        // The rest of the block holds 0x5A, the letter Z, so a read that starts before byte 48 or
        // runs past byte 63 can show up in the text.
        block.fill(0x5A);
        std::copy(c.field.begin(), c.field.end(), block.begin() + 48);
        options.scenario.blocks[254] = block;
        Rig rig(options);
        ASSERT_EQ(rig.usb.OpenApplicationDevice(), 0);
        ShowDeviceType(rig.context);
        EXPECT_EQ(rig.AppendedTexts(),
                  (std::vector<std::u16string>{u"Your device type is ", c.shown}));
    }
}

}  // namespace
}  // namespace tarnwick
