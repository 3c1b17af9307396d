#pragma once

// The phases the two workers are made of, one family per source file. Internal to update/.

#include <cstdint>
#include <string>

#include "log/log_entry.h"
#include "update/backup_files.h"
#include "update/firmware_script.h"
#include "update/workers.h"

namespace tarnwick {

// Every worker line is in Arial.
inline void Log(WorkerHost& host, const LogEntry& entry) {
    host.AppendLog(entry, std::u16string(kArial));
}

inline constexpr char16_t kLineEnd[] = u"\r\n";

// File names and numbers are ASCII: each byte is one UTF-16 unit.
inline std::u16string Widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// A reason the system gave, for a log line: anything but printable ASCII shows as '?'.
inline std::u16string WidenReason(const std::string& text) {
    std::u16string wide;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        wide += byte >= 0x20 && byte < 0x7F ? static_cast<char16_t>(byte) : u'?';
    }
    return wide;
}

// The version the upgrade takes for the latest: it programs nothing from there on, and a device
// that reports it at the end runs the new image.
inline constexpr std::uint16_t kUpgradeLatestVersion = 0x0021;
inline constexpr char16_t kLatestVersionText[] = u"Your device firmware is the latest version.\r\n";
inline constexpr char16_t kVersionUnreadText[] = u"Error,Can not read the firmware version.\r\n";

// mode_entry.cpp
enum class OpenMode { Application, Bootloader };
// Where the run keeps to, when it was not given a port: the port of the device the connection
// holds, if any (else the first open decides).
void PinRunLocation(WorkerContext& context);
// One open of the run's device in `mode`, at the run's port only; the first device a run opens
// decides its port when nothing did before. 0 = opened, 1 = not (as OpenApplicationDevice).
[[nodiscard]] int OpenRunDevice(WorkerContext& context, OpenMode mode);
enum class EntryVariant {
    FirstEntry,  // one attempt counter shared by the three stages
    ReEntry,     // a fresh counter for each stage
};
inline constexpr int kMaxAttempts = 20;
[[nodiscard]] bool EnterApplicationMode(WorkerContext& context, EntryVariant variant);
[[nodiscard]] bool EnterBootloaderMode(WorkerContext& context);
// A device already running its boot-loader: one look, no request and no wait. Writes no error
// line when there is none: the caller tells why it needed one.
[[nodiscard]] bool FindBootloaderDevice(WorkerContext& context);
// After a restart request to a boot-loader: the device comes back in application mode when its
// image is complete, else in its boot-loader again. Looks for it in either mode, a pause before
// each look, at most kMaxAttempts looks, and opens it.
enum class RestartedMode { Application, Bootloader, Absent };
RestartedMode AwaitRestartedDevice(WorkerContext& context);

struct ShownVersion {
    std::uint16_t word = 0;
    bool fresh = false;  // the device answered the information request
};
// After the upgrade's re-entry the pane is also scrolled between the two lines.
ShownVersion ShowFirmwareVersion(WorkerContext& context, bool scrollBetweenLines = false);
// Asks for the version once more, without a line: true when the answer is fresh and the same.
[[nodiscard]] bool ConfirmFirmwareVersion(WorkerContext& context, std::uint16_t shown);
void ShowDeviceType(WorkerContext& context);
std::u16string FirmwareVersionText(std::uint16_t word);

// configuration_backup.cpp (the file names: backup_files.h)
inline constexpr int kBackupBlockCount = 7;
inline constexpr std::uint8_t kHighestConfigBlock = 255;
inline constexpr std::size_t kBackupFileSize = 448;
// True when all seven blocks are in "membuff.bin" and on the disk; on false the file at that
// name is as it was.
[[nodiscard]] bool SaveConfiguration(WorkerContext& context);

enum class RestoreResult {
    Restored,  // all seven blocks written back and read back alike, file deleted
    NoBackup,  // no file at the name: nothing written
    Unusable,  // something at the name that is not a 448-byte backup: nothing written or deleted
    // Not every block is back: one did not read back as written, or none was written because
    // the device's own blocks could not be read or kept. The file stays.
    WriteFailed,
};
// What the configuration blocks hold when the restore begins.
enum class DeviceBlocks {
    ErasedByProgramming,  // this run's programming erased them: nothing there to keep
    AsFound,              // nothing programmed: they may hold a configuration of their own
};
RestoreResult RestoreConfiguration(WorkerContext& context, DeviceBlocks blocks);

// programming.cpp
// True when the begin command, every page and the end command were acknowledged.
[[nodiscard]] bool ProgramFirmware(WorkerContext& context, FirmwareScript& script);

enum class ImageProgramming {
    Acknowledged,     // ProgramFirmware returned true
    NotAcknowledged,  // programmed, but some command or page was not acknowledged
    NoFirmware,       // no image: "Error,Can not find firmware." written, nothing sent
};
// The context's image, from its loading to the end command.
[[nodiscard]] ImageProgramming ProgramFirmwareImage(WorkerContext& context);

// update_closing.cpp
// What every update ends with: back in application mode, version, configuration written back,
// type, the verdict and its notices, the post-upgrade settings. `configurationOwed`: the device's
// configuration was erased by this update, so it only succeeds when the saved one went back.
// `imageProgrammed`: false when the device was found at the latest version and left as it was.
RunEnd FinishUpdate(WorkerContext& context, bool programmingAcknowledged, bool configurationOwed,
                    bool imageProgrammed = true);
// Ends a run that has changed nothing, on the device or on the disk: the reason, then the failed
// verdict. No notices and no settings: there is nothing to re-plug after.
RunEnd FailBeforeAnyChange(WorkerContext& context, const char16_t* reason);

// post_upgrade.cpp
// Which of the three settings reached the device.
struct AppliedSettings {
    bool typeBlock = false;    // block 254's field cleared
    bool configBlock = false;  // block 255's value set
    bool textCommand = false;
    bool All() const { return typeBlock && configBlock && textCommand; }
};
AppliedSettings ApplyPostUpgradeSettings(WorkerContext& context);

// Worker start and common end: lock held for the whole run, log cleared, buttons off then on.
template <typename Body>
RunEnd RunWorker(WorkerContext& context, Body body) {
    std::scoped_lock workerLock(context.workerLock);
    PinRunLocation(context);
    context.host.ClearLog();
    context.host.SetButtonsEnabled(false);
    const RunEnd end = body();
    context.host.SetButtonsEnabled(true);
    context.host.FocusAfterRun();
    return end;
}

}  // namespace tarnwick
