/*
 * Feeds firmware scripts to ProgramFirmware on a simulated device in its boot-loader and checks
 * the log lines, the progress calls and the result. The complete embedded image gives true; pages
 * without a begin and an end command, or a device that was never opened, give false.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/update/update_rig.h"
#include "update/phases.h"

namespace tarnwick {
namespace {

using std::chrono::milliseconds;
using test::Rig;
using test::RigOptions;

constexpr char kField[] = "0123456789ABCDEF";

// The page number stands as four upper-case hex digits between the 16 field characters and the 128
// filler digits: 255 becomes 00FF.
std::string PageLine(int pageNumber) {
    char number[8];
    std::snprintf(number, sizeof number, "%04X", pageNumber);
    return std::string("FF39") + kField + number + std::string(128, '5') + "0000\r\n";
}

// Leaves the device closed, so each test chooses whether to open it. The rig is built straight in
// the caller's variable, without a copy or move.
Rig BootloaderRig() {
    RigOptions options;
    options.scenario.mode = sim::DeviceMode::Bootloader;
    return Rig(options);
}

TEST(ProgramFirmwareTest, EmbeddedImageCountsDownAndAcknowledges) {
    RigOptions options;
    options.scenario.mode = sim::DeviceMode::Bootloader;
    Rig rig(options);
    ASSERT_EQ(rig.usb.OpenBootloaderDevice(), 0);
    FirmwareScript script{std::string(EmbeddedFirmwareScript())};

    EXPECT_TRUE(ProgramFirmware(rig.context, script));

    std::vector<std::u16string> expected{u">Enter boot loader program mode.\r\n"};
    // The image has 161 pages: 160 lines counting from 171 down to 12, then one more that jumps to
    // 0.
    for (int progress = 171; progress >= 12; --progress) {
        const std::string number = std::to_string(progress);
        expected.push_back(u">Program page.[" + std::u16string(number.begin(), number.end()) +
                           u"] BTLD OK OK\r\n");
    }
    expected.push_back(u">Program page.[0] BTLD OK OK\r\n");
    expected.push_back(u">Exit boot loader program mode.\r\n");
    EXPECT_EQ(rig.AppendedTexts(), expected);
    // One call for each of the 161 pages, then a closing (0, 0).
    ASSERT_EQ(rig.progress.size(), 162u);
    EXPECT_EQ(rig.progress.front(), std::make_pair(1, 161));
    EXPECT_EQ(rig.progress[160], std::make_pair(161, 161));
    EXPECT_EQ(rig.progress.back(), std::make_pair(0, 0));
    EXPECT_EQ(rig.workerClock.pauses, (std::vector<milliseconds>{milliseconds(100)}));
}

// Without a begin and an end command the device never took an image: not acknowledged, and no
// pause is made for an end line that is not there.
TEST(ProgramFirmwareTest, PagesAloneAreNotAnAcknowledgedImage) {
    Rig rig = BootloaderRig();
    ASSERT_EQ(rig.usb.OpenBootloaderDevice(), 0);
    FirmwareScript script(PageLine(255) + PageLine(256));

    EXPECT_FALSE(ProgramFirmware(rig.context, script));

    const auto texts = rig.AppendedTexts();
    ASSERT_EQ(texts.size(), 2u);
    // The number shown is 255 minus the page number, so page 255 gives 0 and page 256 goes below
    // zero to -1.
    EXPECT_EQ(texts[0].substr(0, 18), u">Program page.[0] ");
    EXPECT_EQ(texts[1].substr(0, 19), u">Program page.[-1] ");
    EXPECT_TRUE(rig.workerClock.pauses.empty());
}

TEST(ProgramFirmwareTest, NoDeviceIsNotAcknowledged) {
    Rig rig = BootloaderRig();  // never opened
    FirmwareScript script{std::string(EmbeddedFirmwareScript())};
    EXPECT_FALSE(ProgramFirmware(rig.context, script));
    // The first page line is still appended, with blanks where the results would stand.
    EXPECT_EQ(rig.Appended(u">Program page.[171]  \r\n"), 1);
}

}  // namespace
}  // namespace tarnwick
