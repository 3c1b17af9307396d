/*
 * Builds the reports, block contents and bus that the simulator tests work with. The free
 * functions make 65-byte reports whose payload starts at byte 1, and BusTest sends them through a
 * device handle and reads the answers. A test calls Start first, since the other helpers that use
 * the bus need it to exist, then opens a device. Time moves on the fixture's clock, which the bus
 * shares.
 */
#include "tests/sim/sim_test_support.h"

#include <algorithm>

#include "tests/test_platform.h"

namespace tarnwick::sim::test {

DeviceSettings TestSettings() {
    DeviceSettings settings;
    settings.manufacturer = kManufacturer;
    settings.unlockText = kUnlockText;
    settings.textCommand = kTextCommand;
    settings.readTimeout = milliseconds(1000);
    return settings;
}

// Bytes not given stay 0, byte 0 included. The list may hold at most 64 bytes, as the copy does
// not check the length.
Report Payload(std::initializer_list<std::uint8_t> bytes) {
    Report report{};
    std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
    return report;
}

Report Command(std::uint8_t code) {
    return Payload({0xAA, 0x55, code});
}

Report UnlockReport(const std::string& key) {
    Report report{};
    // A longer key is cut at 64 characters, which is all that fits after byte 0; a shorter one
    // leaves zeros behind it.
    std::copy_n(key.begin(), std::min<std::size_t>(key.size(), 64), report.begin() + 1);
    return report;
}

Report BeginLine() {
    return Payload({0xFF, 0x38, 1, 2, 3, 4, 5, 6, 7, 8});
}
Report EndLine() {
    return Payload({0xFF, 0x3B, 1, 2, 3, 4, 5, 6, 7, 8});
}

std::array<Report, 2> PageReports(int page, const FlashBlock& data) {
    // 12 header bytes and 64 data bytes. The header has the same layout as the begin and end lines
    // up to byte 9, then the page number.
    std::array<std::uint8_t, 76> line{};
    line[0] = 0xFF;
    line[1] = 0x39;
    for (int i = 2; i < 10; ++i) {
        line[i] = static_cast<std::uint8_t>(i - 1);
    }
    // High byte first: page 300 gives 0x01, 0x2C.
    line[10] = static_cast<std::uint8_t>(page >> 8);
    line[11] = static_cast<std::uint8_t>(page & 0xFF);
    std::copy(data.begin(), data.end(), line.begin() + 12);
    Frame first{};
    Frame second{};
    BuildPageFrames(line, first, second);
    std::array<Report, 2> reports{};
    std::copy(first.begin(), first.end(), reports[0].begin() + 1);
    std::copy(second.begin(), second.end(), reports[1].begin() + 1);
    return reports;
}

FlashBlock Filled(std::uint8_t value) {
    FlashBlock block{};
    block.fill(value);
    return block;
}

// Byte 0 equals the block number, so blocks 0 to 255 all differ. Block 250 starts 0xFA, 0xFB,
// 0xF8.
FlashBlock Pattern(int block) {
    FlashBlock data{};
    for (int i = 0; i < 64; ++i) {
        data[i] = static_cast<std::uint8_t>(block ^ i);
    }
    return data;
}

TempDir::TempDir() {
    path_ = tarnwick::test::MakeUniqueTempDir("tarnwick-sim");
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code code;
    std::filesystem::remove_all(path_, code);
}

void BusTest::Start(Scenario scenario) {
    // The new bus is built before the old one is destroyed, so a test that starts twice calls
    // bus.reset() in between. Neither the clock nor events is reset here.
    bus = std::make_unique<VirtualBus>(clock, std::move(scenario), TestSettings());
    bus->Subscribe([this](const BusEvent& event) { events.push_back(event); });
}

Scenario BusTest::Quick() const {
    Scenario scenario;
    scenario.usbMs = 0;
    scenario.pageMs = 0;
    scenario.reenumerateMs = 1500;
    return scenario;
}

std::unique_ptr<HidDevice> BusTest::OpenDevice() {
    // Looked up on each call, because a device that re-enumerates gets a new path.
    const std::string path = bus->DevicePath();
    return path.empty() ? nullptr : bus->Open(path);
}

void BusTest::WriteAll(HidDevice& device, std::initializer_list<Report> reports) {
    for (const Report& report : reports) {
        EXPECT_TRUE(device.Write(report));
    }
}

ReadStatus BusTest::Ask(HidDevice& device, std::initializer_list<Report> reports, Report& answer) {
    WriteAll(device, reports);
    return device.Read(answer, milliseconds(1000));
}

std::unique_ptr<HidDevice> BusTest::EnterBootloader(HidDevice& application) {
    WriteAll(application, {Command(0xFE), UnlockReport(kUnlockText)});
    // Far longer than the 1500 ms that Quick sets, so the device is back before it is opened.
    clock.Advance(milliseconds(60000));
    EXPECT_EQ(bus->Mode(), DeviceMode::Bootloader);
    return OpenDevice();
}

std::vector<std::pair<std::uint8_t, std::uint8_t>> BusTest::Program(
    HidDevice& boot, const std::map<int, FlashBlock>& pages) {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> answers;
    auto exchange = [&](const Report& report) {
        Report answer{};
        EXPECT_TRUE(boot.Write(report));
        EXPECT_EQ(boot.Read(answer, milliseconds(1000)), ReadStatus::Ok);
        answers.emplace_back(answer[1], answer[2]);
    };
    exchange(BeginLine());
    // The map yields pages in ascending order. Each frame is answered separately, so one page
    // gives four answers: begin, two halves, end.
    for (const auto& [page, data] : pages) {
        const auto frames = PageReports(page, data);
        exchange(frames[0]);
        exchange(frames[1]);
    }
    exchange(EndLine());
    return answers;
}

}  // namespace tarnwick::sim::test
