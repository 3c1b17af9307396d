/*
 * Runs the CUSBHardWare connection against the simulated bus and checks both what its calls return
 * and which reports they put on the wire. StartConnected opens the application and then empties
 * the traffic log, so a test sees just the reports of the calls it makes. Written picks the
 * outgoing reports from that log, and the log's full size shows how many answers came back. The
 * update test uses one connection object throughout, from the application to the boot-loader and
 * back.
 */
#include <gtest/gtest.h>

#include "device/usb_hardware.h"
#include "tests/sim/sim_test_support.h"

namespace tarnwick::sim::test {
namespace {

// The connection's commands as the virtual device sees them.
class ConnectionTest : public BusTest {
protected:
    void StartConnected(Scenario scenario) {
        Start(std::move(scenario));
        usb = std::make_unique<CUSBHardWare>(*bus, TestSettings());
        ASSERT_EQ(usb->OpenApplicationDevice(), 0);
        // Opening may leave reports in the log; without this the exact comparisons and counts
        // below would include them.
        bus->ClearTraffic();
    }
    // Keeps the reports in the order they were sent and drops the device's answers.
    std::vector<Report> Written() const {
        std::vector<Report> written;
        for (const TrafficRecord& record : bus->Traffic()) {
            if (record.toDevice) {
                written.push_back(record.report);
            }
        }
        return written;
    }

    std::unique_ptr<CUSBHardWare> usb;
};

TEST_F(ConnectionTest, ReadFlashBlockSendsTwoReportsAndGetsTheBlock) {
    StartConnected(Quick());
    FlashBlock out{};
    ASSERT_EQ(usb->ReadFlashBlock(255, out), Exchange::Ok);
    EXPECT_EQ(out, Pattern(255));
    EXPECT_EQ(Written(), (std::vector<Report>{Payload({0xAA, 0x55, 0x21}), Payload({0xFF, 0x40})}));
    // Two reports out and one answer back.
    EXPECT_EQ(bus->Traffic().size(), 3u);
}

TEST_F(ConnectionTest, WriteFlashBlockSendsThreeReportsAndReadsNothing) {
    StartConnected(Quick());
    FlashBlock data{};
    for (int i = 0; i < 64; ++i) {
        // The bytes run from 1 to 64 with no zero and no repeat, so a lost, shifted or padded byte
        // changes the comparison.
        data[i] = static_cast<std::uint8_t>(i + 1);
    }
    ASSERT_TRUE(usb->WriteFlashBlock(249, data));
    Report third{};
    // Byte 0 of a report stays 0 and the data starts at byte 1, so the 64 bytes of a block fill
    // the rest exactly.
    std::copy(data.begin(), data.end(), third.begin() + 1);
    EXPECT_EQ(Written(), (std::vector<Report>{Payload({0xAA, 0x55, 0x20}), Payload({249}), third}));
    // As many records as reports written, so no answer came back.
    EXPECT_EQ(bus->Traffic().size(), 3u);
    EXPECT_EQ(bus->Block(249), data);
}

TEST_F(ConnectionTest, VersionTypeAndTextCommand) {
    StartConnected(Quick());
    ASSERT_EQ(usb->LoadDeviceInfo(), Exchange::Ok);
    EXPECT_EQ(usb->FirmwareVersionWord(), 0x0015);
    const DeviceTypeText type = usb->ReadDeviceType();
    EXPECT_EQ(type.exchange, Exchange::Ok);
    EXPECT_EQ(type.text, u"VelmoraV4 Pro");
    bus->ClearTraffic();
    ASSERT_TRUE(usb->SendTextCommand());
    Report text = Payload({0xAA, 0x55, 0x40, 0xFF, 0x20, 0x01, 0x01});
    // The seven header bytes take up places 1 to 7, which puts the ten bytes of text at 8 to 17.
    std::copy_n(kTextCommand, 10, text.begin() + 8);
    EXPECT_EQ(Written(), std::vector<Report>{text});
    // The bus keeps its own list of the text commands it recognised, which shows that the device
    // understood the report as well as received it.
    EXPECT_EQ(bus->TextCommands(), std::vector<Report>{text});
}

TEST_F(ConnectionTest, RequestBootloaderIsTracedMaskedAndWorks) {
    StartConnected(Quick());
    ASSERT_TRUE(usb->RequestBootloader());
    const auto written = Written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], Payload({0xAA, 0x55, 0xFE}));
    Report masked{};
    // The log shows 25 asterisks in bytes 1 to 25 in place of the unlock text. The device itself
    // got the real text, since it goes on to enter the boot-loader.
    std::fill_n(masked.begin() + 1, 25, '*');
    EXPECT_EQ(written[1], masked);
    clock.Advance(milliseconds(1000));
    // The result 1 means that no boot-loader was found yet. The caller can try again on the same
    // object, as happens 1000 ms later.
    EXPECT_EQ(usb->OpenBootloaderDevice(), 1);  // still re-enumerating
    clock.Advance(milliseconds(1000));
    EXPECT_EQ(usb->OpenBootloaderDevice(), 0);
}

TEST_F(ConnectionTest, WholeUpdateThroughTheConnection) {
    StartConnected(Quick());
    ASSERT_TRUE(usb->RequestBootloader());
    clock.Advance(milliseconds(1500));
    ASSERT_EQ(usb->OpenBootloaderDevice(), 0);

    std::array<std::uint8_t, 255> begin{0xFF, 0x38, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(usb->SendScriptCommand(begin));
    // SendScriptCommand writes the answer over the start of the caller's array, so the command
    // bytes 0xFF, 0x38 are gone after the call.
    EXPECT_EQ(begin[0], 0x01);
    EXPECT_EQ(begin[1], 0x20);

    for (int page : {84, 85, 255}) {
        std::array<std::uint8_t, 255> line{0xFF, 0x39, 1, 2, 3, 4, 5, 6, 7, 8};
        line[10] = 0;
        // Byte 11 holds the page number and the 64 data bytes follow from byte 12.
        line[11] = static_cast<std::uint8_t>(page);
        for (int i = 0; i < 64; ++i) {
            // The sum wraps at 256: page 255 starts 255, 0, 1.
            line[12 + i] = static_cast<std::uint8_t>(page + i);
        }
        // Page 84 begins with the version. Left as the loop fills it, 84 and 85 would read as
        // version 0x5554.
        if (page == 84) {
            line[12] = 0x21;  // version 0x0021
            line[13] = 0x00;
        }
        const PageStatus status = usb->ProgramPage(line);
        EXPECT_TRUE(status.answered);
        EXPECT_EQ(status.value, 0x012120u) << page;
    }
    std::array<std::uint8_t, 255> end{0xFF, 0x3B, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(usb->SendScriptCommand(end));

    clock.Advance(milliseconds(1500));
    ASSERT_EQ(usb->OpenApplicationDevice(), 0);
    ASSERT_EQ(usb->LoadDeviceInfo(), Exchange::Ok);
    EXPECT_EQ(usb->FirmwareVersionWord(), 0x0021);
    FlashBlock block{};
    ASSERT_EQ(usb->ReadFlashBlock(85, block), Exchange::Ok);
    // The last byte of page 85 is 85 + 63 = 148. Reading it through the application shows that the
    // page was stored whole and survived the restart.
    EXPECT_EQ(block[63], 85 + 63);
}

TEST_F(ConnectionTest, LateAnswerIsNotTakenForTheNextOne) {
    Scenario scenario = Quick();
    Fault late;
    late.kind = FaultKind::Late;
    late.at.command = 0xFF;
    late.durationMs = 1500;  // beyond the connection's 1000 ms bound
    scenario.faults = {late};
    // The version request gives up after 1000 ms, while its answer is due at 1500 ms, when the
    // next request may already be waiting.
    StartConnected(scenario);
    EXPECT_EQ(usb->LoadDeviceInfo(), Exchange::TimedOut);
    EXPECT_EQ(usb->FirmwareVersionWord(), 0);
    FlashBlock out{};
    ASSERT_EQ(usb->ReadFlashBlock(255, out), Exchange::Ok);
    // Had the late device information been taken as the block's answer, the call could still
    // report Ok, but the contents would differ.
    EXPECT_EQ(out, Pattern(255));
}

}  // namespace
}  // namespace tarnwick::sim::test
