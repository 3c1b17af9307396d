// "Recover": a device found in its boot-loader is first asked to restart, as the upgrade asks
// every device; only one that stays in its boot-loader is programmed, then the upgrade's closing.
// No boot-loader request: the application that would answer it is not running.

#include "update/recovery.h"

#include "update/phases.h"

namespace tarnwick {
namespace {

constexpr char16_t kRecoveryHeading[] = u"Recovery your device firmware:\r\n";
constexpr char16_t kNoBootloaderDevice[] = u"Error,No boot loader mode device.\r\n";
constexpr char16_t kRestartHeading[] = u"Restart your device:\r\n";
constexpr char16_t kFirmwareComplete[] =
    u">Device firmware is complete: nothing is programmed, the configuration stays.\r\n";
constexpr char16_t kFirmwareIncomplete[] =
    u">Device stays in boot loader mode: its firmware is incomplete.\r\n";

// The device came back in application mode: its image is complete, and its configuration blocks
// were never erased (programming would have erased them, and left the image incomplete until
// its end). Nothing is written to it: the version and the type are read back, and the run ends.
RunEnd ShowRestartedDevice(WorkerContext& context) {
    Log(context.host, PlainGreen(kFirmwareComplete));
    ScrollLogToEnd(context.host);
    const ShownVersion version = ShowFirmwareVersion(context);
    ShowDeviceType(context);
    if (!version.fresh) {
        Log(context.host, BoldRedLarge(kVersionUnreadText));
        ScrollLogToEnd(context.host);
        return RunEnd::Failed;
    }
    return RunEnd::Succeeded;
}

RunEnd RecoverDevice(WorkerContext& context) {
    WorkerHost& host = context.host;
    Log(host, PlainGreen(kRecoveryHeading));
    ScrollLogToEnd(host);

    if (!FindBootloaderDevice(context)) {
        Log(host, BoldRedLarge(kNoBootloaderDevice));
        ScrollLogToEnd(host);
        return RunEnd::EndedEarly;
    }

    // A boot-loader with a complete image may be waiting for nothing but a restart (an upgrade
    // stopped before its first page, a button): programming it would erase its configuration,
    // which may exist nowhere else.
    Log(host, PlainGreen(kRestartHeading));
    ScrollLogToEnd(host);
    (void)context.usb.RestartToApplication();
    switch (AwaitRestartedDevice(context)) {
    case RestartedMode::Application:
        return ShowRestartedDevice(context);
    case RestartedMode::Absent:
        return RunEnd::EndedEarly;
    case RestartedMode::Bootloader:
        break;
    }
    Log(host, PlainYellow(kFirmwareIncomplete));
    ScrollLogToEnd(host);

    const ImageProgramming programming = ProgramFirmwareImage(context);
    if (programming == ImageProgramming::NoFirmware) {
        return RunEnd::EndedEarly;
    }
    // The begin command has erased the configuration blocks: the run only succeeds when the
    // configuration saved before the interruption is back on the device.
    return FinishUpdate(context, programming == ImageProgramming::Acknowledged,
                        /*configurationOwed=*/true);
}

}  // namespace

RunEnd RunRecovery(WorkerContext& context) {
    return RunWorker(context, [&context] {
        // A device in its boot-loader is at risk from the start: no firmware yet, and its
        // configuration only in the backup.
        context.host.SetDeviceAtRisk(true);
        const RunEnd end = RecoverDevice(context);
        context.host.SetDeviceAtRisk(false);
        return end;
    });
}

}  // namespace tarnwick
