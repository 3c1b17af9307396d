// A second copy of tarnwick.exe, started while the guard names are held, says so and ends.
#include "app/win32/dialog_texts_win32.h"
#include "app/win32/single_instance.h"
#include "program_path.h"
#include "device/unique_handle_win32.h"
#include "device/wide_text_win32.h"
#include "tests/windows/dialog/dialog_fixture.h"
#include "tests/windows/dialog/window_answerer.h"

namespace tarnwick::test {
namespace {

// The second copy's box: a dialog window of that process.
HWND FindBoxOf(DWORD process) {
    return FindWindowOf(process, [](HWND window) {
        wchar_t className[16] = {};
        GetClassNameW(window, className, 16);
        return std::wstring(className) == L"#32770";
    });
}

TEST(SingleInstance, SecondCopyShowsItsBoxAndEnds) {
    win32::SingleInstanceGuard first;
    ASSERT_TRUE(first.Acquire());

    std::wstring commandLine =
        L"\"" + WindowsPath(TARNWICK_PROGRAM_PATH) + L"\" --simulate --virtual-time";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
        << "cannot start " << Utf8FromWide(WindowsPath(TARNWICK_PROGRAM_PATH));
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);

    // The copy goes idle in its box's loop. Bounded waits on the process itself, should idleness
    // be told before the box is up.
    WaitForInputIdle(process.hProcess, 30000);
    HWND box = FindBoxOf(process.dwProcessId);
    for (int look = 0; box == nullptr && look < 300; ++look) {
        if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) {
            break;
        }
        box = FindBoxOf(process.dwProcessId);
    }
    ASSERT_NE(box, nullptr) << "the second copy showed no box";
    EXPECT_EQ(Utf8FromWide(ItemText(box, 0xFFFF)), win32::texts::kSecondCopy);
    EXPECT_EQ(FindWindowW(nullptr, L"USB Connected"), nullptr);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);

    ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    EXPECT_EQ(status, 1u);

    // The first copy still holds both names.
    win32::SingleInstanceGuard third;
    EXPECT_FALSE(third.Acquire());
}

}  // namespace
}  // namespace tarnwick::test
