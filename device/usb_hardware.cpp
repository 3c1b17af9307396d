#include "device/usb_hardware.h"

#include <algorithm>
#include <utility>

#include "device/hid_discovery.h"
#include "device/page_frames.h"
#include "device/protocol.h"

namespace tarnwick {

namespace {

constexpr std::uint8_t kTypeBlock = 254;
constexpr std::uint8_t kConfigBlock = 255;
constexpr std::size_t kTypeTextFirst = 48;
constexpr std::size_t kTypeTextLength = 16;
constexpr std::size_t kTypePatchFirst = 16;
constexpr std::size_t kConfigPatchFirst = 33;
constexpr std::array<std::uint8_t, 4> kConfigPatch{0x00, 0x00, 0x01, 0xF4};  // 500, big-endian

constexpr std::size_t kScriptCommandLength = 10;
constexpr std::size_t kPageLineMin = 76;

// A device that keeps sending reports nobody asked for must not keep a drain going for ever.
constexpr int kMaxDrainedReports = 256;
// Stragglers worth waiting for; more timed-out requests than this are not worth a wait each.
constexpr int kMaxLateAnswers = 4;

Report CommandReport(std::uint8_t command) {
    Report report{};
    report[1] = kHeader1;
    report[2] = kHeader2;
    report[3] = command;
    return report;
}

Report PayloadReport(std::span<const std::uint8_t> payload) {
    Report report{};
    std::copy_n(payload.begin(), std::min(payload.size(), kReportSize - 1), report.begin() + 1);
    return report;
}

Report TextReport(const std::string& text, std::size_t length) {
    Report report{};
    std::copy_n(text.begin(), std::min(text.size(), length), report.begin() + 1);
    return report;
}

}  // namespace

CUSBHardWare::CUSBHardWare(HidPlatform& platform, DeviceSettings settings)
    : platform_(platform), settings_(std::move(settings)) {}

CUSBHardWare::~CUSBHardWare() {
    std::lock_guard lock(DeviceLock);
    DeviceHandle.reset();
}

int CUSBHardWare::OpenApplicationDevice() {
    return OpenDeviceByProduct(kApplicationProduct, std::nullopt);
}

int CUSBHardWare::OpenBootloaderDevice() {
    return OpenDeviceByProduct(kBootloaderProduct, std::nullopt);
}

int CUSBHardWare::OpenApplicationDevice(const std::optional<std::string>& location) {
    return OpenDeviceByProduct(kApplicationProduct, location);
}

int CUSBHardWare::OpenBootloaderDevice(const std::optional<std::string>& location) {
    return OpenDeviceByProduct(kBootloaderProduct, location);
}

int CUSBHardWare::OpenDeviceByProduct(const char* product,
                                      const std::optional<std::string>& location) {
    std::lock_guard lock(DeviceLock);
    FindOutcome outcome = FindHidDevice(platform_, kVelmoraVendorId, settings_.manufacturer,
                                        kVelmoraProductId, product, location);
    // The replaced handle closes here, under the lock, so no exchange can be using it.
    DeviceHandle = std::move(outcome.device);
    openLocation_ = std::move(outcome.location);
    seenElsewhere_ = std::move(outcome.elsewhere);
    NotConnected = DeviceHandle ? 0 : 1;
    // Answers still owed by the old handle can never arrive on the new one.
    lateAnswers_ = 0;
    return NotConnected;
}

bool CUSBHardWare::WriteReport(const Report& report) {
    return DeviceHandle && DeviceHandle->Write(report);
}

Exchange CUSBHardWare::ReadAnswer() {
    // Cleared first: whatever happens below, nobody finds the previous answer here.
    std::fill_n(ReceiveBuffer.begin(), kReportSize, std::uint8_t{0});
    if (!DeviceHandle) {
        return Exchange::NoDevice;
    }
    Report answer{};
    switch (DeviceHandle->Read(answer, settings_.readTimeout)) {
    case ReadStatus::Ok:
        answer[0] = 0;
        std::copy(answer.begin(), answer.end(), ReceiveBuffer.begin());
        return Exchange::Ok;
    case ReadStatus::TimedOut:
        // The device may still answer; that answer belongs to this request, not the next.
        lateAnswers_ = std::min(lateAnswers_ + 1, kMaxLateAnswers);
        return Exchange::TimedOut;
    case ReadStatus::Failed:
        break;
    }
    return Exchange::ReadFailed;
}

// One request of one or more reports and its answer, left in ReceiveBuffer (zeros unless it
// came fresh). Stops at the first report that does not go through.
Exchange CUSBHardWare::Ask(std::initializer_list<Report> requests) {
    std::fill_n(ReceiveBuffer.begin(), kReportSize, std::uint8_t{0});
    if (!DeviceHandle) {
        return Exchange::NoDevice;
    }
    DropStaleAnswers();
    for (const Report& request : requests) {
        if (!WriteReport(request)) {
            return Exchange::WriteFailed;
        }
    }
    return ReadAnswer();
}

// Hands the answer's payload to the caller, or zeros when it did not come fresh.
Exchange CUSBHardWare::TakeAnswer(Exchange exchange, FlashBlock& out) const {
    out.fill(0);
    if (exchange == Exchange::Ok) {
        std::copy_n(ReceiveBuffer.begin() + 1, out.size(), out.begin());
    }
    return exchange;
}

void CUSBHardWare::DropStaleAnswers() {
    if (!DeviceHandle) {
        return;
    }
    Report discard{};
    // Answers to requests that timed out: give each the same time bound once more.
    for (; lateAnswers_ > 0; --lateAnswers_) {
        if (DeviceHandle->Read(discard, settings_.readTimeout) == ReadStatus::Failed) {
            break;
        }
    }
    lateAnswers_ = 0;
    // Anything else already waiting (an unsolicited report, a duplicate answer).
    for (int i = 0; i < kMaxDrainedReports; ++i) {
        if (DeviceHandle->Read(discard, std::chrono::milliseconds(0)) != ReadStatus::Ok) {
            break;
        }
    }
}

bool CUSBHardWare::RestartToApplication() {
    std::lock_guard lock(DeviceLock);
    return WriteReport(CommandReport(kCmdRestart));
}

bool CUSBHardWare::WriteFlashBlock(std::uint8_t block, const FlashBlock& data) {
    std::lock_guard lock(DeviceLock);
    Report number{};
    number[1] = block;
    // Stop at the first report that did not go through: the device must not take the next
    // command's report for the rest of this one.
    return WriteReport(CommandReport(kCmdWriteBlock)) && WriteReport(number) &&
           WriteReport(PayloadReport(data));
}

Exchange CUSBHardWare::ReadFlashBlock(std::uint8_t block, FlashBlock& out) {
    std::lock_guard lock(DeviceLock);
    Report request{};
    request[1] = block;
    request[2] = static_cast<std::uint8_t>(out.size());
    return TakeAnswer(Ask({CommandReport(kCmdReadBlock), request}), out);
}

bool CUSBHardWare::RequestBootloader() {
    std::lock_guard lock(DeviceLock);
    return WriteReport(CommandReport(kCmdBootloader)) &&
           WriteReport(TextReport(settings_.unlockText, kUnlockLength));
}

Exchange CUSBHardWare::ReadDeviceInfo(FlashBlock& out) {
    std::lock_guard lock(DeviceLock);
    return TakeAnswer(Ask({CommandReport(kCmdDeviceInfo)}), out);
}

Exchange CUSBHardWare::LoadDeviceInfo() {
    std::lock_guard lock(DeviceLock);
    FlashBlock info{};
    const Exchange exchange = ReadDeviceInfo(info);
    // Zeros when nothing came: an old version word must not pass for the device's answer.
    std::copy_n(info.begin(), DeviceInfo.size(), DeviceInfo.begin());
    return exchange;
}

DeviceTypeText CUSBHardWare::ReadDeviceType() {
    std::lock_guard lock(DeviceLock);
    FlashBlock block{};
    DeviceTypeText type;
    type.exchange = ReadFlashBlock(kTypeBlock, block);
    for (std::size_t i = kTypeTextFirst; i < kTypeTextFirst + kTypeTextLength && block[i] != 0;
         ++i) {
        type.text.push_back(static_cast<char16_t>(block[i]));  // Latin-1: each byte its own unit
    }
    return type;
}

bool CUSBHardWare::SendScriptCommand(std::span<std::uint8_t> buffer) {
    std::lock_guard lock(DeviceLock);
    std::fill_n(ReceiveBuffer.begin(), kReportSize, std::uint8_t{0});
    Exchange exchange = Exchange::NoDevice;
    if (buffer.size() >= kScriptCommandLength) {
        exchange = Ask({PayloadReport(buffer.first(kScriptCommandLength))});
    }
    // The caller reads the answer from its buffer: zeros when no fresh answer came.
    std::copy_n(ReceiveBuffer.begin() + 1, std::min(buffer.size(), kReportSize - 1),
                buffer.begin());
    return exchange == Exchange::Ok && ReceiveBuffer[2] == kStatusOk;
}

PageStatus CUSBHardWare::ProgramPage(std::span<const std::uint8_t> line) {
    std::lock_guard lock(DeviceLock);
    std::fill_n(ReceiveBuffer.begin(), kReportSize, std::uint8_t{0});
    PageStatus status;
    if (!DeviceHandle || line.size() < kPageLineMin) {
        return status;
    }
    Frame first{};
    Frame second{};
    BuildPageFrames(line, first, second);

    const Exchange firstExchange = Ask({PayloadReport(first)});
    if (firstExchange == Exchange::WriteFailed) {
        return status;  // without its first half, the second half would complete nothing
    }
    const std::uint8_t a1 = ReceiveBuffer[1];
    const std::uint8_t a2 = ReceiveBuffer[2];

    // The second half goes whatever the first answer said; the device judges each half.
    const Exchange secondExchange = Ask({PayloadReport(second)});
    if (secondExchange == Exchange::WriteFailed) {
        status.value = (std::uint32_t{a1} << 16) | (std::uint32_t{a2} << 8);
        return status;
    }
    const std::uint8_t b1 = ReceiveBuffer[1];
    const std::uint8_t b2 = ReceiveBuffer[2];

    status.value = (std::uint32_t{a1} << 16) | (std::uint32_t(a2 | b1) << 8) | b2;
    status.answered = firstExchange == Exchange::Ok && secondExchange == Exchange::Ok;
    return status;
}

bool CUSBHardWare::ReadBlockForPatch(std::uint8_t number, FlashBlock& block) {
    // A block answer carries no block number and no check: an error status, random bytes or a
    // straggler to an earlier request would pass for the block, and writing it back would wipe
    // the configuration. Only two fresh answers that agree are taken.
    FlashBlock again{};
    return ReadFlashBlock(number, block) == Exchange::Ok &&
           ReadFlashBlock(number, again) == Exchange::Ok && block == again;
}

bool CUSBHardWare::PatchTypeBlock(const std::array<std::uint8_t, 16>& bytes) {
    std::lock_guard lock(DeviceLock);  // read and write form one step for every other thread
    FlashBlock block{};
    if (!ReadBlockForPatch(kTypeBlock, block)) {
        return false;  // writing back what we never read would wipe the block
    }
    std::copy(bytes.begin(), bytes.end(), block.begin() + kTypePatchFirst);
    return WriteFlashBlock(kTypeBlock, block);
}

bool CUSBHardWare::PatchConfigBlock() {
    std::lock_guard lock(DeviceLock);
    FlashBlock block{};
    if (!ReadBlockForPatch(kConfigBlock, block)) {
        return false;
    }
    std::copy(kConfigPatch.begin(), kConfigPatch.end(), block.begin() + kConfigPatchFirst);
    return WriteFlashBlock(kConfigBlock, block);
}

bool CUSBHardWare::SendTextCommand() {
    std::lock_guard lock(DeviceLock);
    Report report = CommandReport(kCmdText);
    report[4] = 0xFF;
    report[5] = 0x20;
    report[6] = 0x01;
    report[7] = 0x01;
    std::copy_n(settings_.textCommand.begin(),
                std::min(settings_.textCommand.size(), kTextCommandLength), report.begin() + 8);
    return WriteReport(report);
}

std::uint16_t CUSBHardWare::FirmwareVersionWord() const {
    std::lock_guard lock(DeviceLock);
    return static_cast<std::uint16_t>(DeviceInfo[1] | (DeviceInfo[2] << 8));
}

std::string CUSBHardWare::OpenPath() const {
    std::lock_guard lock(DeviceLock);
    return DeviceHandle ? DeviceHandle->Path() : std::string{};
}

std::optional<std::string> CUSBHardWare::OpenLocation() const {
    std::lock_guard lock(DeviceLock);
    if (!DeviceHandle) {
        return std::nullopt;
    }
    return openLocation_;
}

std::vector<std::string> CUSBHardWare::LocationsSeenElsewhere() const {
    std::lock_guard lock(DeviceLock);
    return seenElsewhere_;
}

bool CUSBHardWare::IsConnected() const {
    std::lock_guard lock(DeviceLock);
    return NotConnected == 0 && DeviceHandle != nullptr;
}

void CUSBHardWare::StopTraffic() {
    DeviceLock.Close();
    DeviceLock.WaitUntilFree();
}

void CUSBHardWare::ResumeTraffic() {
    DeviceLock.Reopen();
}

}  // namespace tarnwick
