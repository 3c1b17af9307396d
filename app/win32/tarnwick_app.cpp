/*
 * Takes the program from its command line to the closed dialog, turning the way it ends into an
 * exit status. Run parses the words and lets AnswerWithoutDialog finish a run that needs no
 * window; otherwise it takes the single-instance guard, starts the session, loads the rich-edit
 * library and shows the dialog, leaving at the first step that fails. The guard and the session
 * are locals of Run, so they last as long as the dialog that depends on them.
 */
#include "app/win32/tarnwick_app.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/win32/device_notifications.h"
#include "app/win32/dialog_texts_win32.h"
#include "app/win32/help_box.h"
#include "app/win32/single_instance.h"
#include "app/win32/tarnwick_dlg.h"
#include "app/win32/tarnwick_version.h"
#include "device/wide_text_win32.h"
#include "dialog/command_line.h"
#include "dialog/desktop_session.h"

namespace tarnwick::win32 {
namespace {

const std::wstring& AppName() {
    static const std::wstring name = WideFromUtf8(texts::kAppName);
    return name;
}

// Help and version in a box and on standard output; a command-line error also on standard error.
std::optional<int> AnswerWithoutDialog(HINSTANCE instance,
                                       const dialog::ParsedCommandLine& parsed) {
    // No options means the parse failed, so this test must come before the ones that look inside
    // them. Help is tested before version: given both, the program answers with help.
    if (!parsed.options) {
        std::fprintf(stderr, "tarnwick: %s\n%s", parsed.error.c_str(), parsed.helpText.c_str());
        CHelpBox::DoModal(instance, parsed.error + "\n\n" + parsed.helpText, MB_ICONERROR);
        return 2;
    }
    if (parsed.options->help) {
        std::fputs(parsed.helpText.c_str(), stdout);
        CHelpBox::DoModal(instance, parsed.helpText, MB_ICONINFORMATION);
        return 0;
    }
    if (parsed.options->version) {
        const std::string text = std::string("tarnwick ") + TARNWICK_VERSION_STRING;
        std::printf("%s\n", text.c_str());
        MessageBoxW(nullptr, WideFromUtf8(text).c_str(), AppName().c_str(),
                    MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    return std::nullopt;
}

}  // namespace

void ReportFailure(const std::string& text) {
    std::fprintf(stderr, "tarnwick: %s\n", text.c_str());
    std::fflush(stderr);
    MessageBoxW(nullptr, WideFromUtf8(text).c_str(), AppName().c_str(), MB_OK | MB_ICONERROR);
}

std::vector<std::string> CommandLineArguments() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    // A failed split gives null and so an empty list, without even the program's name. The words
    // share one block, which is why a single LocalFree releases them; it accepts null too.
    for (int i = 0; words != nullptr && i < count; ++i) {
        arguments.push_back(Utf8FromWide(words[i]));
    }
    LocalFree(words);
    return arguments;
}

std::string CTarnwickApp::ScenarioFolder() {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is cut and the buffer's full size returned, so only a smaller
        // length proves it whole. With 300 characters the first call returns 260, the buffer
        // doubles to 520, and the second returns 300.
        const DWORD length =
            GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    const std::filesystem::path beside = folder / L"scenarios";
    std::error_code error;
    // With the error code, a folder that is missing or cannot be examined counts as absent instead
    // of throwing.
    if (std::filesystem::is_directory(beside, error)) {
        return Utf8FromWide(beside.wstring());
    }
    return Utf8FromWide((folder / TARNWICK_SOURCE_SCENARIOS_RELATIVE).lexically_normal().wstring());
}

int CTarnwickApp::Run(const std::vector<std::string>& arguments) {
    const dialog::ParsedCommandLine parsed = dialog::ParseCommandLine(arguments);
    // Answered before the guard is taken, so --help and --version work while another copy runs.
    if (const std::optional<int> answered = AnswerWithoutDialog(instance_, parsed)) {
        return *answered;
    }
    // A reference into parsed, never empty here: a failed parse has already returned.
    const dialog::AppOptions& options = *parsed.options;

    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    SingleInstanceGuard guard;
    if (!guard.Acquire()) {
        // No caption of the program's own (the system's default): the refusal comes before this
        // copy is anything, and its text says which program is meant.
        MessageBoxW(nullptr, WideFromUtf8(texts::kSecondCopy).c_str(), nullptr, MB_ICONINFORMATION);
        return 1;
    }

    // Declared before the dialog and so destroyed after it: the dialog works with what Setup()
    // hands over.
    const dialog::DesktopSession::Result started =
        dialog::DesktopSession::Start(options, ScenarioFolder());
    if (!started.session) {
        ReportFailure(started.error);
        return 2;
    }

    // The pane's window class; the library stays loaded for the life of the program. From the
    // system folder only: a riched20.dll beside the program, or in the folder it was started
    // from, is not the system's.
    if (LoadLibraryExW(L"riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) == nullptr) {
        ReportFailure("cannot load the rich-edit control (riched20.dll): " +
                      SystemErrorText(GetLastError()));
        return 2;
    }

    CTarnwickDlg mainDialog(instance_, started.session->Setup());
    // Only -1 means the dialog could not be shown; any other result, whichever button closed it,
    // ends as 0. The error code is read at once, before another call can replace it.
    if (mainDialog.DoModal() == -1) {
        const DWORD error = GetLastError();
        ReportFailure("cannot show the main dialog" +
                      (error != 0 ? ": " + SystemErrorText(error) : std::string()));
        return 2;
    }
    return 0;
}

}  // namespace tarnwick::win32
