/*
 * Takes the simulated device through a firmware update in its boot-loader and checks the answer
 * codes, the flash blocks and the mode it ends in. An update is a begin line that erases, two
 * frames for each page, and an end line. Good answers alone do not make the image complete: after
 * a refused frame or a half-sent page the end line is still answered well, but the device stays
 * where it is. A restart shows up by advancing the test's clock and looking at the mode or the
 * device path.
 */
#include <gtest/gtest.h>

#include "tests/sim/sim_test_support.h"

namespace tarnwick::sim::test {
namespace {

using Answers = std::vector<std::pair<std::uint8_t, std::uint8_t>>;
// Bytes 1 and 2 of an answer that accepts the report.
const std::pair<std::uint8_t, std::uint8_t> kGood{0x01, 0x20};

// Tests start with the device already in the boot-loader, reached through the application as in a
// real update. The assertion in SetUp keeps a test body from running with a null handle.
class BootLoaderTest : public BusTest {
protected:
    void SetUp() override {
        Start(Quick());
        auto application = OpenDevice();
        boot = EnterBootloader(*application);
        ASSERT_TRUE(boot);
    }

    // Sends one report and waits for its one answer. A failure is recorded with EXPECT because
    // ASSERT cannot leave a function that returns a value. The answer starts zeroed, so a read
    // that delivers nothing does not look like kGood.
    std::pair<std::uint8_t, std::uint8_t> Exchange(const Report& report) {
        Report answer{};
        EXPECT_TRUE(boot->Write(report));
        EXPECT_EQ(boot->Read(answer, milliseconds(1000)), ReadStatus::Ok);
        return {answer[1], answer[2]};
    }

    std::unique_ptr<HidDevice> boot;
};

TEST_F(BootLoaderTest, BeginLineErasesTheImageAreaOnly) {
    EXPECT_EQ(Exchange(BeginLine()), kGood);
    // Block 83 is the last one below the image area and must keep its old contents, while blocks
    // from 84 up read as erased flash, 0xFF.
    EXPECT_EQ(bus->Block(83), Pattern(83));
    for (int block : {84, 200, 249, 255}) {
        EXPECT_EQ(bus->Block(block), Filled(0xFF)) << block;
    }
    EXPECT_FALSE(bus->ImageComplete());
}

TEST_F(BootLoaderTest, CompleteImageRestartsIntoTheApplicationWithItsVersion) {
    FlashBlock versionPage = Filled(0x11);
    // The image carries its version in the first two bytes of page 84, low byte first: 0x21, 0x00
    // is 0x0021.
    versionPage[0] = 0x21;
    versionPage[1] = 0x00;
    const Answers answers =
        Program(*boot, {{84, versionPage}, {85, Filled(0x22)}, {255, Filled(0x33)}});
    // Eight answers: the begin line, two frames for each of three pages, and the end line.
    EXPECT_EQ(answers, Answers(8, kGood));
    EXPECT_EQ(bus->Block(84), versionPage);
    EXPECT_EQ(bus->Block(255), Filled(0x33));
    EXPECT_TRUE(bus->ImageComplete());
    EXPECT_EQ(bus->FirmwareVersion(), 0x0021);

    // The answer went out; then the device left the bus, to come back as the application.
    EXPECT_FALSE(bus->DevicePresent());
    clock.Advance(milliseconds(1500));
    EXPECT_EQ(bus->Mode(), DeviceMode::Application);
    // The boot handle belongs to the appearance that has left the bus, so the application needs a
    // new one.
    auto application = OpenDevice();
    ASSERT_TRUE(application);
    Report answer{};
    ASSERT_EQ(Ask(*application, {Command(0xFF)}, answer), ReadStatus::Ok);
    EXPECT_EQ(answer[2], 0x21);
    EXPECT_EQ(answer[3], 0x00);
}

// One refused frame and its code. The table covers 0x02 for a bad checksum, 0x10 for a wrong half
// and 0x08 for a page outside the image area.
struct FrameCase {
    const char* name;
    int page;
    std::uint8_t half;   // which frame of the page is sent, alone or second
    bool sendFirstHalf;  // the first half goes before it
    bool breakChecksum;
    std::uint8_t expectedCode;  // answer bytes 1 and 2 of the last frame
};

class FrameCheckTest : public BootLoaderTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameCheckTest, RefusedFrameLeavesThePageAndTheImageIncomplete) {
    const FrameCase& c = GetParam();
    ASSERT_EQ(Exchange(BeginLine()), kGood);
    const auto frames = PageReports(c.page, Filled(0x42));
    if (c.sendFirstHalf) {
        ASSERT_EQ(Exchange(frames[0]), kGood);
    }
    // PageReports builds halves 0 and 1. For a higher index the second frame is taken and altered.
    Report frame = frames[c.half > 1 ? 1 : c.half];
    if (c.half > 1) {
        frame[13] = c.half;
        // Byte 13 goes from 1 to c.half, so the sum grows by c.half - 1. For half 2, byte 46 rises
        // by 1. Without this the frame would be refused for its checksum, 0x02, before showing the
        // 0x10 under test.
        frame[46] = static_cast<std::uint8_t>(frame[46] + c.half - 1);  // keep the checksum right
    }
    if (c.breakChecksum) {
        frame[46] ^= 0x01;
    }
    EXPECT_EQ(Exchange(frame), std::make_pair(c.expectedCode, c.expectedCode));
    // The page must still be erased even when its first half was accepted, so nothing reaches
    // flash until both halves are good. Pages 83 and 256 are left out: one is not erased by the
    // begin line, the other does not exist.
    if (c.page >= 84 && c.page <= 255) {
        EXPECT_EQ(bus->Block(c.page), Filled(0xFF));
    }
    // A good page afterwards does not make up for the refusal.
    const auto good = PageReports(100, Filled(0x10));
    ASSERT_EQ(Exchange(good[0]), kGood);
    ASSERT_EQ(Exchange(good[1]), kGood);
    EXPECT_EQ(Exchange(EndLine()), kGood);
    // Well past the 1500 ms after which a complete image is back as the application, so a restart
    // would have been seen.
    clock.Advance(milliseconds(5000));
    EXPECT_EQ(bus->Mode(), DeviceMode::Bootloader);
    EXPECT_FALSE(bus->ImageComplete());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameCheckTest,
    ::testing::Values(FrameCase{"BadChecksumFirstHalf", 90, 0, false, true, 0x02},
                      FrameCase{"BadChecksumSecondHalf", 90, 1, true, true, 0x02},
                      FrameCase{"SecondHalfWithoutFirst", 90, 1, false, false, 0x10},
                      FrameCase{"HalfIndexTwo", 90, 2, true, false, 0x10},
                      FrameCase{"PageOfTheBootLoader", 83, 0, false, false, 0x08},
                      FrameCase{"PageBeyondTheFlash", 256, 0, false, false, 0x08}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootLoaderTest, FrameBeforeTheBeginLineIsAKeyError) {
    const auto frames = PageReports(90, Filled(0x42));
    // Frames need a begin line first; without it the code is 0x40 in both bytes.
    EXPECT_EQ(Exchange(frames[0]), std::make_pair(std::uint8_t{0x40}, std::uint8_t{0x40}));
    EXPECT_EQ(Exchange(EndLine()), kGood);
    clock.Advance(milliseconds(5000));
    EXPECT_EQ(bus->Mode(), DeviceMode::Bootloader);
}

TEST_F(BootLoaderTest, IncompleteImagesStayInTheBootloader) {
    struct Case {
        const char* name;
        std::vector<Report> reports;  // after the begin line, before the end line
    };
    // The third case leaves page 90 half done and then completes page 91: one whole page does not
    // excuse the unfinished one.
    const auto page90 = PageReports(90, Filled(0x42));
    const auto page91 = PageReports(91, Filled(0x43));
    for (const Case& c :
         {Case{"no page", {}}, Case{"first half only", {page90[0]}},
          Case{"first half, then another page", {page90[0], page91[0], page91[1]}}}) {
        ASSERT_EQ(Exchange(BeginLine()), kGood) << c.name;
        for (const Report& report : c.reports) {
            ASSERT_EQ(Exchange(report), kGood) << c.name;
        }
        EXPECT_EQ(Exchange(EndLine()), kGood) << c.name;
        const std::string path = bus->DevicePath();
        clock.Advance(milliseconds(5000));
        // A device that restarts gets a new path, so comparing paths also catches a restart that
        // ends in the boot-loader again, which the mode would not show.
        EXPECT_EQ(bus->DevicePath(), path) << c.name;  // no restart at all
        EXPECT_FALSE(bus->ImageComplete()) << c.name;
    }
    // Told to restart, an incomplete device comes back in the boot-loader.
    ASSERT_TRUE(boot->Write(Command(0xFD)));
    EXPECT_FALSE(bus->DevicePresent());
    clock.Advance(milliseconds(1500));
    EXPECT_EQ(bus->Mode(), DeviceMode::Bootloader);
    EXPECT_TRUE(bus->DevicePresent());
}

TEST_F(BootLoaderTest, UnknownReportGetsNoAnswer) {
    Report answer{};
    // 0xFF asks the application for its information; the boot-loader stays silent on it instead of
    // sending an error code.
    for (const Report& report : {Command(0xFF), Payload({0xFF, 0x40}), Payload({0x12})}) {
        ASSERT_TRUE(boot->Write(report));
        EXPECT_EQ(boot->Read(answer, milliseconds(50)), ReadStatus::TimedOut);
    }
}

// Built on BusTest because it needs its own scenario before the start. With a complete image in
// flash, the same 0xFD that keeps an incomplete device in the boot-loader leads to the
// application.
TEST_F(BusTest, BootloaderRestartsIntoACompleteApplication) {
    Scenario scenario = Quick();
    scenario.mode = DeviceMode::Bootloader;
    scenario.imageComplete = true;
    scenario.version = 0x0019;
    Start(scenario);
    ASSERT_TRUE(OpenDevice()->Write(Command(0xFD)));
    clock.Advance(milliseconds(1500));
    EXPECT_EQ(bus->Mode(), DeviceMode::Application);
    EXPECT_EQ(bus->FirmwareVersion(), 0x0019);
}

}  // namespace
}  // namespace tarnwick::sim::test
