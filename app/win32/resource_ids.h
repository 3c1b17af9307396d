#pragma once

// The ids of every resource and control of the Windows program, shared by the resource script
// and the code. Plain #defines: windres reads this file too.

#define IDI_TARNWICK 128

#define IDD_ABOUTBOX 100
#define IDD_TARNWICK_DIALOG 102
#define IDD_NOTE 110
#define IDD_HELP_BOX 111
#define IDR_MAINMENU 135

#define IDS_ABOUTBOX 101
#define IDS_SOCKETS_INIT_FAILED 103

// The main dialog.
#define IDC_LOG_PANE 1001
#define IDC_UPGRADE 1002
#define IDC_BOOTLOADER_MODE 1003
#define IDC_GET_FIRMWARE_VERSION 1004
#define IDC_PROGRESS 1005

// The About dialog.
#define IDC_HISTORY 1006

// The notes that do not stop the operator.
#define IDC_NOTE_ICON 1010
#define IDC_NOTE_TEXT 1011
#define IDC_NOTE_DETAIL 1012

// The box that answers --help.
#define IDC_HELP_ICON 1020
#define IDC_HELP_TEXT 1021

// The menu.
#define ID_FILE_SAVE 57603
#define ID_ABOUT_INFO 32772
#define ID_FILE_RECOVER 32773
#define ID_FILE_SAVE_FOR_PRINTING 32774
#define ID_VIRTUAL_PLUG_DEVICE 32780
#define ID_VIRTUAL_UNPLUG_DEVICE 32781
#define ID_VIRTUAL_PLUG_UNRELATED 32782
#define ID_VIRTUAL_UNPLUG_UNRELATED 32783
#define ID_VIRTUAL_SWITCH_SCENARIO 32784

// The About item of the system menu.
#define IDM_ABOUTBOX 0x0010
