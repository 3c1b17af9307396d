#include <gtest/gtest.h>

#include "device/hid_discovery.h"
#include "device/hidapi_platform.h"

namespace tarnwick {
namespace {

// This machine may have no HID device at all; the platform must simply work then.
TEST(HidapiPlatform, EnumeratesAndRefusesPathsThatDoNotExist) {
    auto platform = MakeHidapiPlatform();
    ASSERT_NE(platform, nullptr);
    for (const HidInterface& listed : platform->Enumerate()) {
        EXPECT_FALSE(listed.path.empty());
    }
    EXPECT_EQ(platform->Open("/nonexistent/hidraw-tarnwick"), nullptr);
}

TEST(HidapiPlatform, CanBeMadeAgainAfterItWasDestroyed) {
    for (int i = 0; i < 2; ++i) {
        auto platform = MakeHidapiPlatform();
        EXPECT_EQ(platform->Open("/nonexistent/hidraw-tarnwick"), nullptr);
        // No Velmora device is attached here; the search ends quietly either way.
        const FindOutcome outcome = FindHidDevice(*platform, 0xFFFF, "none", 0xFFFF, "none");
        EXPECT_EQ(outcome.result, kNotFound);
    }
}

}  // namespace
}  // namespace tarnwick
