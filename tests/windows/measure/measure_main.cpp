// Figures of the Windows program under Wine or Windows, in real time (not a test: it prints).
//   tarnwick-win32-measure startup PROGRAM   start of tarnwick.exe to its shown dialog
//   tarnwick-win32-measure stall [RUNS]      longest stall of the UI thread during an upgrade on
//                                            the virtual device, by a 10 ms heartbeat timer, with
//                                            where it fell and what the UI thread was handling;
//                                            then the same heartbeat over the idle dialog for as
//                                            long (the floor Wine and the machine's load set),
//                                            and the longest single message of the program's;
//                                            under Wine after the server's registry save
//   tarnwick-win32-measure compare [RUNS] [CLI]
//                                            the same upgrade in the window and in tarnwick-cli.exe
//                                            (default: the one of this build), taken in turns
//   tarnwick-win32-measure click ID          clicks control ID of the window that has it (for the
//                                            screenshots, which cannot reach it with keys)
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/win32/resource_ids.h"
#include "app/win32/tarnwick_dlg.h"
#include "device/clock.h"
#include "device/device_settings.h"
#include "device/wide_text_win32.h"
#include "sim/scenario.h"
#include "sim/virtual_bus.h"
#include "update/firmware_script.h"

namespace {

// The tick difference is scaled by 1000 and divided by the ticks per second, in floating point so
// that parts of a millisecond survive. At 10,000,000 ticks per second, a difference of 250,000
// gives 25.0 ms.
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

// EnumWindows hands its callback a single LPARAM, so the process looked for goes in and the window
// found comes out through one struct.
struct Search {
    DWORD process;
    HWND window;
};

// Returns null until the process shows a top-level window that holds the log pane. The pane is
// what tells the dialog from other windows of the same process, so a caller may poll with this
// while the program is still starting.
HWND VisibleDialogOf(DWORD process) {
    Search search{process, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && IsWindowVisible(window) &&
                GetDlgItem(window, IDC_LOG_PANE) != nullptr) {
                s->window = window;
                // FALSE ends the enumeration and makes EnumWindows itself return FALSE as well,
                // which is why the result is read from the struct and not from the call.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.window;
}

// Returns the program's exit code: 0 once the dialog was seen, 1 if the process could not be
// started or ended before showing it.
int MeasureStartup(const std::wstring& program) {
    // The quotes keep a path with spaces in one piece. CreateProcessW may write into its command
    // line, so it gets the buffer of a string of our own, not a constant.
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
    // Covers most of the start without polling. Its result is not needed: whether it returns
    // early, late or with an error, the search below decides.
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
    // The close above was only posted, so the program gets up to 30 s here to shut down before its
    // handles are let go.
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return dialog != nullptr ? 0 : 1;
}

// How long the UI thread spent on each kind of message, per window class.
struct MessageTime {
    double totalMs = 0;
    double longestMs = 0;
    long count = 0;
};
using MessageTimes = std::map<std::pair<std::wstring, UINT>, MessageTime>;

void Add(MessageTimes& times, const std::pair<std::wstring, UINT>& key, double took) {
    MessageTime& time = times[key];
    time.totalMs += took;
    time.longestMs = std::max(time.longestMs, took);
    ++time.count;
}

// The messages handled since the heartbeat's last tick: what filled a gap, if the program did.
MessageTimes sinceTick;
int nesting = 0;

LRESULT CALLBACK TimedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                           DWORD_PTR data) {
    const LARGE_INTEGER started = Now();
    ++nesting;
    const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    --nesting;
    const double took = Milliseconds(started, Now());
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    Add(*reinterpret_cast<MessageTimes*>(data), {className, message}, took);
    if (nesting == 0) {  // a message sent from within another is part of that one's time
        Add(sinceTick, {className, message}, took);
    }
    return result;
}

double TotalMs(const MessageTimes& times) {
    double total = 0;
    for (const auto& [key, time] : times) {
        total += time.totalMs;
    }
    return total;
}

struct StallFigures {
    double longestGapMs = 0;
    double longestAtMs = 0;          // from the click to the start of the longest stall
    std::u16string lineBefore;       // the pane's last line when it ended
    MessageTimes duringLongest;      // what the program's windows handled within it
    double longestAfterClickMs = 0;  // the longest one that began after the click was handled
    double afterClickAtMs = 0;
    std::u16string lineBeforeAfterClick;
    long gapsOver16 = 0;
    double clickMs = 0;  // the click itself: the button's handler
    double runMs = 0;
    long ticks = 0;
    bool upgraded = false;
    MessageTimes messages;
    // The same heartbeat over the same dialog left idle for as long as the run took: what the
    // heartbeat shows when the program does nothing.
    double idleLongestGapMs = 0;
    long idleGapsOver16 = 0;
};

// The longest single message the program's windows handled: its own work, whatever else the
// machine does meanwhile.
double LongestMessageMs(const MessageTimes& times) {
    double longest = 0;
    for (const auto& [key, time] : times) {
        longest = std::max(longest, time.longestMs);
    }
    return longest;
}

// Line breaks at the end are dropped first, or the last line would come out empty. Then the text
// after the last carriage return is taken: "one\rtwo\r" gives "two". Text without a break comes
// back whole, and empty text stays empty.
std::u16string LastLine(tarnwick::win32::CCXRichEditCtrl& pane) {
    std::u16string text = pane.Text();
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n')) {
        text.pop_back();
    }
    const std::size_t cut = text.find_last_of(u'\r');
    return cut == std::u16string::npos ? text : text.substr(cut + 1);
}

StallFigures MeasureOneUpgrade(bool timeMessages) {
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
        const int timed[] = {0, IDC_LOG_PANE, IDC_PROGRESS};
        if (timeMessages) {
            for (int id : timed) {
                SetWindowSubclass(id == 0 ? window : GetDlgItem(window, id), &TimedProc, 7,
                                  reinterpret_cast<DWORD_PTR>(&figures.messages));
            }
        }
        // The look at start-up is done before the heartbeat starts, as a user clicks after it.
        while (mainDialog.Logic().LookingForDevice()) {
            mainDialog.ProcessEventsOnce();
        }

        // The heartbeat: a thread timer whose ticks the UI thread handles between everything else.
        static LARGE_INTEGER lastTick;
        static LARGE_INTEGER started;
        static StallFigures* current = nullptr;
        static win32::CCXRichEditCtrl* pane = nullptr;
        current = &figures;
        pane = &mainDialog.LogPane();
        const UINT_PTR heartbeat = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
            const LARGE_INTEGER now = Now();
            const double gap = Milliseconds(lastTick, now);
            const double at = Milliseconds(started, lastTick);
            if (gap > 16) {
                ++current->gapsOver16;
            }
            if (gap > current->longestGapMs) {
                current->longestGapMs = gap;
                current->longestAtMs = at;
                current->duringLongest = sinceTick;  // before the line is read: that is ours
                current->lineBefore = LastLine(*pane);
            }
            if (at > current->clickMs && gap > current->longestAfterClickMs) {
                current->longestAfterClickMs = gap;
                current->afterClickAtMs = at;
                current->lineBeforeAfterClick = LastLine(*pane);
            }
            sinceTick.clear();
            lastTick = Now();  // the line read above is no stall of the program's
            ++current->ticks;
        });
        lastTick = Now();
        started = lastTick;
        SendMessageW(GetDlgItem(window, IDC_UPGRADE), BM_CLICK, 0, 0);
        figures.clickMs = Milliseconds(started, Now());
        while (mainDialog.Logic().WorkerRunning()) {
            mainDialog.ProcessEventsOnce();
        }
        figures.runMs = Milliseconds(started, Now());
        // The look after the run still belongs to it (the heartbeat goes on), not to its time.
        while (mainDialog.Logic().LookingForDevice()) {
            mainDialog.ProcessEventsOnce();
        }
        figures.upgraded =
            mainDialog.LogPane().Text().find(u"Update your device OK") != std::u16string::npos;

        if (timeMessages) {
            for (int id : timed) {
                RemoveWindowSubclass(id == 0 ? window : GetDlgItem(window, id), &TimedProc, 7);
            }
            StallFigures idle;
            current = &idle;
            lastTick = Now();
            started = lastTick;
            while (Milliseconds(started, Now()) < figures.runMs) {
                mainDialog.ProcessEventsOnce();
            }
            current = &figures;
            figures.idleLongestGapMs = idle.longestGapMs;
            figures.idleGapsOver16 = idle.gapsOver16;
        }
        KillTimer(nullptr, heartbeat);
    }
    std::error_code ignored;
    std::filesystem::remove_all(backupDir, ignored);
    return figures;
}

// wchar_t has 16 bits on Windows, so copying unit by unit keeps surrogate pairs intact.
std::string Narrow(const std::u16string& text) {
    return tarnwick::Utf8FromWide(std::wstring(text.begin(), text.end()));
}

// The most time first: window class, message: count, total, longest.
void PrintMessageTimes(const MessageTimes& times, const char* indent) {
    std::vector<std::pair<std::pair<std::wstring, UINT>, MessageTime>> sorted(times.begin(),
                                                                              times.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second.totalMs > b.second.totalMs; });
    for (std::size_t i = 0; i < sorted.size() && i < 16; ++i) {
        const auto& [key, time] = sorted[i];
        std::printf("%s%-18s 0x%04X: %6ld, %8.1f ms, %6.1f ms\n", indent,
                    tarnwick::Utf8FromWide(key.first).c_str(), key.second, time.count, time.totalMs,
                    time.longestMs);
    }
}

// Under Wine, the server writes its registry to disk 30 s after a change (every program's start
// makes one), and every thread of every program waits for it meanwhile: a gap of 25-35 ms in
// which the program handles nothing. Windows has no such pause, so the heartbeat starts after it.
void WaitForWinesRegistrySave() {
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
        return;
    }
    constexpr DWORD kAfterStartMs = 35000;
    std::printf("under Wine: the first %u s go by before the heartbeat (the registry's save)\n",
                static_cast<unsigned>(kAfterStartMs / 1000));
    std::fflush(stdout);
    FILETIME created{};
    FILETIME unused{};
    GetProcessTimes(GetCurrentProcess(), &created, &unused, &unused, &unused);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    const ULONGLONG sinceStartMs = (ticks(now) - ticks(created)) / 10000;
    if (sinceStartMs < kAfterStartMs) {
        Sleep(static_cast<DWORD>(kAfterStartMs - sinceStartMs));
    }
}

int MeasureStalls(int runs) {
    WaitForWinesRegistrySave();
    double worst = 0;
    double worstAfterClick = 0;
    double worstIdle = 0;
    double worstMessage = 0;
    for (int i = 0; i < runs; ++i) {
        const StallFigures f = MeasureOneUpgrade(true);
        worst = std::max(worst, f.longestGapMs);
        worstAfterClick = std::max(worstAfterClick, f.longestAfterClickMs);
        worstIdle = std::max(worstIdle, f.idleLongestGapMs);
        worstMessage = std::max(worstMessage, LongestMessageMs(f.messages));
        std::printf("upgrade %d (%s): %.0f ms, %ld heartbeats, %ld gaps over 16 ms\n", i + 1,
                    f.upgraded ? "succeeded" : "FAILED", f.runMs, f.ticks, f.gapsOver16);
        std::printf("  the click's handler: %.1f ms\n", f.clickMs);
        std::printf("  longest UI stall %.1f ms, %.0f ms after the click, after \"%s\"\n",
                    f.longestGapMs, f.longestAtMs, Narrow(f.lineBefore).c_str());
        std::printf("  within it the program's windows handled messages for %.1f ms:\n",
                    TotalMs(f.duringLongest));
        PrintMessageTimes(f.duringLongest, "    ");
        std::printf(
            "  longest after the click's handler %.1f ms, %.0f ms after the click, "
            "after \"%s\"\n",
            f.longestAfterClickMs, f.afterClickAtMs, Narrow(f.lineBeforeAfterClick).c_str());
        std::printf("  idle dialog as long: longest gap %.1f ms, %ld gaps over 16 ms\n",
                    f.idleLongestGapMs, f.idleGapsOver16);
        std::printf("  the program's longest single message (the click's included): %.1f ms\n",
                    LongestMessageMs(f.messages));
        std::printf(
            "  UI thread by message, the most time first (window class, message: count, "
            "total, longest):\n");
        PrintMessageTimes(f.messages, "    ");
    }
    std::printf(
        "longest UI stall over %d upgrade(s): %.1f ms; after the click's handler: %.1f ms "
        "(heartbeat 10 ms)\n",
        runs, worst, worstAfterClick);
    std::printf("idle floor, the same heartbeat over the idle dialog: %.1f ms\n", worstIdle);
    std::printf("the program's longest single message: %.1f ms\n", worstMessage);
    return 0;
}

// tarnwick-cli.exe upgrade on its virtual device in real time, from its start to its end, with
// its output to NUL as in a script; an empty folder of its own for the backup.
std::optional<double> TimeProgram(const std::wstring& program, const std::wstring& arguments) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path folder =
        std::filesystem::path(temp) / (L"tarnwick-cli-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    // The child can use the NUL handle only if the handle is inheritable, as set here, and
    // CreateProcessW is told to pass handles on, as its TRUE below does.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    const LARGE_INTEGER started = Now();
    std::optional<double> took;
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.c_str(), &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        const LARGE_INTEGER ended = Now();
        // Starts as a failure, so an exit code that cannot be read does not pass for success. Only
        // a program that ended with 0 yields a time; a failed start or any other code yields
        // nullopt.
        DWORD status = 1;
        GetExitCodeProcess(process.hProcess, &status);
        if (status == 0) {
            took = Milliseconds(started, ended);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(nul);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return took;
}

// Takes its own copy to sort. 300, 100, 200 give 200; 100, 200, 300, 400 give the mean of the
// middle two, 250; no values give 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The first parent step drops the file name, the next two climb two folders: from
// a\b\c\measure.exe the result is a\cli\tarnwick-cli.exe.
std::wstring ThisBuildsCli() {
    wchar_t path[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return (std::filesystem::path(path).parent_path().parent_path().parent_path() / L"cli" /
            L"tarnwick-cli.exe")
        .wstring();
}

// The window's upgrade from the click to the worker's end; the command line's from the start of
// its process to its end, less what starting and ending a process costs (tarnwick-cli.exe
// --version, timed the same way).
int CompareWithCli(int runs, const std::wstring& cli) {
    std::vector<double> window;
    std::vector<double> command;
    std::vector<double> process;
    for (int i = 0; i < runs; ++i) {
        // All three timings are taken afresh in each round, so a change in the machine's load
        // falls on them about equally instead of on one side.
        const std::optional<double> empty = TimeProgram(cli, L"--version");
        const std::optional<double> cliRun = TimeProgram(cli, L"upgrade --simulate");
        const StallFigures windowRun = MeasureOneUpgrade(false);
        // One failure ends the comparison, so the medians are formed from complete rounds only.
        if (!empty || !cliRun || !windowRun.upgraded) {
            std::fprintf(stderr, "run %d failed (%s)\n", i + 1,
                         !empty || !cliRun ? "tarnwick-cli.exe" : "the window's upgrade");
            return 1;
        }
        process.push_back(*empty);
        // A command of 1250 ms with a bare process of 50 ms counts as 1200 ms of upgrade.
        command.push_back(*cliRun - *empty);
        window.push_back(windowRun.runMs);
        std::printf(
            "run %d: window %.0f ms, tarnwick-cli.exe %.0f ms (%.0f ms of it starting "
            "and ending the process), longest UI stall %.1f ms\n",
            i + 1, windowRun.runMs, *cliRun, *empty, windowRun.longestGapMs);
    }
    const double w = Median(window);
    const double c = Median(command);
    // The percentage is relative to the command line: 1100 ms in the window against 1000 ms gives
    // +10.0 %, and a minus sign means the window was faster.
    std::printf(
        "median over %d runs: window %.0f ms, tarnwick-cli.exe %.0f ms without its %.0f ms "
        "of process: the window takes %+.1f %%\n",
        runs, w, c, Median(process), 100.0 * (w - c) / c);
    return 0;
}

// Looks through the windows of all processes and takes the first visible one that has a control
// with this ID, or returns null.
HWND VisibleWindowWith(int controlId) {
    struct Search {
        int id;
        HWND window;
    } search{controlId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (IsWindowVisible(window) && GetDlgItem(window, s->id) != nullptr) {
                s->window = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.window;
}

}  // namespace

// Exits with 0 when the chosen mode went through, 1 when it failed and 2 when the arguments fit no
// mode.
int main(int argc, char** argv) {
    // The window classes of the common controls and of the rich edit must be registered before
    // this process creates the dialog. Loading riched20.dll registers its class, so the library
    // stays loaded to the end.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    LoadLibraryW(L"riched20.dll");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "startup" && argc > 2) {
        return MeasureStartup(tarnwick::WideFromUtf8(argv[2]));
    }
    if (mode == "stall") {
        // atoi turns text that is no number into 0, and the lower bound of 1 makes that, like a
        // negative count, a single run.
        return MeasureStalls(argc > 2 ? std::max(1, std::atoi(argv[2])) : 1);
    }
    if (mode == "compare") {
        return CompareWithCli(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3,
                              argc > 3 ? tarnwick::WideFromUtf8(argv[3]) : ThisBuildsCli());
    }
    if (mode == "click" && argc > 2) {
        HWND window = VisibleWindowWith(std::atoi(argv[2]));
        if (window == nullptr) {
            std::fprintf(stderr, "no window to click in\n");
            return 1;
        }
        // BM_CLICK carries no pointers, so it can go to another process's window. It is posted, so
        // this program ends without waiting for what the click sets off.
        PostMessageW(GetDlgItem(window, std::atoi(argv[2])), BM_CLICK, 0, 0);
        return 0;
    }
    std::fprintf(
        stderr,
        "usage: tarnwick-win32-measure startup PROGRAM | stall [RUNS] | compare [RUNS] [CLI] | "
        "click ID\n");
    return 2;
}
