/*
 * Models the two firmwares of the device as a state machine fed one report at a time. Parse turns
 * reports into a complete command, holding the progress of multi-report commands in pending_, and
 * Execute carries that command out on the flash and returns a Reaction. Restarts are merely
 * requested there: the mode changes when the caller passes restartTo to SetMode. In the
 * boot-loader, a begin line erases the image, pairs of half-page frames fill it, and an end line
 * decides whether the image counts as complete.
 */
#include "sim/virtual_device.h"

#include <algorithm>

#include "device/protocol.h"

namespace tarnwick::sim {

namespace {

constexpr std::uint8_t kLineMark = 0xFF;
constexpr std::uint8_t kBeginLine = 0x38;
constexpr std::uint8_t kPageFrame = 0x39;
constexpr std::uint8_t kEndLine = 0x3B;

// Frame byte n travels in report byte n + 1.
constexpr std::size_t kFramePageHigh = 1 + 10;
constexpr std::size_t kFramePageLow = 1 + 11;
constexpr std::size_t kFrameHalf = 1 + 12;
constexpr std::size_t kFrameData = 1 + 13;
// The 32 data bytes fill report bytes 14 to 45, so the checksum follows directly at 46.
constexpr std::size_t kFrameChecksum = 1 + 45;
constexpr std::size_t kHalfBytes = 32;

constexpr std::size_t kUnlockLength = 25;
constexpr std::uint8_t kInfoLayout = 0x01;  // answer byte 1 of 0xFF: layout of the information

bool IsCommandHeader(const Report& report) {
    return report[1] == kHeader1 && report[2] == kHeader2;
}

Report Answer(std::uint8_t byte1, std::uint8_t byte2) {
    Report answer{};
    answer[1] = byte1;
    answer[2] = byte2;
    return answer;
}

}  // namespace

DeviceState InitialState(const DeviceScenario& scenario) {
    DeviceState state;
    for (int block = 0; block < kFlashBlocks; ++block) {
        for (std::size_t i = 0; i < state.flash[block].size(); ++i) {
            // For example, byte 3 of block 84 becomes 84 ^ 3 = 87.
            state.flash[block][i] = static_cast<std::uint8_t>(block ^ static_cast<int>(i));
        }
    }
    FlashBlock& type = state.flash[kTypeBlock];
    // Clearing the field first leaves a short text padded with zeros; a text longer than 16 bytes
    // is cut.
    std::fill_n(type.begin() + kTypeTextFirst, kTypeTextLength, std::uint8_t{0});
    std::copy_n(scenario.typeText.begin(), std::min(scenario.typeText.size(), kTypeTextLength),
                type.begin() + kTypeTextFirst);
    for (const auto& [number, data] : scenario.blocks) {
        // at() throws on a block number outside 0 to 255 instead of writing past the flash.
        state.flash.at(number) = data;
    }
    state.version = scenario.version;
    state.mode = scenario.mode;
    state.imageComplete = scenario.imageComplete;
    return state;
}

VirtualDevice::VirtualDevice(DeviceState state, std::string unlockText)
    : state_(std::move(state)), unlockText_(std::move(unlockText)) {}

void VirtualDevice::ResetParser() {
    pending_ = Pending::None;
}

void VirtualDevice::SetMode(DeviceMode mode) {
    state_.mode = mode;
    ResetParser();
    // A restart ends any programming session.
    begun_ = false;
    openPage_.reset();
}

DeviceMode VirtualDevice::PowerOnMode() const {
    return state_.imageComplete ? DeviceMode::Application : DeviceMode::Bootloader;
}

ParsedReport VirtualDevice::Parse(const Report& report) {
    return state_.mode == DeviceMode::Application ? ParseApplication(report)
                                                  : ParseBootloader(report);
}

ParsedReport VirtualDevice::ParseApplication(const Report& report) {
    ParsedReport parsed;
    ReportPoint& point = parsed.point;
    // While a command is pending, the next report is its continuation whatever it holds, even when
    // it looks like a command header.
    switch (pending_) {
    case Pending::WriteNumber:
        // The number comes from one byte, so it lies within the 256 blocks. It is kept because the
        // data report that follows has no room for it.
        pendingBlock_ = report[1];
        pending_ = Pending::WriteData;
        point = {kCmdWriteBlock, pendingBlock_, {}, {}, false};
        return parsed;
    case Pending::WriteData:
        pending_ = Pending::None;
        point = {kCmdWriteBlock, pendingBlock_, {}, {}, true};
        parsed.command = Command{kCmdWriteBlock, pendingBlock_, report};
        return parsed;
    case Pending::ReadRequest:
        pending_ = Pending::None;
        point = {kCmdReadBlock, report[1], {}, {}, true};
        parsed.command = Command{kCmdReadBlock, report[1], report};
        return parsed;
    case Pending::Unlock:
        pending_ = Pending::None;
        point = {kCmdBootloader, {}, {}, {}, true};
        parsed.command = Command{kCmdBootloader, 0, report};
        return parsed;
    case Pending::None:
        break;
    }
    if (!IsCommandHeader(report)) {
        return parsed;  // not a command: the application ignores it
    }
    const std::uint8_t code = report[3];
    point.command = code;
    switch (code) {
    case kCmdWriteBlock:
        pending_ = Pending::WriteNumber;
        return parsed;
    case kCmdReadBlock:
        pending_ = Pending::ReadRequest;
        return parsed;
    case kCmdBootloader:
        pending_ = Pending::Unlock;
        return parsed;
    default:
        // Any other code, known or not, is complete in a single report; Execute decides whether it
        // means anything.
        point.completes = true;
        parsed.command = Command{code, 0, report};
        return parsed;
    }
}

ParsedReport VirtualDevice::ParseBootloader(const Report& report) {
    ParsedReport parsed;
    ReportPoint& point = parsed.point;
    if (IsCommandHeader(report)) {
        point = {report[3], {}, {}, {}, true};
        parsed.command = Command{report[3], 0, report};
        return parsed;
    }
    // A report that is neither a command nor a marked line gives an empty result: no command, and
    // a point that completes nothing.
    if (report[1] != kLineMark) {
        return parsed;
    }
    const std::uint8_t kind = report[2];
    if (kind != kBeginLine && kind != kPageFrame && kind != kEndLine) {
        return parsed;
    }
    point.command = kind;
    point.completes = true;
    if (kind == kPageFrame) {
        // High byte first: 0x00 and 0x54 give page 84. Range and checksum are left to Frame, so
        // the point describes even a frame that will be refused.
        point.page = (report[kFramePageHigh] << 8) | report[kFramePageLow];
        point.half = report[kFrameHalf];
    }
    parsed.command = Command{kind, 0, report};
    return parsed;
}

Reaction VirtualDevice::Execute(const Command& command) {
    return state_.mode == DeviceMode::Application ? ExecuteApplication(command)
                                                  : ExecuteBootloader(command);
}

Reaction VirtualDevice::ExecuteWithStatus(const Command& command, std::uint8_t status) {
    const bool line =
        command.code == kBeginLine || command.code == kPageFrame || command.code == kEndLine;
    if (state_.mode == DeviceMode::Bootloader && line) {
        // Dropping the open page makes a second half that follows a refused first half fail too,
        // as nothing is left to pair it with.
        if (command.code == kPageFrame) {
            openPage_.reset();
        }
        // The line is not carried out: a refused begin line erases nothing. The refusal still
        // marks the session, so a later end line cannot complete the image without a new begin
        // line.
        return Refuse(status);
    }
    // Other commands take full effect, and the status replaces just the first two bytes of their
    // answer.
    Reaction reaction = Execute(command);
    if (reaction.answer) {
        (*reaction.answer)[1] = status;
        (*reaction.answer)[2] = status;
    }
    return reaction;
}

Reaction VirtualDevice::ExecuteApplication(const Command& command) {
    Reaction reaction;
    switch (command.code) {
    case kCmdWriteBlock:
        // Block data starts at report byte 1; byte 0 is not part of it.
        std::copy_n(command.report.begin() + 1, FlashBlock{}.size(),
                    state_.flash.at(command.block).begin());
        reaction.stateChanged = true;
        break;
    case kCmdReadBlock: {
        Report answer{};
        const FlashBlock& block = state_.flash.at(command.block);
        std::copy(block.begin(), block.end(), answer.begin() + 1);
        reaction.answer = answer;
        break;
    }
    case kCmdText:
        textCommands_.push_back(command.report);
        break;
    case kCmdRestart:
        reaction.restartTo = DeviceMode::Application;
        break;
    case kCmdBootloader: {
        // Counted before the key is compared, so requests with a wrong key count as well.
        ++bootloaderRequests_;
        // The key must match in length and content, and the byte after it must be zero, so a
        // longer key with the same beginning is refused.
        const bool keyMatches =
            unlockText_.size() == kUnlockLength &&
            std::equal(unlockText_.begin(), unlockText_.end(), command.report.begin() + 1) &&
            command.report[kUnlockLength + 1] == 0;
        if (keyMatches) {
            reaction.restartTo = DeviceMode::Bootloader;
        }
        break;
    }
    case kCmdDeviceInfo: {
        Report answer{};
        answer[1] = kInfoLayout;
        // Low byte first: version 0x0123 is answered as 0x23, 0x01.
        answer[2] = static_cast<std::uint8_t>(state_.version & 0xFF);
        answer[3] = static_cast<std::uint8_t>(state_.version >> 8);
        reaction.answer = answer;
        break;
    }
    default:
        break;  // unknown command: no answer
    }
    return reaction;
}

Reaction VirtualDevice::ExecuteBootloader(const Command& command) {
    switch (command.code) {
    case kBeginLine:
        return Begin();
    case kPageFrame:
        return Frame(command.report);
    case kEndLine:
        return End();
    case kCmdRestart: {
        Reaction reaction;
        // After a begin line the image is incomplete, so a restart comes back in the boot-loader
        // until an end line has completed it.
        reaction.restartTo = PowerOnMode();
        return reaction;
    }
    default:
        return {};  // unknown command: no answer
    }
}

Reaction VirtualDevice::Begin() {
    // Erases pages 84 to 255, which include the type block 254.
    for (int block = kFirstImagePage; block < kFlashBlocks; ++block) {
        state_.flash[block].fill(kErasedByte);
    }
    // Cleared before any page arrives, so a power cut during programming starts the boot-loader,
    // not a partial image.
    state_.imageComplete = false;
    begun_ = true;
    refused_ = false;
    pagesWritten_ = 0;
    firstHalfOnly_.clear();
    openPage_.reset();
    Reaction reaction;
    reaction.answer = Answer(kAnswerBtldOk, kAnswerOk);
    reaction.stateChanged = true;
    return reaction;
}

Reaction VirtualDevice::Refuse(std::uint8_t code) {
    // Stays set until the next begin line: one refusal spoils the whole session, even if the frame
    // is sent again and accepted.
    refused_ = true;
    Reaction reaction;
    reaction.answer = Answer(code, code);
    return reaction;
}

Reaction VirtualDevice::Frame(const Report& report) {
    if (!begun_) {
        openPage_.reset();
        return Refuse(kKeyError);
    }
    // The sum covers report bytes 1 to 45 and keeps its low 8 bits: 250 + 10 = 260 becomes 4.
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < kFrameChecksum; ++i) {
        sum = static_cast<std::uint8_t>(sum + report[i]);
    }
    if (sum != report[kFrameChecksum]) {
        openPage_.reset();
        return Refuse(kImageVerifyError);
    }
    const int page = (report[kFramePageHigh] << 8) | report[kFramePageLow];
    // Besides protecting the pages below 84, this keeps the flash index in range, since two bytes
    // can name pages up to 65535.
    if (page < kFirstImagePage || page >= kFlashBlocks) {
        openPage_.reset();
        return Refuse(kFlashProtectError);
    }
    const std::uint8_t half = report[kFrameHalf];
    Reaction reaction;
    if (half == 0) {
        // A first half without its second leaves its page in firstHalfOnly_: never complete.
        openPage_ = page;
        firstHalfOnly_.insert(page);
        // The half waits in openHalf_ and reaches the flash together with its second half, so an
        // unpaired half never changes a page.
        std::copy_n(report.begin() + kFrameData, kHalfBytes, openHalf_.begin());
    } else if (half == 1 && openPage_ == page) {
        FlashBlock& block = state_.flash[page];
        std::copy(openHalf_.begin(), openHalf_.end(), block.begin());
        std::copy_n(report.begin() + kFrameData, kHalfBytes, block.begin() + kHalfBytes);
        firstHalfOnly_.erase(page);
        openPage_.reset();
        // Counts writes, not distinct pages: a page sent twice counts twice.
        ++pagesWritten_;
        reaction.stateChanged = true;
        reaction.pageWritten = true;
    } else {
        openPage_.reset();
        return Refuse(kUsbProtectError);
    }
    reaction.answer = Answer(kAnswerBtldOk, kAnswerOk);
    return reaction;
}

Reaction VirtualDevice::End() {
    Reaction reaction;
    reaction.answer = Answer(kAnswerBtldOk, kAnswerOk);
    // An end line is answered with success even when this is false; the device then simply stays
    // in the boot-loader. Clearing begun_ next means a repeated end line cannot complete the image
    // again.
    const bool complete = begun_ && pagesWritten_ > 0 && firstHalfOnly_.empty() && !refused_;
    begun_ = false;
    openPage_.reset();
    if (complete) {
        state_.imageComplete = true;
        const FlashBlock& versionPage = state_.flash[kVersionPage];
        // Low byte first: 0x05, 0x01 give 0x0105. If the session did not write this page, its
        // erased bytes give 0xFFFF.
        state_.version = static_cast<std::uint16_t>(versionPage[0] | (versionPage[1] << 8));
        reaction.stateChanged = true;
        reaction.restartTo = DeviceMode::Application;
        // Without this the device could leave the bus before the host gets the answer to its end
        // line.
        reaction.restartAfterAnswer = true;
    }
    return reaction;
}

}  // namespace tarnwick::sim
