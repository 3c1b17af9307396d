// The end that the upgrade and the recovery share: from the re-entry in application mode to the
// post-upgrade settings. The verdict is only "OK" when the image was acknowledged, the device
// answers with its version, and the configuration the update erased is back on the device.

#include "update/phases.h"

namespace tarnwick {
namespace {

// The version the upgrade takes for the latest (it programs nothing from there on).
constexpr std::uint16_t kLatestVersion = 0x0021;

constexpr char16_t kUpdateOk[] = u"\r\nUpdate your device OK\r\n";
constexpr char16_t kUpdateFailed[] = u"\r\nUpdate your device failed\r\n";
constexpr char16_t kReplugNotice[] = u"\r\nNOTICE: Important! Please re-plug USB cable!";
constexpr char16_t kDoNotClickNotice[] = u"\r\nNOTICE: NO NOT CLICK THE UPGRADE BUTTON AGAIN!\r\n";

}  // namespace

RunEnd FinishUpdate(WorkerContext& context, bool programmingAcknowledged, bool configurationOwed,
                    bool imageProgrammed)
{
    WorkerHost& host = context.host;
    if (!EnterApplicationMode(context, EntryVariant::ReEntry)) {
        return RunEnd::EndedEarly;
    }
    const ShownVersion version = ShowFirmwareVersion(context, /*scrollBetweenLines=*/true);
    const RestoreResult restore = RestoreConfiguration(context);
    ShowDeviceType(context);

    // Acknowledgements alone do not make an update: the device must answer the version request
    // now, and when nothing was programmed (a random answer to the first request may have
    // passed for the latest version) it must tell the latest version itself.
    const bool runsNewImage =
        version.fresh && (imageProgrammed || version.word >= kLatestVersion);
    // A backup that is there but cannot be used stands for a configuration that an earlier run
    // saved and that is not back on the device.
    const bool configurationLost = (configurationOwed && restore != RestoreResult::Restored) ||
                                   restore == RestoreResult::Unusable;
    const bool succeeded = programmingAcknowledged && runsNewImage && !configurationLost;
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
