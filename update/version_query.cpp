// "Get Firmware Version": find the device, enter application mode, show version and type.
// Changes nothing on the device.

#include <chrono>

#include "update/phases.h"

namespace tarnwick {
namespace {

constexpr std::uint16_t kQueryLatestVersion = 0x0015;
constexpr std::chrono::milliseconds kPauseBeforeEntry{1000};

constexpr char16_t kBootloaderConnected[] = u"USB Bootloader Mode Connected.\r\n";
constexpr char16_t kReplugCable[] = u"Please re-plug your USB cable.\r\n";

RunEnd QueryDevice(WorkerContext& context) {
    WorkerHost& host = context.host;
    if (OpenRunDevice(context, OpenMode::Application) == 0) {
        context.clock.SleepFor(kPauseBeforeEntry);
        if (!EnterApplicationMode(context, EntryVariant::FirstEntry)) {
            return RunEnd::EndedEarly;
        }
        const ShownVersion version = ShowFirmwareVersion(context);
        if (version.word >= kQueryLatestVersion) {
            Log(host, BoldGreen(kLatestVersionText));
        }
        ShowDeviceType(context);
        // A version the device never sent (zeros) is not a result.
        return version.fresh ? RunEnd::Succeeded : RunEnd::EndedEarly;
    }

    if (OpenRunDevice(context, OpenMode::Bootloader) == 0) {
        Log(host, PlainYellow(kBootloaderConnected));
        Log(host, PlainWhite(kReplugCable));
        ScrollLogToEnd(host);
    }
    // No device in either mode: the pane stays empty.
    return RunEnd::EndedEarly;
}

}  // namespace

RunEnd RunVersionQuery(WorkerContext& context) {
    return RunWorker(context, [&context] { return QueryDevice(context); });
}

}  // namespace tarnwick
