// The end that the upgrade and the recovery share: from the re-entry in application mode to the
// post-upgrade settings. The verdict is only "OK" when the image was acknowledged, the device
// answers with its version, and the configuration owed to the device is back on it.

#include "update/phases.h"

namespace tarnwick {
namespace {

constexpr char16_t kUpdateOk[] = u"\r\nUpdate your device OK\r\n";
constexpr char16_t kUpdateFailed[] = u"\r\nUpdate your device failed\r\n";
constexpr char16_t kReplugNotice[] = u"\r\nNOTICE: Important! Please re-plug USB cable!";
constexpr char16_t kDoNotClickNotice[] = u"\r\nNOTICE: NO NOT CLICK THE UPGRADE BUTTON AGAIN!\r\n";
constexpr char16_t kSettingsNotApplied[] = u"Error,Device settings not applied:";

// One red line naming every setting that did not reach the device.
void TellSettingsNotApplied(WorkerHost& host, const AppliedSettings& applied) {
    std::u16string line = kSettingsNotApplied;
    const char16_t* separator = u" ";
    const std::pair<bool, const char16_t*> settings[] = {
        {applied.typeBlock, u"block 254"},
        {applied.configBlock, u"block 255"},
        {applied.textCommand, u"text command"},
    };
    for (const auto& [done, name] : settings) {
        if (!done) {
            line += separator;
            line += name;
            separator = u", ";
        }
    }
    line += u".\r\n";
    Log(host, BoldRedLarge(line));
    ScrollLogToEnd(host);
}

}  // namespace

RunEnd FinishUpdate(WorkerContext& context, bool programmingAcknowledged, bool configurationOwed,
                    bool imageProgrammed) {
    WorkerHost& host = context.host;
    if (!EnterApplicationMode(context, EntryVariant::ReEntry)) {
        return RunEnd::EndedEarly;
    }
    const ShownVersion version = ShowFirmwareVersion(context, /*scrollBetweenLines=*/true);
    const RestoreResult restore = RestoreConfiguration(
        context, imageProgrammed ? DeviceBlocks::ErasedByProgramming : DeviceBlocks::AsFound);
    ShowDeviceType(context);

    // Acknowledgements alone do not make an update: the device must answer the version request
    // now, and when nothing was programmed it must tell the latest version itself.
    const bool runsNewImage =
        version.fresh && (imageProgrammed || version.word >= kUpgradeLatestVersion);
    // Any backup found is a configuration owed to the device, whether this update erased the
    // blocks or an earlier one did: only when there is no backup at all, and this update erased
    // nothing, is the device's own configuration the one it should hold.
    const bool configurationOnDevice = restore == RestoreResult::Restored ||
                                       (!configurationOwed && restore == RestoreResult::NoBackup);
    const bool succeeded = programmingAcknowledged && runsNewImage && configurationOnDevice;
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

    const AppliedSettings applied = ApplyPostUpgradeSettings(context);
    if (!applied.All()) {
        TellSettingsNotApplied(host, applied);
        if (succeeded) {
            return RunEnd::SettingsNotApplied;
        }
    }
    if (succeeded) {
        return RunEnd::Succeeded;
    }
    // Only the configuration is missing: the front end can say so, and what is left to do.
    const bool onlyConfigurationMissing =
        programmingAcknowledged && runsNewImage && restore == RestoreResult::NoBackup;
    return onlyConfigurationMissing ? RunEnd::NoBackupToRestore : RunEnd::Failed;
}

RunEnd FailBeforeAnyChange(WorkerContext& context, const char16_t* reason) {
    Log(context.host, BoldRedLarge(reason));
    ScrollLogToEnd(context.host);
    Log(context.host, BoldRedLarge(kUpdateFailed));
    ScrollLogToEnd(context.host);
    return RunEnd::Failed;
}

}  // namespace tarnwick
