// "Upgrade": the whole firmware update of the connected device, from the restart request to the
// closing notices. Every early end goes to the common end in RunWorker.

#include <chrono>

#include "update/phases.h"

namespace tarnwick {
namespace {

constexpr std::chrono::milliseconds kPauseAfterRestart{1000};

constexpr char16_t kUpgradeTerminated[] = u"Upgrade Program terminated.\r\n";

RunEnd UpgradeDevice(WorkerContext& context) {
    WorkerHost& host = context.host;

    // Sent on whatever the connection holds now, as long as it is at the run's port (a device
    // anywhere else is not the run's); the first entry waits for the device anyway.
    if (context.usb.OpenLocation() == context.deviceLocation) {
        (void)context.usb.RestartToApplication();
    }
    context.clock.SleepFor(kPauseAfterRestart);

    if (!EnterApplicationMode(context, EntryVariant::FirstEntry)) {
        return RunEnd::EndedEarly;
    }

    bool savedThisRun = false;
    bool programmingAcknowledged = true;
    const ShownVersion version = ShowFirmwareVersion(context);
    // The version chooses between erasing the device after a save, which replaces
    // "membuff.bin", and writing a leftover "membuff.bin" over the device's blocks. An answer
    // that never came reads as 0.0.0.0 and a random one as anything: only an answer the device
    // gives twice alike may choose, and nothing is touched until it has.
    if (!version.fresh || !ConfirmFirmwareVersion(context, version.word)) {
        return FailBeforeAnyChange(context, kVersionUnreadText);
    }
    if (version.word >= kUpgradeLatestVersion) {
        Log(host, BoldGreen(kLatestVersionText));
        Log(host, BoldRedLarge(kUpgradeTerminated));
    } else {
        ShowDeviceType(context);
        // The boot-loader erases the configuration: no complete backup, no erase.
        if (!SaveConfiguration(context)) {
            return RunEnd::EndedEarly;
        }
        savedThisRun = true;

        host.SetDeviceAtRisk(true);
        if (!EnterBootloaderMode(context)) {
            return RunEnd::EndedEarly;
        }

        const ImageProgramming programming = ProgramFirmwareImage(context);
        if (programming == ImageProgramming::NoFirmware) {
            return RunEnd::EndedEarly;
        }
        programmingAcknowledged = programming == ImageProgramming::Acknowledged;
    }

    // A device already at the latest version still gets a leftover backup written back, and
    // the update only succeeds when it all went back; with no leftover, the blocks it holds are
    // its own.
    return FinishUpdate(context, programmingAcknowledged, /*configurationOwed=*/savedThisRun,
                        /*imageProgrammed=*/savedThisRun);
}

}  // namespace

RunEnd RunUpgrade(WorkerContext& context) {
    return RunWorker(context, [&context] {
        const RunEnd end = UpgradeDevice(context);
        context.host.SetDeviceAtRisk(false);
        return end;
    });
}

}  // namespace tarnwick
