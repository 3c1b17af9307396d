// "Upgrade": the whole firmware update of the connected device, from the restart request to the
// closing notices. Every early end goes to the common end in RunWorker.

#include <chrono>

#include "update/phases.h"

namespace tarnwick {
namespace {

constexpr std::uint16_t kUpgradeLatestVersion = 0x0021;
constexpr std::chrono::milliseconds kPauseAfterRestart{1000};

constexpr char16_t kLatestVersion[] = u"Your device firmware is the latest version.\r\n";
constexpr char16_t kUpgradeTerminated[] = u"Upgrade Program terminated.\r\n";
constexpr char16_t kCannotFindFirmware[] = u"Error,Can not find firmware.\r\n";
constexpr char16_t kUpdateOk[] = u"\r\nUpdate your device OK\r\n";
constexpr char16_t kUpdateFailed[] = u"\r\nUpdate your device failed\r\n";
constexpr char16_t kReplugNotice[] = u"\r\nNOTICE: Important! Please re-plug USB cable!";
constexpr char16_t kDoNotClickNotice[] = u"\r\nNOTICE: NO NOT CLICK THE UPGRADE BUTTON AGAIN!\r\n";

RunEnd UpgradeDevice(WorkerContext& context)
{
    WorkerHost& host = context.host;

    // Sent on whatever the connection holds now; the first entry waits for the device anyway.
    (void)context.usb.RestartToApplication();
    context.clock.SleepFor(kPauseAfterRestart);

    if (!EnterApplicationMode(context, EntryVariant::FirstEntry)) {
        return RunEnd::EndedEarly;
    }

    bool savedThisRun = false;
    bool programmingAcknowledged = true;
    const ShownVersion version = ShowFirmwareVersion(context);
    if (version.word >= kUpgradeLatestVersion) {
        Log(host, BoldGreen(kLatestVersion));
        Log(host, BoldRedLarge(kUpgradeTerminated));
    } else {
        ShowDeviceType(context);
        // The boot-loader erases the configuration: no complete backup, no erase.
        if (!SaveConfiguration(context)) {
            return RunEnd::EndedEarly;
        }
        savedThisRun = true;

        if (!EnterBootloaderMode(context)) {
            return RunEnd::EndedEarly;
        }

        std::optional<FirmwareScript> script = LoadFirmwareScript(context.firmware);
        if (!script) {
            Log(host, BoldRedLarge(kCannotFindFirmware));
            ScrollLogToEnd(host);
            return RunEnd::EndedEarly;
        }
        programmingAcknowledged = ProgramFirmware(context, *script);
    }

    if (!EnterApplicationMode(context, EntryVariant::ReEntry)) {
        return RunEnd::EndedEarly;
    }
    ShowFirmwareVersion(context, /*scrollBetweenLines=*/true);
    const RestoreResult restore = RestoreConfiguration(context);
    ShowDeviceType(context);

    const bool configurationLost = savedThisRun && restore != RestoreResult::Restored;
    const bool succeeded = programmingAcknowledged && !configurationLost;
    if (succeeded) {
        Log(host, PlainGreen(kUpdateOk));
    } else {
        Log(host, BoldRedLarge(kUpdateFailed));
    }
    ScrollLogToEnd(host);
    Log(host, PlainRed(kReplugNotice));
    ScrollLogToEnd(host);
    Log(host, PlainRed(kDoNotClickNotice));
    ScrollLogToEnd(host);

    ApplyPostUpgradeSettings(context);
    return succeeded ? RunEnd::Succeeded : RunEnd::Failed;
}

}  // namespace

RunEnd RunUpgrade(WorkerContext& context)
{
    return RunWorker(context, [&context] { return UpgradeDevice(context); });
}

}  // namespace tarnwick
