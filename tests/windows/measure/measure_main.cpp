// Figures of the Windows program under Wine or Windows, in real time (not a test: it prints).
//   tarnwick-win32-measure startup PROGRAM   start of tarnwick.exe to its shown dialog
//   tarnwick-win32-measure stall [RUNS]      longest stall of the UI thread during an upgrade on
//                                            the virtual device, by a 10 ms heartbeat timer
//   tarnwick-win32-measure click ID          clicks control ID of the running dialog (for the
//                                            screenshots, which cannot reach it with keys)
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/win32/resource_ids.h"
#include "app/win32/tarnwick_dlg.h"
#include "device/clock.h"
#include "device/device_settings.h"
#include "device/wide_text_win32.h"
#include "sim/scenario.h"
#include "sim/virtual_bus.h"
#include "update/firmware_script.h"

namespace {

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

struct Search {
    DWORD process;
    HWND window;
};

// process 0: any process.
HWND VisibleDialogOf(DWORD process) {
    Search search{process, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if ((s->process == 0 || owner == s->process) && IsWindowVisible(window) &&
                GetDlgItem(window, IDC_LOG_PANE) != nullptr) {
                s->window = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.window;
}

int MeasureStartup(const std::wstring& program) {
    std::wstring commandLine = L"\"" + program + L"\" --simulate --virtual-time";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const LARGE_INTEGER started = Now();
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "cannot start the program\n");
        return 1;
    }
    WaitForInputIdle(process.hProcess, 60000);
    HWND dialog = VisibleDialogOf(process.dwProcessId);
    // Polled in 1 ms steps should idleness come before the window shows.
    while (dialog == nullptr && WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
        dialog = VisibleDialogOf(process.dwProcessId);
    }
    const LARGE_INTEGER shown = Now();
    if (dialog != nullptr) {
        std::printf("start to shown dialog: %.1f ms\n", Milliseconds(started, shown));
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    } else {
        std::printf("the program ended without showing its dialog\n");
    }
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return dialog != nullptr ? 0 : 1;
}

struct StallFigures {
    double longestGapMs = 0;
    double runMs = 0;
    long ticks = 0;
    bool upgraded = false;
};

StallFigures MeasureOneUpgrade() {
    using namespace tarnwick;
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path backupDir =
        std::filesystem::path(temp) / (L"tarnwick-stall-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::create_directories(backupDir);

    RealClock clock;
    const DeviceSettings settings = DeviceSettings::Defaults();
    sim::VirtualBus bus(clock, sim::Scenario{}, settings);
    dialog::DialogSetup setup(bus, clock, settings);
    setup.firmware = EmbeddedFirmwareScript();
    setup.backupDir = backupDir;
    setup.virtualBus = &bus;
    StallFigures figures;
    {
        win32::CTarnwickDlg mainDialog(GetModuleHandleW(nullptr), std::move(setup));
        HWND window = mainDialog.Create(false);

        // The heartbeat: a thread timer whose ticks the UI thread handles between everything else.
        static LARGE_INTEGER lastTick;
        static StallFigures* current = nullptr;
        current = &figures;
        lastTick = Now();
        const UINT_PTR heartbeat = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
            const LARGE_INTEGER now = Now();
            current->longestGapMs = std::max(current->longestGapMs, Milliseconds(lastTick, now));
            lastTick = now;
            ++current->ticks;
        });
        const LARGE_INTEGER started = Now();
        SendMessageW(GetDlgItem(window, IDC_UPGRADE), BM_CLICK, 0, 0);
        while (mainDialog.Logic().WorkerRunning()) {
            mainDialog.ProcessEventsOnce();
        }
        figures.runMs = Milliseconds(started, Now());
        KillTimer(nullptr, heartbeat);
        figures.upgraded =
            mainDialog.LogPane().Text().find(u"Update your device OK") != std::u16string::npos;
    }
    std::error_code ignored;
    std::filesystem::remove_all(backupDir, ignored);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    LoadLibraryW(L"riched20.dll");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "startup" && argc > 2) {
        return MeasureStartup(tarnwick::WideFromUtf8(argv[2]));
    }
    if (mode == "stall") {
        const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
        double worst = 0;
        for (int i = 0; i < runs; ++i) {
            const StallFigures figures = MeasureOneUpgrade();
            worst = std::max(worst, figures.longestGapMs);
            std::printf("upgrade %d (%s): %.0f ms, %ld heartbeats, longest UI stall %.1f ms\n",
                        i + 1, figures.upgraded ? "succeeded" : "FAILED", figures.runMs,
                        figures.ticks, figures.longestGapMs);
        }
        std::printf("longest UI stall over %d upgrade(s): %.1f ms (heartbeat 10 ms)\n", runs,
                    worst);
        return 0;
    }
    if (mode == "click" && argc > 2) {
        HWND dialog = VisibleDialogOf(0);
        if (dialog == nullptr) {
            std::fprintf(stderr, "no dialog to click in\n");
            return 1;
        }
        PostMessageW(GetDlgItem(dialog, std::atoi(argv[2])), BM_CLICK, 0, 0);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: tarnwick-win32-measure startup PROGRAM | stall [RUNS] | click ID\n");
    return 2;
}
