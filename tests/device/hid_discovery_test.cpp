/*
 * Tests the search for a HID device by ids, manufacturer and product strings and optional
 * location, the listing of Velmora devices, and the narrowing of wide HID strings. The tests
 * mostly fill a fake platform in a chosen order, run a search, then check both the outcome and the
 * traces left in the fake: opens, live handles and string reads. The order of the Add calls
 * matters, since it is the enumeration order, and the expected results depend on which interface
 * comes first or last. Records returned by the fake stay valid after the search, which is how
 * closed handles can be checked.
 */
#include <gtest/gtest.h>

#include "device/hid_discovery.h"
#include "fake_hid.h"

namespace tarnwick {
namespace {

using test::FakeInterface;
using test::FakePlatform;

constexpr char kMaker[] = "www.velmora.com";

// Passes no location, so interfaces anywhere are candidates. Tests that need a location call
// FindHidDevice themselves.
FindOutcome FindApplication(FakePlatform& platform) {
    return FindHidDevice(platform, kVelmoraVendorId, kMaker, kVelmoraProductId,
                         kApplicationProduct);
}

// An interface whose ids differ from the Velmora ones, used as a bystander. Its location is empty
// unless a test sets it.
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
    // Placed after the match on purpose: its open count can stay 0 only if the search ends early.
    auto mouse = platform.Add(Keyboard("/dev/hidraw2"));

    const FindOutcome outcome = FindApplication(platform);

    // An assertion that ends the test, since the lines below use the device pointer.
    ASSERT_EQ(outcome.result, kFound);
    ASSERT_NE(outcome.device, nullptr);
    EXPECT_EQ(outcome.device->Path(), "/dev/hidraw1");
    EXPECT_EQ(keyboard->stringReads, 0);  // ids are compared before any string is read
    EXPECT_EQ(mouse->opens, 0);           // the search stops at the first match
    EXPECT_EQ(keyboard->openHandles, 0);
    // The outcome is still in scope here and holds the handle; once it is destroyed the count
    // would drop to 0.
    EXPECT_EQ(velmora->openHandles, 1);  // the caller owns the match
}

// The first three interfaces each fail for a different reason: ids, product, then letter case of
// the manufacturer.
TEST(FindHidDevice, RejectedInterfacesAreClosedBeforeTheNextOpen) {
    FakePlatform platform;
    platform.Add(Keyboard("/dev/hidraw0"));
    platform.AddVelmora("/dev/hidraw1", u"VelmoraBootloader");
    platform.AddVelmora("/dev/hidraw2", u"VelmoraV4", u"WWW.VELMORA.COM");
    platform.AddVelmora("/dev/hidraw3", u"VelmoraV4");

    const FindOutcome outcome = FindApplication(platform);

    ASSERT_EQ(outcome.result, kFound);
    EXPECT_EQ(outcome.device->Path(), "/dev/hidraw3");
    // One entry per Open call, taken before the new handle exists. A rejected handle still held
    // would show as a 1 in the entry after it, and four entries show that the three rejected ones
    // were really opened.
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
    // The product string is read through a handle, so one open is needed to tell the mode; the
    // handle must be gone again afterwards.
    EXPECT_EQ(bootloader->opens, 1);
    EXPECT_EQ(bootloader->openHandles, 0);
}

struct StringCase {
    // Becomes part of the test name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    std::u16string manufacturer;
    std::u16string product;
    FindResult expected;
};

class FindHidDeviceStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(FindHidDeviceStrings, ComparesByteForByte) {
    FakePlatform platform;
    // AddVelmora takes the product before the manufacturer, the reverse of the field order in
    // StringCase.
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
    // Either string being unreadable must give the same result, so each is tried on a fresh
    // platform.
    for (const bool manufacturerUnreadable : {true, false}) {
        FakePlatform platform;
        // A readable mismatch first, which shows that the later unreadable interface overrides the
        // plain not-found result.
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

// The reverse order of the test above: the unreadable interface comes first, and the readable
// mismatch after it decides the result.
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
    // Open returns null for this one, and the search must go on to the next interface instead of
    // giving up.
    locked->openable = false;
    auto noIds = platform.AddVelmora("/dev/hidraw1", u"VelmoraV4");
    noIds->attributes.reset();
    platform.AddVelmora("/dev/hidraw2", u"VelmoraV4");

    const FindOutcome outcome = FindApplication(platform);

    ASSERT_EQ(outcome.result, kFound);
    EXPECT_EQ(outcome.device->Path(), "/dev/hidraw2");
    // With no ids to compare, the interface must be dropped before its strings are asked for,
    // although they would match.
    EXPECT_EQ(noIds->stringReads, 0);
}

TEST(FindHidDevice, KeptToALocationItNeverOpensADeviceElsewhere) {
    FakePlatform platform;
    auto elsewhere = platform.AddVelmora("/dev/hidraw0", u"VelmoraV4", u"www.velmora.com", "1-3");
    // An empty location means unknown, and a search kept to "1-2" must not treat that as a
    // possible match.
    auto unknown = platform.AddVelmora("/dev/hidraw1", u"VelmoraV4", u"www.velmora.com", "");
    auto pinned = platform.AddVelmora("/dev/hidraw2", u"VelmoraV4", u"www.velmora.com", "1-2");

    const FindOutcome outcome = FindHidDevice(platform, kVelmoraVendorId, kMaker, kVelmoraProductId,
                                              kApplicationProduct, "1-2");

    ASSERT_EQ(outcome.result, kFound);
    EXPECT_EQ(outcome.device->Path(), "/dev/hidraw2");
    EXPECT_EQ(outcome.location, "1-2");
    EXPECT_EQ(elsewhere->opens, 0);
    EXPECT_EQ(unknown->opens, 0);
    // The log also holds refused opens, so this rules out even an attempt on the other two.
    EXPECT_EQ(platform.openedPaths, (std::vector<std::string>{"/dev/hidraw2"}));

    // Nothing at the location: not found, and still nothing else opened.
    platform.Remove("/dev/hidraw2");
    // The handle from the first search is still alive here, but removal takes the interface out of
    // the listing, and that is what the search goes by.
    EXPECT_EQ(FindHidDevice(platform, kVelmoraVendorId, kMaker, kVelmoraProductId,
                            kApplicationProduct, "1-2")
                  .result,
              kNotFound);
    EXPECT_EQ(elsewhere->opens, 0);
    // Without a location the first one enumerated wins, wherever it is.
    const FindOutcome anywhere = FindApplication(platform);
    // With hidraw2 removed, hidraw0 at 1-3 is the first one left.
    ASSERT_EQ(anywhere.result, kFound);
    EXPECT_EQ(anywhere.location, "1-3");
}

TEST(ListVelmoraDevices, BothModesWithTheirLocations) {
    FakePlatform platform;
    platform.Add(Keyboard("/dev/hidraw0"));
    platform.AddVelmora("/dev/hidraw1", u"VelmoraBootloader", u"www.velmora.com", "1-4");
    // Right ids and product but another maker, so it must be left out, and it must not count as
    // unopened either.
    platform.AddVelmora("/dev/hidraw2", u"VelmoraV4", u"www.other.com", "1-5");
    platform.AddVelmora("/dev/hidraw3", u"VelmoraV4", u"www.velmora.com", "1-2");
    auto locked = platform.AddVelmora("/dev/hidraw5", u"VelmoraV4", u"www.velmora.com", "1-6");
    locked->openable = false;

    const VelmoraListing listing = ListVelmoraDevices(platform, kMaker);

    // Ends the test on a wrong size, because the entries are indexed below. They are expected in
    // enumeration order, not sorted by location.
    ASSERT_EQ(listing.devices.size(), 2u);
    EXPECT_EQ(listing.devices[0].path, "/dev/hidraw1");
    EXPECT_EQ(listing.devices[0].location, "1-4");
    EXPECT_TRUE(listing.devices[0].bootloader);
    EXPECT_EQ(listing.devices[1].location, "1-2");
    EXPECT_FALSE(listing.devices[1].bootloader);
    // Only the locked interface at 1-6 counts here; those that were ruled out by ids or strings do
    // not.
    EXPECT_EQ(listing.unopened, 1);
}

TEST(ListVelmoraDevices, LocationsTellDevicesApartAsFarAsTheyAreKnown) {
    FakePlatform platform;
    platform.AddVelmora("/dev/hidraw0", u"VelmoraV4", u"www.velmora.com", "1-4");
    platform.AddVelmora("/dev/hidraw1", u"VelmoraV4", u"www.velmora.com", "");
    // A second interface at 1-4 belongs to the same device.
    platform.AddVelmora("/dev/hidraw2", u"VelmoraBootloader", u"www.velmora.com", "1-4");
    platform.AddVelmora("/dev/hidraw3", u"VelmoraV4", u"www.velmora.com", "1-2");
    platform.AddVelmora("/dev/hidraw4", u"VelmoraV4", u"www.velmora.com", "");

    // Five interfaces give four entries: the second 1-4 is merged with the first although its mode
    // differs, while the two unknown locations stay separate because nothing shows they are one
    // device.
    EXPECT_EQ(ListVelmoraDevices(platform, kMaker).DeviceLocations(),
              (std::vector<std::string>{"1-4", "", "1-2", ""}));
}

TEST(FindHidDevice, KeptToALocationItNotesTheOtherPortsWithTheSameIds) {
    FakePlatform platform;
    FakeInterface keyboard = Keyboard("/dev/hidraw0");
    // Given a location so that only its ids can keep it out of the noted ports.
    keyboard.location = "1-7";
    platform.Add(keyboard);
    platform.AddVelmora("/dev/hidraw1", u"VelmoraBootloader", u"www.velmora.com", "1-4");
    platform.AddVelmora("/dev/hidraw2", u"VelmoraV4", u"www.velmora.com", "1-2");
    platform.AddVelmora("/dev/hidraw3", u"VelmoraV4", u"www.velmora.com", "1-4");
    platform.AddVelmora("/dev/hidraw4", u"VelmoraV4", u"www.velmora.com", "");
    auto noIds = platform.AddVelmora("/dev/hidraw5", u"VelmoraV4", u"www.velmora.com", "1-8");
    // Clears the ids in the listing too, so 1-8 cannot be noted as a port with matching ids.
    noIds->attributes.reset();

    // Ids from the listing alone: the keyboard's differ, the unknown ones do not count, nor does
    // an interface that tells no location.
    const FindOutcome missing = FindHidDevice(platform, kVelmoraVendorId, kMaker, kVelmoraProductId,
                                              kApplicationProduct, "1-9");
    EXPECT_EQ(missing.result, kNotFound);
    // Port 1-4 carries two matching interfaces, hidraw1 and hidraw3, but is noted once, in the
    // order first seen.
    EXPECT_EQ(missing.elsewhere, (std::vector<std::string>{"1-4", "1-2"}));
    EXPECT_TRUE(platform.openedPaths.empty());

    const FindOutcome found = FindHidDevice(platform, kVelmoraVendorId, kMaker, kVelmoraProductId,
                                            kApplicationProduct, "1-2");
    EXPECT_EQ(found.result, kFound);
    // The search stops at hidraw2, so only hidraw1 before it has been noted.
    EXPECT_EQ(found.elsewhere, (std::vector<std::string>{"1-4"}));  // as far as the search went
    EXPECT_TRUE(FindApplication(platform).elsewhere.empty());       // no location, no others
}

TEST(NarrowHidString, NarrowsEachUnitAndStopsAtZero) {
    struct Case {
        std::u16string wide;
        std::string narrow;
    };
    // The embedded-zero case passes its length of 5, otherwise the string would already end before
    // the zero and the stop would go untested. U+1F600 takes two UTF-16 units, both above 255,
    // hence two question marks.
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
