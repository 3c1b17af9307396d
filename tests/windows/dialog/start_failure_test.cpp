// tarnwick.exe when its dialog cannot come up, and where it takes the rich-edit control from.
#include <windows.h>

#include <filesystem>
#include <string>

#include "app/win32/tarnwick_app.h"
#include "device/unique_handle_win32.h"
#include "device/wide_text_win32.h"
#include "program_path.h"
#include "tests/test_platform.h"
#include "tests/windows/dialog/dialog_fixture.h"
#include "tests/windows/dialog/window_answerer.h"

namespace tarnwick::test {
namespace {

TEST(StartFailure, ADialogThatCannotBeShownIsToldAndEndsWithTwo) {
    // A module without the dialog's template: DialogBoxParamW fails as it does for any dialog
    // it cannot make.
    win32::CTarnwickApp app(GetModuleHandleW(L"kernel32.dll"));
    WindowAnswerer answerer;
    answerer.PressOnBox(L"Tarnwick", IDOK);
    EXPECT_EQ(app.Run({"tarnwick", "--simulate", "--virtual-time"}), 2);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(Utf8FromWide(answerer.Seen()[0].text).rfind("cannot show the main dialog", 0), 0u)
        << Utf8FromWide(answerer.Seen()[0].text);
}

// The visible top-level window of `process` with this title, if one is up.
HWND WindowOf(DWORD process, const std::wstring& title) {
    return FindWindowOf(process, [&title](HWND window) {
        return IsWindowVisible(window) && WindowText(window) == title;
    });
}

// A riched20.dll beside the program (a download folder, a share) is not the system's: the
// program must not load it.
TEST(StartFailure, TheRichEditControlComesFromTheSystemFolderOnly) {
    const std::filesystem::path dir = MakeUniqueTempDir("tarnwick-planted");
    ASSERT_FALSE(dir.empty());
    std::filesystem::copy_file(WindowsPath(TARNWICK_PROGRAM_PATH), dir / L"tarnwick.exe");
    std::filesystem::copy_file(WindowsPath(TARNWICK_PLANTED_DLL_PATH), dir / L"riched20.dll");

    std::wstring commandLine =
        L"\"" + (dir / L"tarnwick.exe").wstring() + L"\" --simulate --virtual-time";
    // Windows searches the program's folder first for a library that is not one of its known
    // ones; Wine prefers its own build of riched20 unless told to look for others first.
    std::wstring overrides(1024, L'\0');
    overrides.resize(GetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides.data(),
                                             static_cast<DWORD>(overrides.size())));
    SetEnvironmentVariableW(L"WINEDLLOVERRIDES", (overrides + L";riched20=n,b").c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, dir.c_str(), &startup, &process);
    SetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides.empty() ? nullptr : overrides.c_str());
    ASSERT_TRUE(started);
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);

    // The main dialog comes up and is closed; a box (the control could not be loaded) is
    // answered. Bounded waits on the process itself.
    bool dialogShown = false;
    bool boxShown = false;
    for (int look = 0; look < 600; ++look) {
        if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) {
            break;
        }
        if (HWND dialog = WindowOf(process.dwProcessId, L"USB Connected")) {
            dialogShown = true;
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        } else if (HWND box = WindowOf(process.dwProcessId, L"Tarnwick")) {
            boxShown = true;
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    }
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_OBJECT_0) << "it did not end";
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    EXPECT_FALSE(std::filesystem::exists(dir / L"planted-riched20-loaded"));
    EXPECT_TRUE(dialogShown);
    EXPECT_FALSE(boxShown);
    EXPECT_EQ(status, 0u);

    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace tarnwick::test
