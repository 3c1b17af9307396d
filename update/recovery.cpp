// "Recover": program a device found in its boot-loader, then the upgrade's closing. No restart
// request and no boot-loader request: the application that would answer them is gone.

#include "update/recovery.h"

#include "update/phases.h"

namespace tarnwick {
namespace {

constexpr char16_t kRecoveryHeading[] = u"Recovery your device firmware:\r\n";
constexpr char16_t kNoBootloaderDevice[] = u"Error,No boot loader mode device.\r\n";

RunEnd RecoverDevice(WorkerContext& context) {
    WorkerHost& host = context.host;
    Log(host, PlainGreen(kRecoveryHeading));
    ScrollLogToEnd(host);

    if (!FindBootloaderDevice(context)) {
        Log(host, BoldRedLarge(kNoBootloaderDevice));
        ScrollLogToEnd(host);
        return RunEnd::EndedEarly;
    }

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
