#include "tests/cli/cli_process.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace tarnwick::cli_test {

namespace {

std::wstring Wide(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                            static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          units);
    return wide;
}

// One argument as the C runtime's command-line parser reads it back: quoted when it has blanks
// or quotes (or is empty), backslashes doubled only before a quote.
std::wstring QuoteArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// This process's environment without TARNWICK_* and NO_COLOR, plus `extra`, as the block
// CreateProcessW takes: zero-terminated entries, then one more zero.
std::wstring ChildEnvironment(const std::map<std::string, std::string>& extra)
{
    std::wstring block;
    LPWCH own = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = own; entry != nullptr && *entry != L'\0';
         entry += ::wcslen(entry) + 1) {
        const std::wstring item = entry;
        if (StartsWith(item, L"TARNWICK_") || StartsWith(item, L"NO_COLOR=")) {
            continue;
        }
        block += item;
        block.push_back(L'\0');
    }
    if (own != nullptr) {
        ::FreeEnvironmentStringsW(own);
    }
    for (const auto& [name, value] : extra) {
        block += Wide(name + "=" + value);
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

// A pipe whose write end the child inherits. For a reader that has gone away, the read end is
// closed before the child starts.
struct Channel {
    HANDLE parent = nullptr;
    HANDLE child = nullptr;
};

Channel OpenChannel(Stream kind)
{
    if (kind == Stream::Terminal) {
        throw std::runtime_error("no pseudo-terminal on Windows");
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Channel channel;
    if (!::CreatePipe(&channel.parent, &channel.child, &inheritable, 0)) {
        throw std::runtime_error("CreatePipe failed");
    }
    ::SetHandleInformation(channel.parent, HANDLE_FLAG_INHERIT, 0);
    if (kind == Stream::Closed) {
        ::CloseHandle(channel.parent);
        channel.parent = nullptr;
    }
    return channel;
}

void Drain(HANDLE pipe, std::string& sink)
{
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        sink.append(buffer, got);
    }
}

}  // namespace

RunResult RunCli(const std::filesystem::path& dir, const RunSpec& invocation)
{
    const char* program = std::getenv("TARNWICK_CLI");
    if (program == nullptr || program[0] == '\0') {
        throw std::runtime_error("TARNWICK_CLI is not set");
    }
    // The child runs in `dir`: a relative program path must not be looked up there.
    const std::wstring programPath = std::filesystem::absolute(program).wstring();
    std::wstring commandLine = QuoteArgument(programPath);
    for (const std::string& arg : invocation.args) {
        commandLine += L" " + QuoteArgument(Wide(arg));
    }
    std::wstring environment = ChildEnvironment(invocation.env);

    Channel out = OpenChannel(invocation.out);
    Channel err = OpenChannel(invocation.err);
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = out.child;
    startup.hStdError = err.child;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(
        programPath.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
        dir.wstring().c_str(), &startup, &process);
    // Only the child holds the write ends now: the reads below end when it does.
    ::CloseHandle(out.child);
    ::CloseHandle(err.child);
    if (nul != INVALID_HANDLE_VALUE) {
        ::CloseHandle(nul);
    }
    if (!started) {
        for (HANDLE pipe : {out.parent, err.parent}) {
            if (pipe != nullptr) {
                ::CloseHandle(pipe);
            }
        }
        throw std::runtime_error("CreateProcessW failed");
    }

    RunResult result;
    // Both pipes at once: a child that fills one while we wait on the other would block.
    std::thread errReader;
    if (err.parent != nullptr) {
        errReader = std::thread(Drain, err.parent, std::ref(result.err));
    }
    if (out.parent != nullptr) {
        Drain(out.parent, result.out);
        ::CloseHandle(out.parent);
    }
    if (errReader.joinable()) {
        errReader.join();
        ::CloseHandle(err.parent);
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    result.status = ::GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return result;
}

}  // namespace tarnwick::cli_test
