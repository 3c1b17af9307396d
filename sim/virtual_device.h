#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/hid_platform.h"
#include "device/usb_hardware.h"
#include "sim/scenario.h"

namespace tarnwick::sim {

inline constexpr int kFlashBlocks = 256;
inline constexpr int kFirstImagePage = 84;  // the boot-loader's own code sits below
inline constexpr int kVersionPage = 84;     // the image carries its version in bytes 0-1
inline constexpr int kTypeBlock = 254;
inline constexpr std::size_t kTypeTextFirst = 48;
inline constexpr std::size_t kTypeTextLength = 16;
inline constexpr std::uint8_t kErasedByte = 0xFF;

// Boot-loader answers (bytes 1 and 2 of the input report).
inline constexpr std::uint8_t kAnswerBtldOk = 0x01;
inline constexpr std::uint8_t kAnswerOk = 0x20;
inline constexpr std::uint8_t kImageVerifyError = 0x02;   // bad checksum
inline constexpr std::uint8_t kFlashProtectError = 0x08;  // page outside the image area
inline constexpr std::uint8_t kUsbProtectError = 0x10;    // half-page frames out of order
inline constexpr std::uint8_t kKeyError = 0x40;           // frame before the begin line

// Everything the device keeps across a power cycle.
struct DeviceState {
    std::array<FlashBlock, kFlashBlocks> flash{};
    std::uint16_t version = 0;
    DeviceMode mode = DeviceMode::Application;
    bool imageComplete = true;
};

// Flash of a fresh device: byte = block ^ index, so tests can tell blocks apart; block 254 carries
// the type text in bytes 48-63; the scenario's own blocks last.
DeviceState InitialState(const DeviceScenario& scenario);

// Where a written report stands, as far as faults are concerned.
struct ReportPoint {
    std::optional<std::uint8_t> command;  // 0x38 / 0x39 / 0x3B for boot-loader lines and frames
    std::optional<int> block;
    std::optional<int> page;
    std::optional<int> half;
    bool completes = false;  // the device acts on this report (last report of a command)
};

// A command complete and ready to be carried out.
struct Command {
    std::uint8_t code = 0;
    int block = 0;
    Report report{};  // the report that completed it
};

struct ParsedReport {
    ReportPoint point;
    std::optional<Command> command;
};

// What carrying out a command did.
struct Reaction {
    std::optional<Report> answer;
    std::optional<DeviceMode> restartTo;  // the device leaves the bus and comes back in this mode
    bool restartAfterAnswer = false;      // ...once its answer has gone out
    bool stateChanged = false;            // flash, version, mode or image changed
    bool pageWritten = false;
};

// The two firmwares of the Velmora device: how they read reports and what they do. No time, no
// presence, no threads: the bus around it handles those.
class VirtualDevice {
public:
    VirtualDevice(DeviceState state, std::string unlockText);

    // Feeds one written report to the firmware that runs now. Multi-report commands (0x20, 0x21,
    // 0xFE) are complete at their last report.
    ParsedReport Parse(const Report& report);
    // A restart or a lost device forgets a half-received command.
    void ResetParser();
    // True between the first and the last report of a command of several (0x20, 0x21, 0xFE), and
    // between the two halves of a page: the next report written is taken as the rest of it.
    bool AwaitingRestOfCommand() const {
        return pending_ != Pending::None || openPage_.has_value();
    }

    Reaction Execute(const Command& command);
    // The command meets a `status` fault: a boot-loader line or frame is refused with that code;
    // an application answer carries it in bytes 1 and 2; a command without answer is unchanged.
    Reaction ExecuteWithStatus(const Command& command, std::uint8_t status);

    const DeviceState& State() const { return state_; }
    void SetMode(DeviceMode mode);
    void SetBlock(int number, const FlashBlock& data) { state_.flash.at(number) = data; }
    // The firmware a power-on starts: the application only from a complete image.
    DeviceMode PowerOnMode() const;

    const std::vector<Report>& TextCommands() const { return textCommands_; }
    int BootloaderRequests() const { return bootloaderRequests_; }

private:
    enum class Pending { None, WriteNumber, WriteData, ReadRequest, Unlock };

    ParsedReport ParseApplication(const Report& report);
    ParsedReport ParseBootloader(const Report& report);
    Reaction ExecuteApplication(const Command& command);
    Reaction ExecuteBootloader(const Command& command);
    Reaction Begin();
    Reaction Frame(const Report& report);
    Reaction End();
    Reaction Refuse(std::uint8_t code);

    DeviceState state_;
    std::string unlockText_;
    Pending pending_ = Pending::None;
    int pendingBlock_ = 0;
    std::vector<Report> textCommands_;
    int bootloaderRequests_ = 0;

    // The programming session, from the begin line to the end line.
    bool begun_ = false;
    bool refused_ = false;
    int pagesWritten_ = 0;
    std::set<int> firstHalfOnly_;  // pages whose second half has not arrived good
    std::optional<int> openPage_;  // page whose first half arrived last, waiting for its second
    std::array<std::uint8_t, 32> openHalf_{};
};

}  // namespace tarnwick::sim
