// The Windows HID backend against the HID interfaces the system really has. Wine lists a mouse
// and a keyboard of its own (vendor 0x845E); they are opened, asked for their ids and strings,
// read with a time bound, and must never pass for a Velmora device. On real Windows the system
// keeps its mice and keyboards to itself, so those tests are skipped there.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/hardware_platform.h"
#include "device/hid_platform_win32.h"
#include "device/hid_discovery.h"
#include "device/hid_location_win32.h"
#include "device/usb_hardware.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kWineVendor = 0x845E;
constexpr std::uint16_t kWineMouse = 0x0001;
constexpr std::uint16_t kWineKeyboard = 0x0002;

bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct WineDevice {
    std::string path;
    HidAttributes attributes;
    std::u16string manufacturer;
    std::u16string product;
};

std::vector<WineDevice> WineDevices(HidPlatform& platform) {
    std::vector<WineDevice> found;
    for (const HidInterface& listed : platform.Enumerate()) {
        const std::string& path = listed.path;
        auto device = platform.Open(path);
        if (!device) {
            continue;
        }
        const auto attributes = device->GetAttributes();
        if (!attributes || attributes->vendorId != kWineVendor) {
            continue;
        }
        found.push_back({path, *attributes, device->GetManufacturerString().value_or(u""),
                         device->GetProductString().value_or(u"")});
    }
    return found;
}

class WineHid : public ::testing::Test {
protected:
    void SetUp() override {
        if (!UnderWine()) {
            GTEST_SKIP() << "not under Wine: Windows opens no mouse or keyboard for reading and "
                            "writing";
        }
        platform_ = MakeHardwarePlatform();
        ASSERT_NE(platform_, nullptr);
    }

    // Wine's bus driver creates its mouse and keyboard some time after the server starts, later
    // still on a busy machine, and in some full runs of the Windows tests not at all (never when
    // this program ran alone). Looked for once per run, for at most 30 s; without them the tests
    // that read them are skipped, saying so.
    bool WinesDevicesListed() {
        static const bool listed = [this] {
            const auto giveUp = std::chrono::steady_clock::now() + 30s;
            while (std::chrono::steady_clock::now() < giveUp) {
                std::set<std::uint16_t> products;
                for (const WineDevice& device : WineDevices(*platform_)) {
                    products.insert(device.attributes.productId);
                }
                if (products.count(kWineMouse) == 1 && products.count(kWineKeyboard) == 1) {
                    return true;
                }
                ::Sleep(100);
            }
            return false;
        }();
        return listed;
    }

    std::unique_ptr<HidPlatform> platform_;
};

TEST_F(WineHid, MouseAndKeyboardAreListedWithTheirIdsAndStrings) {
    if (!WinesDevicesListed()) {
        GTEST_SKIP() << "Wine lists no HID mouse and keyboard of its own in this prefix";
    }
    const std::vector<WineDevice> devices = WineDevices(*platform_);
    std::set<std::uint16_t> products;
    for (const WineDevice& device : devices) {
        products.insert(device.attributes.productId);
        // Paths are what SetupAPI gave, in UTF-8; opening one again works.
        EXPECT_TRUE(device.path.starts_with("\\\\?\\")) << device.path;
        EXPECT_NE(platform_->Open(device.path), nullptr) << device.path;
        EXPECT_FALSE(device.product.empty()) << device.path;
        EXPECT_NE(NarrowHidString(device.product), kApplicationProduct);
        EXPECT_NE(NarrowHidString(device.product), kBootloaderProduct);
    }
    EXPECT_TRUE(products.count(kWineMouse) == 1 && products.count(kWineKeyboard) == 1)
        << "Wine's HID mouse and keyboard were not both found among " << devices.size();
}

TEST_F(WineHid, NeitherIsTakenForAVelmoraDevice) {
    const DeviceSettings settings = DeviceSettings::Defaults();
    for (const char* product : {kApplicationProduct, kBootloaderProduct}) {
        const FindOutcome outcome = FindHidDevice(
            *platform_, kVelmoraVendorId, settings.manufacturer, kVelmoraProductId, product);
        EXPECT_EQ(outcome.result, kNotFound) << product;
        EXPECT_EQ(outcome.device, nullptr);
    }
    // Their own ids, but the Velmora strings: the strings decide.
    const FindOutcome byIds = FindHidDevice(*platform_, kWineVendor, settings.manufacturer,
                                            kWineMouse, kApplicationProduct);
    EXPECT_EQ(byIds.result, kNotFound);

    CUSBHardWare usb(*platform_, settings);
    EXPECT_EQ(usb.OpenApplicationDevice(), 1);
    EXPECT_EQ(usb.OpenBootloaderDevice(), 1);
}

TEST_F(WineHid, AReadWithNothingToReadEndsAtItsBound) {
    if (!WinesDevicesListed()) {
        GTEST_SKIP() << "Wine lists no HID mouse and keyboard of its own in this prefix";
    }
    const std::vector<WineDevice> devices = WineDevices(*platform_);
    ASSERT_FALSE(devices.empty());
    for (const WineDevice& found : devices) {
        auto device = platform_->Open(found.path);
        ASSERT_NE(device, nullptr);
        Report report{};
        report.fill(0xEE);
        // Nobody moves Wine's mouse or types on its keyboard: each read times out, the pending
        // one included, and leaves no old bytes behind.
        EXPECT_EQ(device->Read(report, 0ms), ReadStatus::TimedOut) << found.path;
        EXPECT_EQ(device->Read(report, 30ms), ReadStatus::TimedOut) << found.path;
        EXPECT_EQ(report, Report{});
        // Closing with a read still pending must not hang or write into freed memory.
    }
}

// The listing tells each interface's ids (from the node's hardware ids) and location without
// opening it. Wine 8 gives its mouse and keyboard no parent device node (CM_Get_Parent answers
// CR_NO_SUCH_DEVNODE) and implements no device property of the configuration manager
// (CM_Get_DevNode_PropertyW answers CR_CALL_NOT_IMPLEMENTED): there is no location to tell, and
// the backend tells none rather than one of its own making. Its hardware ids it does tell.
TEST_F(WineHid, TheListingTellsIdsAndWhatWineGivesForALocation) {
    if (!WinesDevicesListed()) {
        GTEST_SKIP() << "Wine lists no HID mouse and keyboard of its own in this prefix";
    }
    std::set<std::uint16_t> products;
    for (const HidInterface& listed : platform_->Enumerate()) {
        auto device = platform_->Open(listed.path);
        const auto attributes = device ? device->GetAttributes() : std::nullopt;
        if (!attributes || attributes->vendorId != kWineVendor) {
            continue;
        }
        products.insert(attributes->productId);
        ASSERT_TRUE(listed.ids) << listed.path;
        EXPECT_EQ(listed.ids->vendorId, attributes->vendorId) << listed.path;
        EXPECT_EQ(listed.ids->productId, attributes->productId) << listed.path;
        EXPECT_EQ(listed.location, "") << listed.path;
        EXPECT_EQ(UsbLocationOfHidInterface(listed.path), listed.location) << listed.path;
    }
    EXPECT_EQ(products, (std::set<std::uint16_t>{kWineMouse, kWineKeyboard}));
}

TEST(Win32Hid, NoLocationForAnInterfaceThatIsNotThere) {
    EXPECT_EQ(UsbLocationOfHidInterface(""), "");
    EXPECT_EQ(UsbLocationOfHidInterface("\\\\?\\hid#vid_ffff&pid_ffff#tarnwick#{4d1e55b2-f16f-"
                                        "11cf-88cb-001111000030}"),
              "");
}

TEST(Win32Hid, PathsThatDoNotExistAreRefused) {
    auto platform = MakeHardwarePlatform();
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->Open(""), nullptr);
    EXPECT_EQ(platform->Open("\\\\?\\hid#vid_ffff&pid_ffff#tarnwick#{4d1e55b2-f16f-11cf-88cb-"
                             "001111000030}"),
              nullptr);
    const FindOutcome outcome = FindHidDevice(*platform, 0xFFFF, "none", 0xFFFF, "none");
    EXPECT_EQ(outcome.result, kNotFound);
}

// The device over a pipe, in place of the driver: the test writes the reports it reads.
struct PipedDevice {
    HANDLE server = INVALID_HANDLE_VALUE;
    std::unique_ptr<HidDevice> device;

    explicit PipedDevice(HidWaitFunction wait) {
        const std::wstring name = L"\\\\.\\pipe\\tarnwick-hid-" +
                                  std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(::GetTickCount64());
        server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                    PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        HANDLE client = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (client != INVALID_HANDLE_VALUE) {
            device = MakeWin32HidDevice(client, "pipe", kReportSize, kReportSize, wait);
        }
    }
    ~PipedDevice() {
        device.reset();
        if (server != INVALID_HANDLE_VALUE) {
            ::CloseHandle(server);
        }
    }
    PipedDevice(const PipedDevice&) = delete;
    PipedDevice& operator=(const PipedDevice&) = delete;

    // What the device sends next: a report id byte and 64 bytes.
    bool Send(std::uint8_t fill) {
        std::vector<std::uint8_t> report(kReportSize, fill);
        report[0] = 0;
        OVERLAPPED overlapped{};
        overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD written = 0;
        BOOL done = ::WriteFile(server, report.data(), static_cast<DWORD>(report.size()), &written,
                                &overlapped);
        if (!done && ::GetLastError() == ERROR_IO_PENDING) {
            done = ::GetOverlappedResult(server, &overlapped, &written, TRUE);
        }
        ::CloseHandle(overlapped.hEvent);
        return done && written == report.size();
    }
};

// The first wait of a read fails as WaitForSingleObject can (an event handle gone bad); later
// ones wait for real.
std::atomic<int> failedWaits{0};
DWORD WINAPI FirstWaitFails(HANDLE event, DWORD milliseconds) {
    if (failedWaits++ == 0) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return ::WaitForSingleObject(event, milliseconds);
}

TEST(Win32Hid, AFailedWaitIsAFailedReadNotATimeOut) {
    failedWaits = 0;
    PipedDevice piped(&FirstWaitFails);
    ASSERT_NE(piped.device, nullptr);
    Report report{};
    report.fill(0xEE);
    EXPECT_EQ(piped.device->Read(report, 1000ms), ReadStatus::Failed);
    EXPECT_EQ(report, Report{});
    // The read given up is over: the next report is read whole by the next read, and only once.
    ASSERT_TRUE(piped.Send(0x5A));
    ASSERT_EQ(piped.device->Read(report, 5000ms), ReadStatus::Ok);
    Report expected{};
    expected.fill(0x5A);
    expected[0] = 0;
    EXPECT_EQ(report, expected);
    EXPECT_EQ(piped.device->Read(report, 0ms), ReadStatus::TimedOut);
}

}  // namespace
}  // namespace tarnwick
