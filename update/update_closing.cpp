// The end that the upgrade and the recovery share: from the re-entry in application mode to the
// post-upgrade settings. The verdict is only "OK" when the image was acknowledged and the
// configuration the update erased is back on the device.

#include "update/phases.h"

namespace tarnwick {
namespace {

constexpr char16_t kUpdateOk[] = u"\r\nUpdate your device OK\r\n";
constexpr char16_t kUpdateFailed[] = u"\r\nUpdate your device failed\r\n";
constexpr char16_t kReplugNotice[] = u"\r\nNOTICE: Important! Please re-plug USB cable!";
constexpr char16_t kDoNotClickNotice[] = u"\r\nNOTICE: NO NOT CLICK THE UPGRADE BUTTON AGAIN!\r\n";

}  // namespace

RunEnd FinishUpdate(WorkerContext& context, bool programmingAcknowledged, bool configurationOwed)
{
    WorkerHost& host = context.host;
    if (!EnterApplicationMode(context, EntryVariant::ReEntry)) {
        return RunEnd::EndedEarly;
    }
    ShowFirmwareVersion(context, /*scrollBetweenLines=*/true);
    const RestoreResult restore = RestoreConfiguration(context);
    ShowDeviceType(context);

    const bool configurationLost = configurationOwed && restore != RestoreResult::Restored;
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

}  // namespace tarnwick
