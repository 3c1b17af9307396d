// Bringing the device into a mode through the three detection stages, and the two read-outs
// that follow an application-mode entry.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "update/phases.h"

namespace tarnwick {
namespace {

constexpr char16_t kEnterApplicationModeHeading[] = u"Enter application mode:\r\n";
constexpr char16_t kEnterBootloaderModeHeading[] = u"Enter boot loader mode:\r\n";
constexpr char16_t kDoNotPlug[] = u">DO NOT plug USB cable!\r\n";

constexpr char16_t kFirstEntryStageA[] =
    u">Try Detecting application mode device.Please re-plug USB cable.[A]\r\n";
constexpr char16_t kReEntryStageA[] =
    u">Try Detecting application mode device..Please re-plug USB cable.[A]\r\n";
constexpr char16_t kApplicationStageB[] = u">Try Detecting application mode device.[B]\r\n";
constexpr char16_t kApplicationStageC[] = u">Try Detecting application mode device.[C]\r\n";
constexpr char16_t kBootloaderStageA[] = u">Try Detecting boot loader mode device.[A]\r\n";
constexpr char16_t kBootloaderStageB[] = u">Try Detecting boot loader mode device.[B]\r\n";
constexpr char16_t kBootloaderStageC[] = u">Try Detecting boot loader mode device.[C]\r\n";
constexpr char16_t kRestartedStage[] = u">Try Detecting restarted device.[R]\r\n";

constexpr char16_t kEnteredApplicationMode[] = u">Enter application mode device.\r\n";
constexpr char16_t kEnteredBootloaderMode[] = u">Enter boot loader mode device.\r\n";
// The boot-loader entry fails with the same text: the device has no other.
constexpr char16_t kCannotEnterMode[] = u"Error,Can not enter application mode.\r\n";

constexpr char16_t kFirmwareVersionLabel[] = u"Your device firmware version is ";
constexpr char16_t kDeviceTypeLabel[] = u"Your device type is ";
constexpr char16_t kNoTypeText[] = u"[NULL]";
// Erased flash reads as 0xFF: shown for what it is, not as a row of U+00FF characters.
constexpr char16_t kErasedTypeText[] = u"[ERASED]";
constexpr char16_t kErasedByte = 0xFF;

constexpr std::chrono::milliseconds kAttemptPause{1000};

// A device that comes back at another port (plugged back elsewhere), or another unit on the bench:
// the run keeps to its own port, and says which device it leaves alone.
constexpr char16_t kNotAtRunPort[] = u"Error,The device is not at port ";
constexpr char16_t kWhereTheRunStarted[] = u", where the run started; ";
constexpr char16_t kOneElsewhere[] = u"the Velmora device at port ";
constexpr char16_t kSeveralElsewhere[] = u"the Velmora devices at ports ";
constexpr char16_t kOneNotUsed[] = u" is not used.\r\n";
constexpr char16_t kSeveralNotUsed[] = u" are not used.\r\n";

// One stage: pause, line, count, one open; again until the device opens or the counter passes
// the limit (that pass tries no open).
bool RunDetectionStage(WorkerContext& context, const char16_t* stageLine, OpenMode mode,
                       int& attempts) {
    for (;;) {
        context.clock.SleepFor(kAttemptPause);
        Log(context.host, PlainYellow(stageLine));
        ScrollLogToEnd(context.host);
        ++attempts;
        if (attempts > kMaxAttempts) {
            return false;
        }
        if (OpenRunDevice(context, mode) == 0) {
            return true;
        }
    }
}

// Before the failure line of an entry: when the last attempt saw Velmora devices at other ports
// than the run's, one line names the run's port and theirs. The ports come from the listing:
// none of those devices was opened.
void TellDevicesElsewhere(WorkerContext& context) {
    if (!context.deviceLocation || context.deviceLocation->empty()) {
        return;
    }
    const std::vector<std::string> elsewhere = context.usb.LocationsSeenElsewhere();
    if (elsewhere.empty()) {
        return;
    }
    const bool one = elsewhere.size() == 1;
    std::u16string line = kNotAtRunPort + Widen(*context.deviceLocation) + kWhereTheRunStarted;
    line += one ? kOneElsewhere : kSeveralElsewhere;
    for (std::size_t i = 0; i < elsewhere.size(); ++i) {
        line += (i == 0 ? u"" : u", ") + Widen(elsewhere[i]);
    }
    line += one ? kOneNotUsed : kSeveralNotUsed;
    Log(context.host, BoldRedLarge(line));
    ScrollLogToEnd(context.host);
}

}  // namespace

void PinRunLocation(WorkerContext& context) {
    if (!context.deviceLocation) {
        context.deviceLocation = context.usb.OpenLocation();
    }
}

int OpenRunDevice(WorkerContext& context, OpenMode mode) {
    CUSBHardWare& usb = context.usb;
    const int notOpened = mode == OpenMode::Application
                              ? usb.OpenApplicationDevice(context.deviceLocation)
                              : usb.OpenBootloaderDevice(context.deviceLocation);
    if (notOpened == 0 && !context.deviceLocation) {
        context.deviceLocation = usb.OpenLocation();
    }
    return notOpened;
}

bool EnterApplicationMode(WorkerContext& context, EntryVariant variant) {
    WorkerHost& host = context.host;
    Log(host, PlainGreen(kEnterApplicationModeHeading));
    ScrollLogToEnd(host);
    Log(host, PlainRed(kDoNotPlug));
    ScrollLogToEnd(host);

    const bool firstEntry = variant == EntryVariant::FirstEntry;
    const char16_t* stageLines[] = {firstEntry ? kFirstEntryStageA : kReEntryStageA,
                                    kApplicationStageB, kApplicationStageC};
    int attempts = 0;
    for (const char16_t* stageLine : stageLines) {
        if (!firstEntry) {
            attempts = 0;
        }
        if (!RunDetectionStage(context, stageLine, OpenMode::Application, attempts)) {
            TellDevicesElsewhere(context);
            Log(host, BoldRedLarge(kCannotEnterMode));
            ScrollLogToEnd(host);
            return false;
        }
    }

    Log(host, PlainGreen(kEnteredApplicationMode));
    ScrollLogToEnd(host);
    return true;
}

bool EnterBootloaderMode(WorkerContext& context) {
    WorkerHost& host = context.host;
    Log(host, PlainGreen(kEnterBootloaderModeHeading));
    Log(host, PlainRed(kDoNotPlug));
    ScrollLogToEnd(host);

    // No answer comes to this request: the device leaves and returns as the boot-loader, which
    // the stages wait for.
    (void)context.usb.RequestBootloader();

    for (const char16_t* stageLine : {kBootloaderStageA, kBootloaderStageB, kBootloaderStageC}) {
        int attempts = 0;
        if (!RunDetectionStage(context, stageLine, OpenMode::Bootloader, attempts)) {
            TellDevicesElsewhere(context);
            Log(host, BoldRedLarge(kCannotEnterMode));
            host.ScrollToBottom();
            return false;
        }
    }

    Log(host, PlainGreen(kEnteredBootloaderMode));
    ScrollLogToEnd(host);
    return true;
}

bool FindBootloaderDevice(WorkerContext& context) {
    WorkerHost& host = context.host;
    // Nothing to wait for: no request was sent, so no mode change is on its way.
    Log(host, PlainYellow(kBootloaderStageA));
    ScrollLogToEnd(host);
    if (OpenRunDevice(context, OpenMode::Bootloader) != 0) {
        return false;
    }
    Log(host, PlainGreen(kEnteredBootloaderMode));
    Log(host, PlainRed(kDoNotPlug));
    ScrollLogToEnd(host);
    return true;
}

RestartedMode AwaitRestartedDevice(WorkerContext& context) {
    WorkerHost& host = context.host;
    bool left = false;  // the device was seen gone since the request
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        context.clock.SleepFor(kAttemptPause);
        Log(host, PlainYellow(kRestartedStage));
        ScrollLogToEnd(host);
        // At the run's port only, as every detection: another device is never taken for it.
        if (OpenRunDevice(context, OpenMode::Application) == 0) {
            Log(host, PlainGreen(kEnteredApplicationMode));
            ScrollLogToEnd(host);
            return RestartedMode::Application;
        }
        if (OpenRunDevice(context, OpenMode::Bootloader) != 0) {
            left = true;
            continue;
        }
        // Found before it was ever seen gone, the boot-loader may not have begun its restart
        // yet: reprogramming it then would erase a configuration that a complete image keeps.
        // One that never leaves ignores the request, and is taken as it is at the last look.
        if (left || attempt == kMaxAttempts) {
            Log(host, PlainGreen(kEnteredBootloaderMode));
            ScrollLogToEnd(host);
            return RestartedMode::Bootloader;
        }
    }
    Log(host, BoldRedLarge(kCannotEnterMode));
    ScrollLogToEnd(host);
    return RestartedMode::Absent;
}

std::u16string FirmwareVersionText(std::uint16_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "%01x.%01x.%01x.%01x", unsigned(word >> 12),
                  unsigned((word >> 8) & 0xF), unsigned((word >> 4) & 0xF), unsigned(word & 0xF));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

ShownVersion ShowFirmwareVersion(WorkerContext& context, bool scrollBetweenLines) {
    ShownVersion shown;
    shown.fresh = context.usb.LoadDeviceInfo() == Exchange::Ok;
    shown.word = context.usb.FirmwareVersionWord();

    Log(context.host, PlainGreen(kFirmwareVersionLabel));
    if (scrollBetweenLines) {
        ScrollLogToEnd(context.host);
    }
    Log(context.host, BoldCyan(FirmwareVersionText(shown.word) + kLineEnd));
    ScrollLogToEnd(context.host);
    return shown;
}

bool ConfirmFirmwareVersion(WorkerContext& context, std::uint16_t shown) {
    return context.usb.LoadDeviceInfo() == Exchange::Ok &&
           context.usb.FirmwareVersionWord() == shown;
}

void ShowDeviceType(WorkerContext& context) {
    std::u16string type = context.usb.ReadDeviceType().text;
    // A type text shorter than its field may be followed by erased bytes instead of a zero.
    const std::size_t written = type.find_last_not_of(kErasedByte);
    if (written != std::u16string::npos) {
        type.erase(written + 1);
    } else if (!type.empty()) {
        type = kErasedTypeText;
    }
    if (type.empty()) {
        type = kNoTypeText;
    }
    Log(context.host, PlainGreen(kDeviceTypeLabel));
    Log(context.host, BoldCyan(type + kLineEnd));
    ScrollLogToEnd(context.host);
}

}  // namespace tarnwick
