/*
 * Checks that HID traffic can be traced as text without showing the bootloader unlock text.
 * TracingPlatform stands between CUSBHardWare and a fake platform and hands a line to the sink for
 * a report written or read, while the device still receives the real bytes. UnlockReportMasker
 * carries state from one written report to the next: a bootloader request makes it mask the report
 * that follows.
 */
#include <gtest/gtest.h>

#include "device/trace_mask.h"
#include "device/tracing_platform.h"
#include "device/usb_hardware.h"
#include "fake_hid.h"

namespace tarnwick {
namespace {

using test::AnswerWith;
using test::FakePlatform;
using test::MakeReport;

std::string Hex(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : text) {
        // A plain char may be signed, and a negative value would index before kDigits.
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
        hex += ' ';
    }
    return hex;
}

TEST(TraceMask, MasksOnlyTheReportAfterABootloaderRequest) {
    UnlockReportMasker masker;
    const Report request = MakeReport({0xAA, 0x55, 0xFE});
    Report unlock{};
    // 0x41 differs from '*', so the loop below can tell masked places from places left alone.
    std::fill(unlock.begin() + 1, unlock.end(), 0x41);

    EXPECT_EQ(masker.MaskWritten(unlock), unlock);  // nothing before it: shown as it is
    EXPECT_EQ(masker.MaskWritten(request), request);
    const Report shown = masker.MaskWritten(unlock);
    EXPECT_EQ(shown[0], 0);
    for (std::size_t i = 1; i <= 25; ++i) {
        EXPECT_EQ(shown[i], '*') << i;
    }
    EXPECT_EQ(shown[26], 0x41);
    EXPECT_EQ(masker.MaskWritten(unlock), unlock);  // only the one right after
    EXPECT_FALSE(IsBootloaderRequest(MakeReport({0xAA, 0x55, 0xFD})));
}

TEST(TracingPlatform, TracesBothDirectionsWithoutTheUnlockText) {
    FakePlatform inner;
    auto device = inner.AddVelmora("/dev/hidraw9", u"VelmoraV4");
    std::vector<std::string> lines;
    // The sink keeps a reference to lines, so lines has to be declared first and outlive the
    // platform.
    TracingPlatform tracing(inner, [&lines](const std::string& line) { lines.push_back(line); });
    DeviceSettings settings = DeviceSettings::Defaults();
    CUSBHardWare hw(tracing, settings);
    ASSERT_EQ(hw.OpenApplicationDevice(), 0);

    device->reactions = {AnswerWith({0x00, 0x15, 0x00})};
    ASSERT_EQ(hw.LoadDeviceInfo(), Exchange::Ok);
    ASSERT_TRUE(hw.RequestBootloader());

    // The request for device information and its answer give two lines, the two bootloader reports
    // two more.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("> 00 AA 55 FF 00", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("< 00 00 15 00", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("> 00 AA 55 FE 00", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("> 00 " + Hex(std::string(25, '*')) + "00", 0), 0u) << lines[3];
    for (const std::string& line : lines) {
        // Direction and space, 65 bytes of two digits with a space between them, a space and the
        // name: 2 + 194 + 1 + 7 = 204.
        EXPECT_EQ(line.size(), 2 + 65 * 3 - 1 + 1 + std::string("hidraw9").size()) << line;
        EXPECT_EQ(line.substr(line.size() - 8), " hidraw9");
        EXPECT_EQ(line.find(Hex(settings.unlockText.substr(0, 8))), std::string::npos) << line;
    }
    // The device itself got the real text.
    EXPECT_EQ(device->written.back()[1], 'V');
}

TEST(TracingPlatform, FailedWritesAreMarked) {
    FakePlatform inner;
    auto device = inner.AddVelmora("/dev/hidraw9", u"VelmoraV4");
    device->writeResults = {false};
    std::vector<std::string> lines;
    TracingPlatform tracing(inner, [&lines](const std::string& line) { lines.push_back(line); });
    CUSBHardWare hw(tracing, DeviceSettings::Defaults());
    ASSERT_EQ(hw.OpenApplicationDevice(), 0);
    EXPECT_FALSE(hw.RestartToApplication());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(write failed)"), std::string::npos) << lines[0];
}

TEST(ShortPathName, KeepsTheLastPart) {
    EXPECT_EQ(ShortPathName("/dev/hidraw3"), "hidraw3");
    EXPECT_EQ(ShortPathName("velmora"), "velmora");
}

}  // namespace
}  // namespace tarnwick
