#pragma once

// The desktop program's own texts. Operators compare titles and log lines with the saved logs of
// earlier runs, and scripts search saved logs for them: keep them byte for byte.
namespace tarnwick::dialog {

inline constexpr char kTitleConnected[] = "USB Connected";
inline constexpr char kTitleBootloader[] = "USB Bootloader Mode Connected";
inline constexpr char kTitleDisconnected[] = "Disconnected";
inline constexpr char kInitialCaption[] = "Tarnwick";
inline constexpr char kAppName[] = "Tarnwick";  // caption of the program's message boxes

inline constexpr char16_t kLineConnected[] = u"USB Connected.\r\n";
inline constexpr char16_t kLineGetReady[] = u"Get ready to upgrade your device..........\r\n";
inline constexpr char16_t kLineBootloader[] = u"USB Bootloader Mode Connected.\r\n";
inline constexpr char16_t kLineReplug[] = u"Please re-plug your USB cable.\r\n";
inline constexpr char16_t kLineNoBootloaderDevice[] = u"Error,No boot loader mode device.\r\n";

inline constexpr char kSecondCopy[] = "已经运行了一个程序，禁止同时开启两个相同的程序!";
inline constexpr char kNotificationFailed[] = "RegisterDeviceNotification   failed";
// Stopping a run half-way can leave the device without firmware or configuration, so a close
// waits for the operator to try again after the run.
inline constexpr char kCloseRefused[] =
    "A firmware procedure is running and cannot be stopped safely. Wait until it has ended "
    "(the buttons come back), then close Tarnwick.";
// What the refused close's note says once the run has ended: it stays up, so that a key meant
// for it never reaches the main dialog.
inline constexpr char kCloseNowSafe[] = "The procedure has ended. You can close Tarnwick now.";
// With the device waiting in its boot-loader, where "Upgrade" cannot reach it: at start-up, when
// it is plugged in, and after a run that left it there.
inline constexpr char kRecoverHint[] =
    "The device is waiting in its boot-loader. To program its firmware and write its saved "
    "configuration back, choose File > Recover boot-loader device.";
// The system would not start the thread of a run (no resources left): nothing was done.
inline constexpr char kRunNotStarted[] =
    "The run could not be started: the system refused a new thread. Nothing was sent to the "
    "device. Close other programs and try again.";
// An error nothing else handled ends the program; the operator is told what it was.
inline constexpr char kUnexpectedFailure[] = "Tarnwick stopped on an unexpected error: ";
// After a run that programmed the firmware but found no backup to write back.
inline constexpr char kConfigurationMissing[] =
    "The new firmware is in place and the device runs it, but its configuration could not be "
    "written back: there is no backup file (membuff.bin) in the backup folder below. If this "
    "device's backup was kept elsewhere, copy it there and press \"Upgrade\": the firmware is "
    "already the latest, so only the configuration is written back. Otherwise the device must be "
    "configured again.";
// A run refused because several devices are plugged in: the dialog cannot tell which one the
// operator means. Its detail names their ports (SeveralDevicesDetail).
inline constexpr char kSeveralDevices[] =
    "Several Velmora devices are plugged in, and Tarnwick works on one device at a time: nothing "
    "was sent to any of them. Leave only the device to work on plugged in, then try again.";
inline constexpr char kSaveFilter[] = "文件(*.rtf)";

// Menu items of the program's own, in both front ends.
inline constexpr char kMenuRecover[] = "&Recover boot-loader device";
// The log with dark colours on white, for paper and word processors.
inline constexpr char kMenuSaveForPrinting[] = "Save for &printing...";
inline constexpr char kMenuVirtualDevice[] = "&Virtual device";
inline constexpr char kMenuPlugDevice[] = "&Plug in device";
inline constexpr char kMenuUnplugDevice[] = "&Unplug device";
inline constexpr char kMenuPlugUnrelated[] = "Plug in unrelated &HID device";
inline constexpr char kMenuUnplugUnrelated[] = "Unplug u&nrelated HID device";
inline constexpr char kMenuSwitchScenario[] = "&Switch scenario...";

// The names the two single-instance locks are known by.
inline constexpr char kGuardNameA[] = "{A3F31077923E447CB7E532595EF67D21}";
inline constexpr char kGuardNameB[] = "{023078A3-C1BE-404c-A727-5428AB9F9A7A}";

// The About dialog.
inline constexpr char kAboutCaption[] = "About Tarnwick";
inline constexpr char kAboutVersion[] = "Tarnwick，Version 0.0.1.5";
inline constexpr char kAboutNotice[] = "Copyright (C) 2013";
inline constexpr char kAboutHistory[] =
    "V0.0.1.5 Dec.02.2013 Modify the repeated restart bug, change the power start mode of GPIO "
    "define.\r\n";

// Control ids of the main dialog: each control's object name carries its id, so tests and
// accessibility tools find the same control under the same name in every build.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdLogPane = 1001;
inline constexpr int kIdUpgrade = 1002;
inline constexpr int kIdBootLoaderMode = 1003;
inline constexpr int kIdGetFirmwareVersion = 1004;

}  // namespace tarnwick::dialog
