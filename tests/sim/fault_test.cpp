/*
 * Checks what each kind of injected fault does to the simulated device, as seen by a program that
 * talks to it. A FaultPoint says where a fault strikes, by command, block, page, exchange number,
 * occurrence or mode, and the Fault says what happens there and how many times. StartWith puts the
 * faults into the scenario and opens the device; the test then writes reports, advances the clock
 * and looks at the answers, the bus events and the flash. Many tests repeat the request to show
 * that the device behaves normally once the fault is used up.
 */
#include <gtest/gtest.h>

#include "tests/sim/sim_test_support.h"

namespace tarnwick::sim::test {
namespace {

// The defaults give a fault that strikes once, with no duration and no status. Which of the two
// matters depends on the kind: a delay for Late and VanishFor, a code for Status.
Fault MakeFault(FaultKind kind, FaultPoint at, int durationMs = 0, std::uint8_t status = 0,
                int count = 1) {
    Fault fault;
    fault.kind = kind;
    fault.at = std::move(at);
    fault.durationMs = durationMs;
    fault.status = status;
    fault.count = count;
    return fault;
}

// Matches the command wherever it occurs; tests narrow the point by setting its block, occurrence
// or mode afterwards.
FaultPoint AtCommand(std::uint8_t command) {
    FaultPoint at;
    at.command = command;
    return at;
}

class FaultTest : public BusTest {
protected:
    void StartWith(std::vector<Fault> faults, DeviceMode mode = DeviceMode::Application) {
        Scenario scenario = Quick();
        scenario.mode = mode;
        scenario.faults = std::move(faults);
        Start(scenario);
        // Opening does not use up enumeration faults: the tests for RefuseEnumerate and Flap find
        // their full count still to come.
        device = OpenDevice();
        ASSERT_TRUE(device);
    }
    // A block read is two reports, the command and then the block number, followed by one answer.
    // The block must fit in a byte.
    ReadStatus ReadBlock(int block, Report& answer, milliseconds timeout = milliseconds(1000)) {
        WriteAll(*device, {Command(0x21), Payload({static_cast<std::uint8_t>(block), 0x40})});
        return device->Read(answer, timeout);
    }
    bool Holds(const Report& answer, const FlashBlock& block) {
        // Skips byte 0 of the report and compares the 64 bytes after it.
        return std::equal(block.begin(), block.end(), answer.begin() + 1);
    }

    std::unique_ptr<HidDevice> device;
    Report answer{};
};

TEST_F(FaultTest, VanishAtABlockReadIsForGood) {
    FaultPoint at = AtCommand(0x21);
    // The block number comes in the second report, so the fault can tell block 254 from 253
    // although the command is the same.
    at.block = 254;
    StartWith({MakeFault(FaultKind::Vanish, at)});
    ASSERT_EQ(ReadBlock(253, answer), ReadStatus::Ok);
    EXPECT_EQ(ReadBlock(254, answer), ReadStatus::Failed);
    // A whole minute passes without a return, which sets Vanish apart from VanishFor.
    clock.Advance(milliseconds(60000));
    EXPECT_FALSE(bus->DevicePresent());
    bus->PlugDevice();  // the operator re-plugs
    EXPECT_EQ(bus->Mode(), DeviceMode::Application);
    device = OpenDevice();
    EXPECT_EQ(ReadBlock(254, answer), ReadStatus::Ok);  // the fault struck once
}

TEST_F(FaultTest, VanishForComesBackInTheSameMode) {
    StartWith({MakeFault(FaultKind::VanishFor, AtCommand(0xFF), 700)});
    const std::string path = bus->DevicePath();
    WriteAll(*device, {Command(0xFF)});
    EXPECT_FALSE(bus->DevicePresent());
    // 699 ms and then 1 ms more: the device must come back at exactly 700, neither early nor late.
    clock.Advance(milliseconds(699));
    EXPECT_FALSE(bus->DevicePresent());
    clock.Advance(milliseconds(1));
    EXPECT_TRUE(bus->DevicePresent());
    // The device that returns has a new path, so a program that kept the old one must enumerate
    // again.
    EXPECT_NE(bus->DevicePath(), path);
    EXPECT_EQ(bus->Mode(), DeviceMode::Application);
}

TEST_F(FaultTest, SwallowedAnswerTimesOutAfterTheFullBound) {
    StartWith({MakeFault(FaultKind::Swallow, AtCommand(0xFF))});
    const milliseconds start = Now();
    EXPECT_EQ(Ask(*device, {Command(0xFF)}, answer), ReadStatus::TimedOut);
    // The reader waits out its whole 1000 ms on the test's clock; a swallowed answer is not
    // reported any sooner.
    EXPECT_EQ(Now() - start, milliseconds(1000));
    EXPECT_EQ(Ask(*device, {Command(0xFF)}, answer), ReadStatus::Ok);
}

TEST_F(FaultTest, SwallowedCommandWithoutAnswerIsLost) {
    FaultPoint at = AtCommand(0x20);
    at.block = 250;
    StartWith({MakeFault(FaultKind::Swallow, at), MakeFault(FaultKind::Swallow, AtCommand(0xFD))});
    Report data = Payload({9, 9, 9});
    // The first three reports are one block write, the last is a restart command. Both commands
    // are swallowed: block 250 keeps its old pattern, and the device neither leaves the bus nor
    // raises an event.
    WriteAll(*device, {Command(0x20), Payload({250}), data, Command(0xFD)});
    EXPECT_EQ(bus->Block(250), Pattern(250));
    EXPECT_TRUE(bus->DevicePresent());
    EXPECT_TRUE(events.empty());
}

TEST_F(FaultTest, LateAnswerStaysQueuedForALaterRead) {
    StartWith({MakeFault(FaultKind::Late, AtCommand(0xFF), 300)});
    const milliseconds start = Now();
    WriteAll(*device, {Command(0xFF)});
    // The wait ends at 200 ms, before the answer due at 300 ms. The answer is not dropped with the
    // failed read.
    EXPECT_EQ(device->Read(answer, milliseconds(200)), ReadStatus::TimedOut);
    EXPECT_EQ(Now() - start, milliseconds(200));
    // The next request's read gets the late answer first, when it comes.
    ASSERT_EQ(ReadBlock(255, answer), ReadStatus::Ok);
    // The second read starts at 200 ms and returns at 300 ms, when the late answer arrives ahead
    // of the block.
    EXPECT_EQ(Now() - start, milliseconds(300));
    EXPECT_EQ(answer[2], 0x15);  // the device information, not block 255
    // The block's own answer is still queued behind it, so a caller that does not drain the queue
    // stays one answer behind.
    ASSERT_EQ(device->Read(answer, milliseconds(1000)), ReadStatus::Ok);
    EXPECT_TRUE(Holds(answer, Pattern(255)));
}

TEST_F(FaultTest, LateCommandWithoutAnswerActsLate) {
    StartWith({MakeFault(FaultKind::Late, AtCommand(0xFD), 400)});
    WriteAll(*device, {Command(0xFD)});
    // With no answer to delay, the command's effect is what comes late: present at 399 ms, gone at
    // 400.
    clock.Advance(milliseconds(399));
    EXPECT_TRUE(bus->DevicePresent());
    clock.Advance(milliseconds(1));
    EXPECT_FALSE(bus->DevicePresent());
}

TEST_F(FaultTest, StatusReplacesApplicationAnswerBytes) {
    StartWith({MakeFault(FaultKind::Status, AtCommand(0xFF), 0, 0x80)});
    // The read itself succeeds; the error is seen just in bytes 1 and 2 of the answer.
    ASSERT_EQ(Ask(*device, {Command(0xFF)}, answer), ReadStatus::Ok);
    EXPECT_EQ(answer[1], 0x80);
    EXPECT_EQ(answer[2], 0x80);
}

TEST_F(FaultTest, StatusRefusesABootLoaderFrame) {
    FaultPoint at;
    // Page and half together name one boot-loader frame, here the second half of page 90.
    at.page = 90;
    at.half = 1;
    StartWith({MakeFault(FaultKind::Status, at, 0, 0x04)}, DeviceMode::Bootloader);
    const auto answers = Program(*device, {{84, Filled(1)}, {90, Filled(2)}});
    // Begin line, two frames for each of two pages, end line. Index 4 is therefore the second
    // frame of page 90.
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[4], std::make_pair(std::uint8_t{0x04}, std::uint8_t{0x04}));
    EXPECT_EQ(bus->Block(90), Filled(0xFF));
    clock.Advance(milliseconds(5000));
    // The refused frame leaves the image incomplete, so the end line brings no restart.
    EXPECT_EQ(bus->Mode(), DeviceMode::Bootloader);
}

TEST_F(FaultTest, GarbageReplacesAnAnswer) {
    FaultPoint at = AtCommand(0x21);
    at.block = 255;
    StartWith({MakeFault(FaultKind::Garbage, at)});
    ASSERT_EQ(ReadBlock(255, answer), ReadStatus::Ok);
    EXPECT_FALSE(Holds(answer, Pattern(255)));
    // Just the contents are garbled; byte 0 still looks like a normal report.
    EXPECT_EQ(answer[0], 0);
    ASSERT_EQ(ReadBlock(255, answer), ReadStatus::Ok);
    EXPECT_TRUE(Holds(answer, Pattern(255)));
}

TEST_F(FaultTest, GarbageAfterACommandWithoutAnswerIsAnUnaskedReport) {
    StartWith({MakeFault(FaultKind::Garbage, AtCommand(0x40))});
    WriteAll(*device, {Command(0x40)});
    EXPECT_EQ(bus->TextCommands().size(), 1u);
    // The text command is carried out and expects no answer, so the garbage waits in the queue as
    // an extra report. A timeout of 0 takes what is queued without waiting, and the second read
    // shows that there was just one.
    EXPECT_EQ(device->Read(answer, milliseconds(0)), ReadStatus::Ok);
    EXPECT_EQ(device->Read(answer, milliseconds(0)), ReadStatus::TimedOut);
}

TEST_F(FaultTest, RefuseEnumerateHidesThePresentDevice) {
    StartWith({MakeFault(FaultKind::RefuseEnumerate, FaultPoint{}, 0, 0, 2)});
    EXPECT_TRUE(bus->Enumerate().empty());
    EXPECT_TRUE(bus->Enumerate().empty());
    EXPECT_EQ(bus->Enumerate().size(), 1u);
    EXPECT_EQ(Ask(*device, {Command(0xFF)}, answer), ReadStatus::Ok);  // still there all along
    // Hiding from enumeration is not a removal: the bus raises no event and the open handle keeps
    // working.
    EXPECT_TRUE(events.empty());
}

TEST_F(FaultTest, RefuseEnumerateArmedByTheUnlock) {
    // The point names the unlock command, so the three refusals begin with it and meet the program
    // when it looks for the boot-loader.
    StartWith({MakeFault(FaultKind::RefuseEnumerate, AtCommand(0xFE), 0, 0, 3)});
    WriteAll(*device, {Command(0xFE), UnlockReport(kUnlockText)});
    clock.Advance(milliseconds(1500));
    ASSERT_TRUE(bus->DevicePresent());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(bus->Enumerate().empty()) << i;
    }
    EXPECT_EQ(bus->Enumerate().size(), 1u);
}

TEST_F(FaultTest, FlapVanishesAndReturnsEveryOtherEnumeration) {
    FaultPoint at;
    at.mode = "bootloader";
    StartWith({MakeFault(FaultKind::Flap, at, 0, 0, 2)}, DeviceMode::Bootloader);
    std::vector<std::size_t> listed;
    for (int i = 0; i < 5; ++i) {
        listed.push_back(bus->Enumerate().size());
    }
    // Each of the two flaps takes a pair of enumerations, one where the device is gone and one
    // where it is back: 0, 1, 0, 1. The fifth finds it settled. Two removals and two arrivals make
    // the four events.
    EXPECT_EQ(listed, (std::vector<std::size_t>{0, 1, 0, 1, 1}));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, BusEvent::Kind::Removal);
    EXPECT_EQ(events[1].kind, BusEvent::Kind::Arrival);
    EXPECT_FALSE(device->Write(Command(0xFD)));  // the first appearance is gone
}

TEST_F(FaultTest, ExchangeIndexNamesOneWrittenReport) {
    FaultPoint second;
    // Written reports are counted from 1, so the fault waits for the second half of the block read
    // and the first passes untouched.
    second.exchange = 2;
    StartWith({MakeFault(FaultKind::Vanish, second)});
    ASSERT_TRUE(device->Write(Command(0x21)));
    EXPECT_TRUE(bus->DevicePresent());
    ASSERT_TRUE(device->Write(Payload({255, 0x40})));
    EXPECT_FALSE(bus->DevicePresent());
}

TEST_F(FaultTest, FaultOnAnEarlyReportStrikesTheCommandItBelongsTo) {
    FaultPoint first;
    first.exchange =
        1;  // the header of a block read: the answer comes only after its second report
    StartWith({MakeFault(FaultKind::Swallow, first)});
    // Swallowing the header loses the whole read: the second report is still sent, but it brings
    // no answer.
    EXPECT_EQ(ReadBlock(255, answer, milliseconds(100)), ReadStatus::TimedOut);
    EXPECT_EQ(ReadBlock(255, answer), ReadStatus::Ok);
}

TEST_F(FaultTest, OccurrenceCountsMatches) {
    FaultPoint at = AtCommand(0x21);
    // The first match passes, the second is struck, and the third passes again because the fault
    // strikes once.
    at.occurrence = 2;
    StartWith({MakeFault(FaultKind::Swallow, at)});
    EXPECT_EQ(ReadBlock(1, answer, milliseconds(100)), ReadStatus::Ok);
    EXPECT_EQ(ReadBlock(2, answer, milliseconds(100)), ReadStatus::TimedOut);
    EXPECT_EQ(ReadBlock(3, answer, milliseconds(100)), ReadStatus::Ok);
}

TEST_F(FaultTest, ModeLimitsWhereAFaultStrikes) {
    FaultPoint at = AtCommand(0xFD);
    // The device runs as the application, so the point does not match and the restart command is
    // not swallowed.
    at.mode = "bootloader";
    StartWith({MakeFault(FaultKind::Swallow, at)});
    WriteAll(*device, {Command(0xFD)});  // the application obeys
    EXPECT_FALSE(bus->DevicePresent());
}

}  // namespace
}  // namespace tarnwick::sim::test
