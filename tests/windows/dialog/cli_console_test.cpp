// tarnwick-cli.exe writing to a console: the console shows the characters the program means,
// whatever its code page, as a file or a pipe gets the UTF-8 bytes.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/unique_handle_win32.h"
#include "device/wide_text_win32.h"
#include "program_path.h"
#include "tests/test_platform.h"
#include "tests/windows/dialog/dialog_fixture.h"

namespace tarnwick::test {
namespace {

// A console of this process's own for the length of a test; the programs it starts write to it.
class OwnConsole {
public:
    OwnConsole() {
        FreeConsole();
        ok_ = AllocConsole() != FALSE;
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        screen_ = UniqueHandle(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                           OPEN_EXISTING, 0, nullptr));
        DWORD mode = 0;
        ok_ = ok_ && screen_.Get() != INVALID_HANDLE_VALUE && GetConsoleMode(screen_.Get(), &mode);
    }
    ~OwnConsole() {
        screen_.Reset();
        FreeConsole();
    }
    OwnConsole(const OwnConsole&) = delete;
    OwnConsole& operator=(const OwnConsole&) = delete;

    bool Ok() const { return ok_; }
    HANDLE Screen() const { return screen_.Get(); }

    // Everything on the screen buffer, its rows joined with LF, each without its trailing spaces.
    std::wstring Shown() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(screen_.Get(), &info);
        std::wstring shown;
        std::vector<wchar_t> row(static_cast<std::size_t>(info.dwSize.X));
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            DWORD got = 0;
            ReadConsoleOutputCharacterW(screen_.Get(), row.data(), info.dwSize.X, COORD{0, y},
                                        &got);
            std::wstring line(row.data(), got);
            line.erase(line.find_last_not_of(L' ') + 1);
            shown += line + L'\n';
        }
        return shown;
    }

private:
    bool ok_ = false;
    UniqueHandle screen_;
};

// Runs tarnwick-cli in `dir` with its output and errors on `screen`; its exit status, or -1.
int RunCliOn(HANDLE screen, const std::filesystem::path& dir, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + WindowsPath(TARNWICK_CLI_PATH) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        dir.c_str(), &startup, &process)) {
        return -1;
    }
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        return -1;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}

TEST(CliConsole, ShowsTheCharactersWhateverTheCodePage) {
    const std::filesystem::path dir = MakeUniqueTempDir("tarnwick-console");
    ASSERT_FALSE(dir.empty());
    // The type text in block 254 (bytes 48 to 63) is Latin-1: "Übersicht", then an ESC, which the
    // program shows as U+FFFD.
    std::string block(96, '0');
    block += "DC62657273696368741B";
    block.resize(128, '0');
    std::ofstream(dir / "type.json") << R"({"blocks": {"254": ")" << block << R"("}})";

    {
        OwnConsole console;
        ASSERT_TRUE(console.Ok()) << "no console: " << GetLastError();
        // The US OEM page, as a console has it out of the box; UTF-8 read in it shows garbled.
        SetConsoleOutputCP(437);
        EXPECT_EQ(RunCliOn(console.Screen(), dir,
                           L"version --format text --simulate=type.json --virtual-time"),
                  0);
        // A file name on stderr.
        EXPECT_EQ(RunCliOn(console.Screen(), dir,
                           L"version --settings \u00c4rger.json --simulate --virtual-time"),
                  2);
        const std::wstring shown = console.Shown();
        EXPECT_NE(shown.find(L"Your device type is \u00dcbersicht\ufffd\n"), std::wstring::npos)
            << Utf8FromWide(shown);
        EXPECT_NE(shown.find(L"\u00c4rger.json"), std::wstring::npos) << Utf8FromWide(shown);
        EXPECT_EQ(GetConsoleOutputCP(), 437u) << "the program changed the console's code page";
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace tarnwick::test
