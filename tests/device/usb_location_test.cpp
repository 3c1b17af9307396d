// The location texts both systems' backends build from what the system tells of a USB port.

#include <gtest/gtest.h>

#include "device/usb_location.h"

namespace tarnwick {
namespace {

TEST(UsbPortLocation, BusAndPortChainFromSysfs) {
    struct Case {
        const char* busnum;
        const char* devpath;
        const char* sysname;
        const char* location;
    };
    for (const Case& c : {
             Case{"1", "2.3", "1-2.3", "1-2.3"},
             Case{"3\n", "4\n", "3-4", "3-4"},  // sysfs attribute values end in a line feed
             Case{"12", "1.4.2", "ignored", "12-1.4.2"},
             Case{"", "2", "1-2", "1-2"},  // no bus number: the kernel's own name
             Case{"1", "", "1-5", "1-5"},
             Case{"", "", "", ""},
         }) {
        EXPECT_EQ(UsbPortLocation(c.busnum, c.devpath, c.sysname), c.location)
            << c.busnum << "|" << c.devpath << "|" << c.sysname;
    }
}

TEST(LocationFromLocationPaths, FirstPathOfTheUsbDevice) {
    using namespace std::string_literals;
    struct Case {
        std::u16string paths;  // as the configuration manager hands them out
        std::string location;
    };
    for (const Case& c : {
             Case{u"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)\0ACPI(_SB_)#ACPI(PCI0)\0\0"s,
                  "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"},
             // One function of a composite device stands for the device around it.
             Case{u"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(1)\0\0"s,
                  "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"},
             Case{u"PCIROOT(0)#USBROOT(0)#USB(4)#usbmi(0)"s, "PCIROOT(0)#USBROOT(0)#USB(4)"},
             Case{u""s, ""},
             Case{u"\0\0"s, ""},
             // Not a location path: nothing, rather than a text that only looks like one.
             Case{u"PCIROOT(0)#USB(\u00e9)"s, ""},
             Case{u"PCIROOT(0)\nUSB(1)"s, ""},
         }) {
        EXPECT_EQ(LocationFromLocationPaths(c.paths), c.location);
    }
}

TEST(IdsFromHardwareId, VendorAndProductOfTheFirstId) {
    const auto velmora = IdsFromHardwareId(u"HID\\VID_04B4&PID_E006&REV_0100");
    ASSERT_TRUE(velmora);
    EXPECT_EQ(velmora->vendorId, 0x04B4);
    EXPECT_EQ(velmora->productId, 0xE006);
    const auto lower = IdsFromHardwareId(u"hid\\vid_845e&pid_0001&mi_00");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->vendorId, 0x845E);
    EXPECT_EQ(lower->productId, 0x0001);
    EXPECT_FALSE(IdsFromHardwareId(u"HID_DEVICE_SYSTEM_MOUSE"));
    EXPECT_FALSE(IdsFromHardwareId(u"HID\\VID_04B4"));
    EXPECT_FALSE(IdsFromHardwareId(u"HID\\VID_04BX&PID_E006"));
    EXPECT_FALSE(IdsFromHardwareId(u""));
}

}  // namespace
}  // namespace tarnwick
