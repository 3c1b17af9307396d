#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/device_settings.h"
#include "device/hid_platform.h"
#include "device/page_frames.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_clock.h"

namespace tarnwick::sim::test {

using std::chrono::milliseconds;

inline constexpr char kManufacturer[] = "velmora.example";
inline constexpr char kUnlockText[] = "UNLOCK-KEY-0123456789ABCD";  // 25 characters
inline constexpr char kTextCommand[] = "TEXTCMD-01";

DeviceSettings TestSettings();

// Reports as the host writes them: byte 0 = 0, then the payload from byte 1.
Report Payload(std::initializer_list<std::uint8_t> bytes);
Report Command(std::uint8_t code);  // AA 55 code
Report UnlockReport(const std::string& key);
Report BeginLine();
Report EndLine();
// The two half-page frames of `page`, built as the connection builds them.
std::array<Report, 2> PageReports(int page, const FlashBlock& data);
FlashBlock Filled(std::uint8_t value);
FlashBlock Pattern(int block);  // a fresh device's block content

// A temporary directory removed at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::filesystem::path Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A bus on the virtual clock with the device opened in one call, and its events recorded.
class BusTest : public ::testing::Test {
protected:
    void Start(Scenario scenario);
    Scenario Quick() const;  // usb_ms 0, page_ms 0, re-enumeration 1500 ms
    std::unique_ptr<HidDevice> OpenDevice();
    // Writes the reports, then reads one answer (timeout 1000 ms).
    ReadStatus Ask(HidDevice& device, std::initializer_list<Report> reports, Report& answer);
    void WriteAll(HidDevice& device, std::initializer_list<Report> reports);
    // Sends the unlock and waits the re-enumeration out; returns the boot-loader's handle.
    std::unique_ptr<HidDevice> EnterBootloader(HidDevice& application);
    // Begin line, every page's two frames, end line; returns the answers' bytes 1-2 in order.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> Program(
        HidDevice& boot, const std::map<int, FlashBlock>& pages);
    milliseconds Now() const { return clock.Now(); }

    VirtualClock clock;
    std::unique_ptr<VirtualBus> bus;
    std::vector<BusEvent> events;
};

}  // namespace tarnwick::sim::test
