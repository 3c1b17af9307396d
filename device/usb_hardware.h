#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/clock.h"
#include "device/connection_lock.h"
#include "device/device_settings.h"
#include "device/hid_platform.h"

namespace tarnwick {

using FlashBlock = std::array<std::uint8_t, 64>;

// How one exchange with the device went. Only Ok means the caller holds a fresh answer.
enum class Exchange {
    Ok,
    NoDevice,     // no device open
    WriteFailed,  // a request report did not go through
    TimedOut,     // no answer within the read time bound
    ReadFailed,   // the read failed (device gone)
};

// Two answers of one page, composed as bits 16-23 = A[1], 8-15 = A[2] | B[1], 0-7 = B[2].
struct PageStatus {
    std::uint32_t value = 0;
    bool answered = false;  // both answers arrived fresh
};

struct DeviceTypeText {
    std::u16string text;
    Exchange exchange = Exchange::NoDevice;
};

class hiddata {
public:
    virtual ~hiddata() = default;
};

// The one device connection. Every open and every exchange runs under DeviceLock (recursive);
// an outer operation may hold it across several exchanges.
class CUSBHardWare : public hiddata {
public:
    CUSBHardWare(HidPlatform& platform, DeviceSettings settings);
    ~CUSBHardWare() override;

    CUSBHardWare(const CUSBHardWare&) = delete;
    CUSBHardWare& operator=(const CUSBHardWare&) = delete;

    // Search and store the handle (closing the one it replaces); 1 = nothing opened, 0 = opened.
    int OpenApplicationDevice();
    int OpenBootloaderDevice();
    // The same search, kept to one USB port location when one is given: a device anywhere else
    // is never opened. Nothing: any location, as above.
    int OpenApplicationDevice(const std::optional<std::string>& location);
    int OpenBootloaderDevice(const std::optional<std::string>& location);

    // Commands. Writes report whether every report went through, and a command of several
    // reports stops at the first one that did not. Reads report whether the caller got a fresh
    // answer; one that did not leaves zeros, never an old answer. Every read waits at most
    // settings.readTimeout; reports already waiting, and late answers to requests that timed out,
    // are dropped before the next request that expects an answer. With no device open, every
    // command returns at once (NoDevice / false) and writes nothing.
    bool RestartToApplication();
    bool WriteFlashBlock(std::uint8_t block, const FlashBlock& data);
    Exchange ReadFlashBlock(std::uint8_t block, FlashBlock& out);
    bool RequestBootloader();
    Exchange ReadDeviceInfo(FlashBlock& out);
    Exchange LoadDeviceInfo();
    DeviceTypeText ReadDeviceType();
    // Sends bytes 0-9 of `buffer` (at least 64 bytes); the answer's bytes 1-64 overwrite buffer
    // bytes 0-63. True only for a fresh answer whose byte 2 is 0x20.
    bool SendScriptCommand(std::span<std::uint8_t> buffer);
    PageStatus ProgramPage(std::span<const std::uint8_t> line);
    // Read-modify-write under one hold of DeviceLock; nothing is written unless the block was
    // read fresh (writing back a block we never got would wipe it).
    bool PatchTypeBlock(const std::array<std::uint8_t, 16>& bytes);
    bool PatchConfigBlock();
    bool SendTextCommand();

    // Device information bytes 1 (low) and 2 (high).
    std::uint16_t FirmwareVersionWord() const;
    // Path of the interface held now; empty when none.
    std::string OpenPath() const;
    // Where the device held now sits (see HidInterface::location); nothing when none is held.
    std::optional<std::string> OpenLocation() const;
    // Where the last search kept to a location saw interfaces with the Velmora ids at other
    // locations (see FindOutcome::elsewhere); none of them was opened.
    std::vector<std::string> LocationsSeenElsewhere() const;
    bool IsConnected() const;

    // Ends the traffic: waits until the command in flight, if any, is whole (every exchange has
    // its time bound) and keeps every later command, open and exchange, on every thread, from
    // starting. What a process does before it ends in the middle of a run. Never call it on a
    // thread that holds DeviceLock.
    void StopTraffic();
    // Lets the traffic go on after StopTraffic.
    void ResumeTraffic();

    std::array<std::uint8_t, 256> ReceiveBuffer{};
    std::unique_ptr<HidDevice> DeviceHandle;
    int NotConnected = 1;
    mutable ConnectionLock DeviceLock;
    std::array<std::uint8_t, 41> DeviceInfo{};

private:
    int OpenDeviceByProduct(const char* product, const std::optional<std::string>& location);
    bool ReadBlockForPatch(std::uint8_t number, FlashBlock& block);
    bool WriteReport(const Report& report);
    Exchange Ask(std::initializer_list<Report> requests);
    Exchange TakeAnswer(Exchange exchange, FlashBlock& out) const;
    Exchange ReadAnswer();
    void DropStaleAnswers();

    HidPlatform& platform_;
    DeviceSettings settings_;
    int lateAnswers_ = 0;       // requests whose answer timed out and may still arrive
    std::string openLocation_;  // of DeviceHandle
    std::vector<std::string> seenElsewhere_;  // by the last search
};

}  // namespace tarnwick
