/*
 * Drives CUSBHardWare against a fake platform and compares the reports it writes and the results
 * it makes of the answers. A test queues reactions, which the fake uses up in order, one for a
 * written report, then calls a command and looks at written, readTimeouts or the handle counts. A
 * block's byte n travels as report byte n + 1, behind the id. Much of the rest concerns answers
 * that are missing, late or left over: a command has to report the failure and clear its outputs
 * instead of passing old bytes on.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "device/usb_hardware.h"
#include "fake_hid.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::AnswerWith;
using test::FakeInterface;
using test::FakePlatform;
using test::LateAnswerWith;
using test::MakeReport;
using test::NoAnswer;

constexpr auto kTimeout = 250ms;

DeviceSettings TestSettings() {
    DeviceSettings settings = DeviceSettings::Defaults();
    settings.readTimeout = kTimeout;
    return settings;
}

// The first listed value lands at report byte 1; byte 0 stays 0 for the id.
Report Bytes(std::initializer_list<std::uint8_t> payload) {
    return MakeReport(payload);
}

// The position counts from the id at byte 0. The copy writes the whole text, so from plus the text
// length must stay within the 65 bytes.
Report TextBytes(const std::string& text, std::size_t from = 1) {
    Report report{};
    std::copy(text.begin(), text.end(), report.begin() + static_cast<std::ptrdiff_t>(from));
    return report;
}

// Consecutive values make a shifted or swapped byte visible: Counting(0x40) runs from 0x40 to 0x7F
// over the 64 bytes.
FlashBlock Counting(std::uint8_t first) {
    FlashBlock block{};
    std::iota(block.begin(), block.end(), first);
    return block;
}

Report WithPayload(const FlashBlock& block) {
    Report report{};
    std::copy(block.begin(), block.end(), report.begin() + 1);
    return report;
}

test::Reaction AnswerWithBlock(const FlashBlock& block) {
    return test::Reaction{test::Reaction::Kind::Answer, WithPayload(block)};
}

// 80 bytes from 0x10 to 0x5F, of which a page sends the first 76: 12 shared, then 32 for each
// half.
std::vector<std::uint8_t> PageLine() {
    std::vector<std::uint8_t> line(80);
    std::iota(line.begin(), line.end(), std::uint8_t{0x10});
    return line;
}

class UsbHardwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = platform_.AddVelmora("/dev/hidraw7", u"VelmoraV4");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // an open device.
        ASSERT_EQ(hw_.OpenApplicationDevice(), 0);
    }

    // hw_ is built from platform_, so platform_ has to stand before it; members are built in this
    // order and destroyed in reverse.
    FakePlatform platform_;
    std::shared_ptr<FakeInterface> device_;
    CUSBHardWare hw_{platform_, TestSettings()};
};

// ---- opening -------------------------------------------------------------------------------

TEST(UsbHardwareOpen, NothingPresentLeavesTheConnectionEmpty) {
    FakePlatform platform;
    CUSBHardWare hw(platform, TestSettings());
    EXPECT_EQ(hw.OpenApplicationDevice(), 1);
    EXPECT_EQ(hw.NotConnected, 1);
    EXPECT_EQ(hw.DeviceHandle, nullptr);
    EXPECT_FALSE(hw.IsConnected());
    EXPECT_EQ(hw.OpenPath(), "");
}

TEST(UsbHardwareOpen, EachModeOpensOnlyItsOwnProduct) {
    FakePlatform platform;
    platform.AddVelmora("/dev/hidraw3", u"VelmoraBootloader");
    CUSBHardWare hw(platform, TestSettings());
    EXPECT_EQ(hw.OpenApplicationDevice(), 1);
    EXPECT_EQ(hw.OpenBootloaderDevice(), 0);
    EXPECT_TRUE(hw.IsConnected());
    EXPECT_EQ(hw.OpenPath(), "/dev/hidraw3");
}

TEST(UsbHardwareOpen, ManufacturerComesFromTheSettings) {
    FakePlatform platform;
    platform.AddVelmora("/dev/hidraw3", u"VelmoraV4", u"example.org");
    DeviceSettings settings = TestSettings();
    CUSBHardWare standard(platform, settings);
    EXPECT_EQ(standard.OpenApplicationDevice(), 1);
    settings.manufacturer = "example.org";
    CUSBHardWare custom(platform, settings);
    EXPECT_EQ(custom.OpenApplicationDevice(), 0);
}

TEST_F(UsbHardwareTest, ReplacedHandleIsClosed) {
    ASSERT_EQ(hw_.OpenApplicationDevice(), 0);
    // SetUp opened the device once already; two opens with one handle left show that the replaced
    // one was closed.
    EXPECT_EQ(device_->opens, 2);
    EXPECT_EQ(device_->openHandles, 1);

    platform_.Remove("/dev/hidraw7");
    // A search that finds nothing still gives up the old handle, so no command can go on using a
    // device that was removed.
    EXPECT_EQ(hw_.OpenApplicationDevice(), 1);
    EXPECT_EQ(hw_.DeviceHandle, nullptr);
    EXPECT_EQ(device_->openHandles, 0);
}

TEST(UsbHardwareOpen, DestructionClosesTheLastHandle) {
    FakePlatform platform;
    auto device = platform.AddVelmora("/dev/hidraw3", u"VelmoraV4");
    {
        // The inner scope runs the destructor while device is still there to be asked for its
        // count.
        CUSBHardWare hw(platform, TestSettings());
        ASSERT_EQ(hw.OpenApplicationDevice(), 0);
        ASSERT_EQ(device->openHandles, 1);
    }
    EXPECT_EQ(device->openHandles, 0);
}

// ---- the reports of every command ----------------------------------------------------------

struct CommandCase {
    const char* name;
    std::function<void(CUSBHardWare&)> run;
    std::vector<Report> expected;
};

std::vector<Report> PageReports() {
    const auto line = PageLine();
    Report first{};
    Report second{};
    // Built by hand from the layout: line bytes 0-11 at report bytes 1-12, the half index at 13,
    // 32 data bytes at 14-45 and the checksum at 46.
    std::copy_n(line.begin(), 12, first.begin() + 1);
    std::copy_n(line.begin(), 12, second.begin() + 1);
    first[13] = 0;
    second[13] = 1;
    std::copy_n(line.begin() + 12, 32, first.begin() + 14);
    std::copy_n(line.begin() + 44, 32, second.begin() + 14);
    // The sum runs over bytes 1 to 45, without the id, and keeps its low byte. The first half adds
    // up to 1650 = 0x672, giving 0x72; the second to 2675 = 0xA73, giving 0x73.
    for (Report* r : {&first, &second}) {
        (*r)[46] = static_cast<std::uint8_t>(std::accumulate(r->begin() + 1, r->begin() + 46, 0u));
    }
    return {first, second};
}

std::vector<CommandCase> CommandCases() {
    // The write_block lambda copies this block, as it runs long after this function has returned.
    const FlashBlock data = Counting(1);
    std::vector<CommandCase> cases = {
        {"restart",
         [](CUSBHardWare& hw) { (void)hw.RestartToApplication(); },
         {Bytes({0xAA, 0x55, 0xFD})}},
        {"write_block",
         [data](CUSBHardWare& hw) { (void)hw.WriteFlashBlock(0xF9, data); },
         {Bytes({0xAA, 0x55, 0x20}), Bytes({0xF9}), WithPayload(data)}},
        {"read_block",
         [](CUSBHardWare& hw) {
             // Block 255 goes out as 0xFF with 0x40 behind it. A write sends the number alone and
             // puts the 64 bytes in a third report.
             FlashBlock out{};
             (void)hw.ReadFlashBlock(255, out);
         },
         {Bytes({0xAA, 0x55, 0x21}), Bytes({0xFF, 0x40})}},
        {"bootloader",
         [](CUSBHardWare& hw) { (void)hw.RequestBootloader(); },
         {Bytes({0xAA, 0x55, 0xFE}), TextBytes("VLM-BOOT-UNLOCK-012345678")}},
        {"device_info",
         [](CUSBHardWare& hw) {
             FlashBlock out{};
             (void)hw.ReadDeviceInfo(out);
         },
         {Bytes({0xAA, 0x55, 0xFF})}},
        {"text_command", [](CUSBHardWare& hw) { (void)hw.SendTextCommand(); }, {[] {
             Report r = TextBytes("VELMORA-V4", 8);
             r[1] = 0xAA, r[2] = 0x55, r[3] = 0x40, r[4] = 0xFF, r[5] = 0x20, r[6] = 0x01,
             r[7] = 0x01;
             return r;
         }()}},
        {"script_command",
         [](CUSBHardWare& hw) {
             std::array<std::uint8_t, 64> buffer{};
             buffer.fill(0xEE);  // only bytes 0-9 travel
             const std::uint8_t line[] = {0xFF, 0x38, 1, 2, 3, 4, 5, 6, 7, 8};
             std::copy(std::begin(line), std::end(line), buffer.begin());
             (void)hw.SendScriptCommand(buffer);
         },
         {Bytes({0xFF, 0x38, 1, 2, 3, 4, 5, 6, 7, 8})}},
        {"program_page",
         [](CUSBHardWare& hw) {
             const auto line = PageLine();
             (void)hw.ProgramPage(line);
         },
         PageReports()},
    };
    return cases;
}

class UsbHardwareCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(UsbHardwareCommands, WritesExactlyTheseReports) {
    FakePlatform platform;
    auto device = platform.AddVelmora("/dev/hidraw1", u"VelmoraV4");
    CUSBHardWare hw(platform, TestSettings());
    ASSERT_EQ(hw.OpenApplicationDevice(), 0);

    GetParam().run(hw);

    // Comparing whole vectors also fixes the number and order of the reports and the zeros that
    // fill them up.
    EXPECT_EQ(device->written, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, UsbHardwareCommands, ::testing::ValuesIn(CommandCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- answers -------------------------------------------------------------------------------

TEST_F(UsbHardwareTest, ReadFlashBlockDeliversAnswerBytesOneToSixtyFour) {
    const FlashBlock block = Counting(0x40);
    // A block read writes two reports, the command and the block number, and the answer belongs to
    // the second.
    device_->reactions = {NoAnswer(), AnswerWithBlock(block)};
    FlashBlock out{};
    EXPECT_EQ(hw_.ReadFlashBlock(250, out), Exchange::Ok);
    EXPECT_EQ(out, block);
}

TEST_F(UsbHardwareTest, WriteFlashBlockReadsNothing) {
    EXPECT_TRUE(hw_.WriteFlashBlock(249, Counting(3)));
    EXPECT_EQ(device_->written.size(), 3u);
    // An empty list means no read was tried at all, not even one with a zero wait.
    EXPECT_TRUE(device_->readTimeouts.empty());
}

TEST_F(UsbHardwareTest, ScriptCommandSucceedsOnlyOnStatusOk) {
    for (const std::uint8_t status : {std::uint8_t{0x20}, std::uint8_t{0x01}}) {
        // Byte 0 is 0x01 in both rounds, so the outcome hangs on byte 1, where 0x20 means success.
        device_->reactions = {AnswerWith({0x01, status, 0x77})};
        std::array<std::uint8_t, 64> buffer{0xFF, 0x3B};
        EXPECT_EQ(hw_.SendScriptCommand(buffer), status == 0x20);
        EXPECT_EQ(buffer[0], 0x01);  // the answer overwrote the command
        EXPECT_EQ(buffer[1], status);
        EXPECT_EQ(buffer[2], 0x77);
    }
}

TEST_F(UsbHardwareTest, DeviceTypeIsTheTextInBytes48To63) {
    struct Case {
        std::string bytes;  // block bytes 48 onwards
        std::u16string text;
    };
    // Lengths are given where a string holds zeros, since building it from a bare literal would
    // stop at the first one. The text ends there: "Pro", a zero and "junk" give Pro.
    const Case cases[] = {
        {std::string(16, '\0'), u""},
        {"ABCDEFGHIJKLMNOP", u"ABCDEFGHIJKLMNOP"},  // all 16 when none is zero
        {std::string("Pro\0junk", 8), u"Pro"},
        {"Typ\xE9", u"Typ\u00E9"},  // each byte widened as Latin-1
    };
    for (const Case& c : cases) {
        FlashBlock block{};
        std::copy(c.bytes.begin(), c.bytes.end(), block.begin() + 48);
        device_->reactions = {NoAnswer(), AnswerWithBlock(block)};
        const DeviceTypeText type = hw_.ReadDeviceType();
        EXPECT_EQ(type.exchange, Exchange::Ok);
        EXPECT_EQ(type.text, c.text);
        EXPECT_EQ(device_->written.back(), Bytes({254, 0x40}));
    }
}

TEST_F(UsbHardwareTest, LoadDeviceInfoGivesTheVersionWord) {
    device_->reactions = {AnswerWith({0x5A, 0x15, 0x00, 0x33})};
    EXPECT_EQ(hw_.LoadDeviceInfo(), Exchange::Ok);
    // Bytes 1 and 2 form the word, low byte first: 0x15 and 0x00 give 0x0015. The neighbours 0x5A
    // and 0x33 would show a wrong offset.
    EXPECT_EQ(hw_.FirmwareVersionWord(), 0x0015);
    EXPECT_EQ(hw_.DeviceInfo[0], 0x5A);
    EXPECT_EQ(hw_.DeviceInfo[3], 0x33);
}

TEST_F(UsbHardwareTest, PatchTypeBlockReplacesBytes16To31Only) {
    const FlashBlock before = Counting(0x80);
    // Two reads of two reports each take four reactions; the write that follows needs no answer.
    device_->reactions = {NoAnswer(), AnswerWithBlock(before), NoAnswer(), AnswerWithBlock(before)};
    std::array<std::uint8_t, 16> patch{};
    ASSERT_TRUE(hw_.PatchTypeBlock(patch));

    // Read twice (the two answers must agree), then written.
    ASSERT_EQ(device_->written.size(), 7u);
    // Reports 0-1 and 2-3 are the reads, 4-6 the write: command, block number, data.
    EXPECT_EQ(device_->written[1], Bytes({254, 0x40}));
    EXPECT_EQ(device_->written[3], Bytes({254, 0x40}));
    EXPECT_EQ(device_->written[5], Bytes({254}));
    FlashBlock expected = before;
    std::fill(expected.begin() + 16, expected.begin() + 32, 0);
    EXPECT_EQ(device_->written[6], WithPayload(expected));
}

TEST_F(UsbHardwareTest, PatchConfigBlockSetsBytes33To36Only) {
    const FlashBlock before = Counting(0x01);
    device_->reactions = {NoAnswer(), AnswerWithBlock(before), NoAnswer(), AnswerWithBlock(before)};
    ASSERT_TRUE(hw_.PatchConfigBlock());

    ASSERT_EQ(device_->written.size(), 7u);
    EXPECT_EQ(device_->written[1], Bytes({255, 0x40}));
    EXPECT_EQ(device_->written[3], Bytes({255, 0x40}));
    EXPECT_EQ(device_->written[5], Bytes({255}));
    FlashBlock expected = before;
    // Before the patch the four places held 0x22 to 0x25, so none of the new values could be a
    // leftover.
    expected[33] = 0x00, expected[34] = 0x00, expected[35] = 0x01, expected[36] = 0xF4;
    EXPECT_EQ(device_->written[6], WithPayload(expected));
}

TEST_F(UsbHardwareTest, PatchWithTwoDifferentAnswersWritesNothing) {
    // A block answer has no check of its own: random bytes or an error status in its first
    // bytes would be written back over the configuration.
    FlashBlock damaged = Counting(0x01);
    damaged[0] = 0x02;
    device_->reactions = {NoAnswer(), AnswerWithBlock(damaged), NoAnswer(),
                          AnswerWithBlock(Counting(0x01))};
    EXPECT_FALSE(hw_.PatchConfigBlock());
    EXPECT_EQ(device_->written.size(), 4u) << "two reads, no write";
}

TEST_F(UsbHardwareTest, PatchWithoutAFreshBlockWritesNothing) {
    // Writing back a block that was never read would wipe it.
    EXPECT_FALSE(hw_.PatchConfigBlock());
    EXPECT_FALSE(hw_.PatchTypeBlock({}));
    // Byte 3 of a command report holds the command, 0x20 for a block write; in a block number
    // report it is 0.
    for (const Report& report : device_->written) {
        EXPECT_NE(report[3], 0x20) << "a block write went out";
    }
}

struct PageCase {
    const char* name;
    test::Reaction first;
    test::Reaction second;
    // The first answer's bytes fill the top and middle byte, the second's the middle and low one.
    // Answers 01 20 and 02 00 meet in the middle as 0x22, giving 0x012200; a silent half adds
    // zeros.
    std::uint32_t value;
    // True only when both halves were answered, whatever the answers say; a rejected half still
    // counts.
    bool answered;
};

class UsbHardwarePages : public UsbHardwareTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(UsbHardwarePages, ComposesTheTwoAnswers) {
    device_->reactions = {GetParam().first, GetParam().second};
    const auto line = PageLine();
    const PageStatus status = hw_.ProgramPage(line);
    EXPECT_EQ(status.value, GetParam().value);
    EXPECT_EQ(status.answered, GetParam().answered);
    EXPECT_EQ(device_->written.size(), 2u);  // the second half goes whatever the first said
}

INSTANTIATE_TEST_SUITE_P(Table, UsbHardwarePages,
                         ::testing::Values(PageCase{"both_good", AnswerWith({0x01, 0x20}),
                                                    AnswerWith({0x01, 0x20}), 0x012120, true},
                                           PageCase{"second_rejected", AnswerWith({0x01, 0x20}),
                                                    AnswerWith({0x02, 0x00}), 0x012200, true},
                                           PageCase{"first_silent", NoAnswer(),
                                                    AnswerWith({0x01, 0x20}), 0x000120, false},
                                           PageCase{"second_silent", AnswerWith({0x01, 0x20}),
                                                    NoAnswer(), 0x012000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- time bound, stale and late answers -----------------------------------------------------

TEST_F(UsbHardwareTest, EveryReadWaitsAtMostTheSetting) {
    // One reaction per written report: the first information request, two for the block read, then
    // a late one for the second information request. The page finds none left.
    device_->reactions = {AnswerWith({1}), NoAnswer(), NoAnswer(), LateAnswerWith({2})};
    FlashBlock out{};
    (void)hw_.ReadDeviceInfo(out);
    (void)hw_.ReadFlashBlock(1, out);
    (void)hw_.ReadDeviceInfo(out);
    const auto line = PageLine();
    (void)hw_.ProgramPage(line);

    ASSERT_FALSE(device_->readTimeouts.empty());
    int waiting = 0;
    for (const auto timeout : device_->readTimeouts) {
        EXPECT_TRUE(timeout == kTimeout || timeout == 0ms) << timeout.count();
        waiting += timeout == kTimeout ? 1 : 0;
    }
    // Four commands, each with at least one real wait; a run of zero waits alone would satisfy the
    // loop.
    EXPECT_GE(waiting, 4);
}

enum class Failure { TimedOut, ReadFailed, WriteFailed, NoDevice };

class UsbHardwareStale : public UsbHardwareTest, public ::testing::WithParamInterface<Failure> {
protected:
    // First a good answer, so that there is an old answer to pass off; then the failure.
    void AnswerOnceThenFail() {
        // Chosen to look like success if it were reused: byte 1 is the 0x20 a script command
        // accepts, and bytes 1 and 2 would read as version 0x2120.
        device_->reactions = {AnswerWith({0x20, 0x20, 0x21, 0x00, 0x99})};
        FlashBlock first{};
        ASSERT_EQ(hw_.ReadDeviceInfo(first), Exchange::Ok);
        ASSERT_EQ(first[0], 0x20);
        device_->reactions = {AnswerWith({0x20, 0x20, 0x21})};  // would be fresh if it got through
        switch (GetParam()) {
        case Failure::TimedOut:
            device_->reactions = {NoAnswer()};
            break;
        case Failure::ReadFailed:
            device_->readsFail = true;
            break;
        case Failure::WriteFailed:
            // Far more failures than a command writes reports, so no later write gets through.
            device_->writeResults.assign(64, false);
            break;
        case Failure::NoDevice:
            // The failed search after the removal drops the handle, and the commands then meet a
            // null one.
            platform_.Remove("/dev/hidraw7");
            ASSERT_EQ(hw_.OpenApplicationDevice(), 1);
            break;
        }
    }
    Exchange Expected() const {
        switch (GetParam()) {
        case Failure::TimedOut:
            return Exchange::TimedOut;
        case Failure::ReadFailed:
            return Exchange::ReadFailed;
        case Failure::WriteFailed:
            return Exchange::WriteFailed;
        case Failure::NoDevice:
            return Exchange::NoDevice;
        }
        // No listed enumerator gets here. Ok makes the comparison fail for one that is added
        // without a case.
        return Exchange::Ok;
    }
    static bool AllZero(std::span<const std::uint8_t> bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    }
};

TEST_P(UsbHardwareStale, ReadDeviceInfoNeverPassesOffTheOldAnswer) {
    AnswerOnceThenFail();
    FlashBlock out{};
    // A filler other than zero shows that the command cleared the block itself rather than leaving
    // it untouched.
    out.fill(0xCC);
    EXPECT_EQ(hw_.ReadDeviceInfo(out), Expected());
    EXPECT_TRUE(AllZero(out));
    EXPECT_TRUE(AllZero(std::span(hw_.ReceiveBuffer).first(kReportSize)));
}

TEST_P(UsbHardwareStale, LoadDeviceInfoDoesNotKeepTheOldVersion) {
    AnswerOnceThenFail();
    EXPECT_EQ(hw_.LoadDeviceInfo(), Expected());
    EXPECT_EQ(hw_.FirmwareVersionWord(), 0);
}

TEST_P(UsbHardwareStale, ScriptCommandIsNotOkOnTheOldAnswer) {
    AnswerOnceThenFail();
    std::array<std::uint8_t, 64> buffer{0xFF, 0x38};
    EXPECT_FALSE(hw_.SendScriptCommand(buffer));
    // The buffer went in holding the command, so zeros mean that neither the old answer nor the
    // command is left for the caller to read as a reply.
    EXPECT_TRUE(AllZero(buffer));
}

TEST_P(UsbHardwareStale, PageIsNotAnsweredOnTheOldAnswer) {
    AnswerOnceThenFail();
    const auto line = PageLine();
    const PageStatus status = hw_.ProgramPage(line);
    EXPECT_FALSE(status.answered);
    EXPECT_EQ(status.value, 0u);
}

TEST_P(UsbHardwareStale, TypeIsEmpty) {
    AnswerOnceThenFail();
    const DeviceTypeText type = hw_.ReadDeviceType();
    EXPECT_EQ(type.exchange, Expected());
    EXPECT_TRUE(type.text.empty());
}

INSTANTIATE_TEST_SUITE_P(Failures, UsbHardwareStale,
                         ::testing::Values(Failure::TimedOut, Failure::ReadFailed,
                                           Failure::WriteFailed, Failure::NoDevice));

TEST_F(UsbHardwareTest, LateAnswerIsNotTakenForTheNextOne) {
    const FlashBlock block = Counting(0x30);
    // The first reaction answers the information request after its wait has run out; the other two
    // belong to the two reports of the block read.
    device_->reactions = {LateAnswerWith({0xAB, 0x21, 0x00}), NoAnswer(), AnswerWithBlock(block)};
    FlashBlock info{};
    ASSERT_EQ(hw_.ReadDeviceInfo(info), Exchange::TimedOut);

    FlashBlock out{};
    EXPECT_EQ(hw_.ReadFlashBlock(200, out), Exchange::Ok);
    EXPECT_EQ(out, block);
}

TEST_F(UsbHardwareTest, LateFirstHalfAnswerIsNotTakenForTheSecond) {
    // Taken for the second half's answer, the late 01 20 would give 0x000120.
    device_->reactions = {LateAnswerWith({0x01, 0x20}), AnswerWith({0x02, 0x00})};
    const auto line = PageLine();
    const PageStatus status = hw_.ProgramPage(line);
    EXPECT_FALSE(status.answered);
    EXPECT_EQ(status.value, 0x000200u);  // B's own bytes, not the first half's late answer
}

TEST_F(UsbHardwareTest, ReportsWaitingBeforeARequestAreDropped) {
    // Had the first waiting report been taken as the answer, the version would read 0xBEAD.
    device_->ready = {MakeReport({0xDE, 0xAD, 0xBE}), MakeReport({0xEF})};
    device_->reactions = {AnswerWith({0x00, 0x21, 0x00})};
    EXPECT_EQ(hw_.LoadDeviceInfo(), Exchange::Ok);
    EXPECT_EQ(hw_.FirmwareVersionWord(), 0x0021);
}

// ---- writes that fail, no device ----------------------------------------------------------

TEST_F(UsbHardwareTest, SeveralReportCommandsStopAtTheFirstFailedWrite) {
    struct Case {
        const char* name;
        std::function<bool(CUSBHardWare&)> run;
        // Counts writes from 0: with 1, the command report goes out and the block number fails.
        std::size_t failAt;
    };
    const Case cases[] = {
        {"write_block_number", [](CUSBHardWare& hw) { return hw.WriteFlashBlock(1, {}); }, 1},
        {"write_block_header", [](CUSBHardWare& hw) { return hw.WriteFlashBlock(1, {}); }, 0},
        {"bootloader_header", [](CUSBHardWare& hw) { return hw.RequestBootloader(); }, 0},
        {"read_block_header",
         [](CUSBHardWare& hw) {
             FlashBlock out{};
             return hw.ReadFlashBlock(1, out) == Exchange::Ok;
         },
         0},
        {"page_first_half",
         [](CUSBHardWare& hw) {
             // An unanswered first half still lets the second go, but a failed write ends the
             // page.
             const auto line = PageLine();
             return hw.ProgramPage(line).answered;
         },
         0},
        {"restart", [](CUSBHardWare& hw) { return hw.RestartToApplication(); }, 0},
        {"text_command", [](CUSBHardWare& hw) { return hw.SendTextCommand(); }, 0},
    };
    for (const Case& c : cases) {
        device_->written.clear();
        device_->writeResults.assign(c.failAt + 1, true);
        device_->writeResults[c.failAt] = false;
        EXPECT_FALSE(c.run(hw_)) << c.name;
        // The fake records the failing report too, so failAt + 1 means that nothing followed it.
        EXPECT_EQ(device_->written.size(), c.failAt + 1) << c.name;
    }
}

TEST(UsbHardwareNoDevice, EveryOperationReturnsAtOnce) {
    FakePlatform platform;
    CUSBHardWare hw(platform, TestSettings());
    // The failed search leaves a null handle, and each command below has to report that in its own
    // way: false, NoDevice or answered unset.
    ASSERT_EQ(hw.OpenApplicationDevice(), 1);
    FlashBlock out{};
    std::array<std::uint8_t, 64> buffer{0xFF, 0x38};
    const auto line = PageLine();

    EXPECT_FALSE(hw.RestartToApplication());
    EXPECT_FALSE(hw.WriteFlashBlock(1, out));
    EXPECT_EQ(hw.ReadFlashBlock(1, out), Exchange::NoDevice);
    EXPECT_FALSE(hw.RequestBootloader());
    EXPECT_EQ(hw.ReadDeviceInfo(out), Exchange::NoDevice);
    EXPECT_EQ(hw.LoadDeviceInfo(), Exchange::NoDevice);
    EXPECT_EQ(hw.ReadDeviceType().exchange, Exchange::NoDevice);
    EXPECT_FALSE(hw.SendScriptCommand(buffer));
    EXPECT_FALSE(hw.ProgramPage(line).answered);
    EXPECT_FALSE(hw.PatchTypeBlock({}));
    EXPECT_FALSE(hw.PatchConfigBlock());
    EXPECT_FALSE(hw.SendTextCommand());
}

}  // namespace
}  // namespace tarnwick
