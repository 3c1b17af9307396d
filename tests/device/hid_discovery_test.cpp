#include <gtest/gtest.h>

#include "device/hid_discovery.h"
#include "fake_hid.h"

namespace tarnwick {
namespace {

using test::FakeInterface;
using test::FakePlatform;

constexpr char kMaker[] = "www.velmora.com";

FindOutcome FindApplication(FakePlatform& platform) {
    return FindHidDevice(platform, kVelmoraVendorId, kMaker, kVelmoraProductId,
                         kApplicationProduct);
}

FakeInterface Keyboard(const std::string& path) {
    FakeInterface keyboard;
    keyboard.path = path;
    keyboard.attributes = HidAttributes{0x046D, 0xC31C};
    keyboard.manufacturer = u"Generic";
    keyboard.product = u"Keyboard";
    return keyboard;
}

TEST(FindHidDevice, NoInterfaceAtAllIsNotFound) {
    FakePlatform platform;
    const FindOutcome outcome = FindApplication(platform);
    EXPECT_EQ(outcome.result, kNotFound);
    EXPECT_EQ(outcome.device, nullptr);
}

TEST(FindHidDevice, FindsTheDeviceAmongOtherInterfacesWithoutReadingTheirStrings) {
    FakePlatform platform;
    auto keyboard = platform.Add(Keyboard("/dev/hidraw0"));
    auto velmora = platform.AddVelmora("/dev/hidraw1", u"VelmoraV4");
    auto mouse = platform.Add(Keyboard("/dev/hidraw2"));

    const FindOutcome outcome = FindApplication(platform);

    ASSERT_EQ(outcome.result, kFound);
    ASSERT_NE(outcome.device, nullptr);
    EXPECT_EQ(outcome.device->Path(), "/dev/hidraw1");
    EXPECT_EQ(keyboard->stringReads, 0);  // ids are compared before any string is read
    EXPECT_EQ(mouse->opens, 0);           // the search stops at the first match
    EXPECT_EQ(keyboard->openHandles, 0);
    EXPECT_EQ(velmora->openHandles, 1);  // the caller owns the match
}

TEST(FindHidDevice, RejectedInterfacesAreClosedBeforeTheNextOpen) {
    FakePlatform platform;
    platform.Add(Keyboard("/dev/hidraw0"));
    platform.AddVelmora("/dev/hidraw1", u"VelmoraBootloader");
    platform.AddVelmora("/dev/hidraw2", u"VelmoraV4", u"WWW.VELMORA.COM");
    platform.AddVelmora("/dev/hidraw3", u"VelmoraV4");

    const FindOutcome outcome = FindApplication(platform);

    ASSERT_EQ(outcome.result, kFound);
    EXPECT_EQ(outcome.device->Path(), "/dev/hidraw3");
    EXPECT_EQ(platform.handlesOpenAtOpen, (std::vector<int>{0, 0, 0, 0}));
}

TEST(FindHidDevice, TwoDevicesInTheSameModeGiveTheFirstEnumerated) {
    FakePlatform platform;
    platform.AddVelmora("/dev/hidraw4", u"VelmoraV4");
    auto second = platform.AddVelmora("/dev/hidraw5", u"VelmoraV4");

    const FindOutcome outcome = FindApplication(platform);

    ASSERT_EQ(outcome.result, kFound);
    EXPECT_EQ(outcome.device->Path(), "/dev/hidraw4");
    EXPECT_EQ(second->opens, 0);
}

TEST(FindHidDevice, DeviceInTheOtherModeIsNotOpened) {
    FakePlatform platform;
    auto bootloader = platform.AddVelmora("/dev/hidraw0", u"VelmoraBootloader");

    const FindOutcome outcome = FindApplication(platform);

    EXPECT_EQ(outcome.result, kNotFound);
    EXPECT_EQ(outcome.device, nullptr);
    EXPECT_EQ(bootloader->opens, 1);
    EXPECT_EQ(bootloader->openHandles, 0);
}

struct StringCase {
    const char* name;
    std::u16string manufacturer;
    std::u16string product;
    FindResult expected;
};

class FindHidDeviceStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(FindHidDeviceStrings, ComparesByteForByte) {
    FakePlatform platform;
    platform.AddVelmora("/dev/hidraw0", GetParam().product, GetParam().manufacturer);
    EXPECT_EQ(FindApplication(platform).result, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindHidDeviceStrings,
    ::testing::Values(StringCase{"exact", u"www.velmora.com", u"VelmoraV4", kFound},
                      StringCase{"letter_case", u"www.Velmora.com", u"VelmoraV4", kNotFound},
                      StringCase{"product_case", u"www.velmora.com", u"velmorav4", kNotFound},
                      StringCase{"device_text_is_prefix", u"www.velmora", u"VelmoraV4", kNotFound},
                      StringCase{"expected_text_is_prefix", u"www.velmora.com.cn", u"VelmoraV4",
                                 kNotFound},
                      StringCase{"product_prefix", u"www.velmora.com", u"VelmoraV", kNotFound},
                      StringCase{"text_after_terminator_ignored",
                                 std::u16string(u"www.velmora.com\0xx", 18), u"VelmoraV4", kFound},
                      StringCase{"wide_char_is_not_its_low_byte", u"www.velmora.c\u016Fm",
                                 u"VelmoraV4", kNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindHidDevice, UnreadableStringOfTheLastIdMatchGivesTwo) {
    for (const bool manufacturerUnreadable : {true, false}) {
        FakePlatform platform;
        platform.AddVelmora("/dev/hidraw0", u"VelmoraV4", u"www.other.com");
        auto silent = platform.AddVelmora("/dev/hidraw1", u"VelmoraV4");
        if (manufacturerUnreadable) {
            silent->manufacturer.reset();
        } else {
            silent->product.reset();
        }
        platform.Add(Keyboard("/dev/hidraw2"));  // no id match after it: the result stays

        EXPECT_EQ(FindApplication(platform).result, kStringsUnreadable) << manufacturerUnreadable;
        EXPECT_EQ(silent->openHandles, 0);
    }
}

TEST(FindHidDevice, LaterIdMatchWithOtherStringsResetsToNotFound) {
    FakePlatform platform;
    auto silent = platform.AddVelmora("/dev/hidraw0", u"VelmoraV4");
    silent->manufacturer.reset();
    platform.AddVelmora("/dev/hidraw1", u"VelmoraV4", u"www.other.com");

    EXPECT_EQ(FindApplication(platform).result, kNotFound);
}

TEST(FindHidDevice, InterfacesThatCannotBeOpenedOrTellTheirIdsAreSkipped) {
    FakePlatform platform;
    auto locked = platform.AddVelmora("/dev/hidraw0", u"VelmoraV4");
    locked->openable = false;
    auto noIds = platform.AddVelmora("/dev/hidraw1", u"VelmoraV4");
    noIds->attributes.reset();
    platform.AddVelmora("/dev/hidraw2", u"VelmoraV4");

    const FindOutcome outcome = FindApplication(platform);

    ASSERT_EQ(outcome.result, kFound);
    EXPECT_EQ(outcome.device->Path(), "/dev/hidraw2");
    EXPECT_EQ(noIds->stringReads, 0);
}

TEST(NarrowHidString, NarrowsEachUnitAndStopsAtZero) {
    struct Case {
        std::u16string wide;
        std::string narrow;
    };
    const Case cases[] = {
        {u"VelmoraV4", "VelmoraV4"},
        {u"caf\u00E9", "caf\xE9"},             // below 256: its own value
        {u"\u0100x\u4E2D", "?x?"},             // 256 and above: '?'
        {u"a\U0001F600b", "a??b"},             // a surrogate pair gives two
        {std::u16string(u"ab\0cd", 5), "ab"},  // stops at the first zero unit
        {u"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NarrowHidString(c.wide), c.narrow);
    }
}

}  // namespace
}  // namespace tarnwick
