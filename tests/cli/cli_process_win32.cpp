#include "tests/cli/cli_process.h"

#include <windows.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tarnwick::cli_test {

namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int units =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          units);
    return wide;
}

// One argument as the C runtime's command-line parser reads it back: quoted when it has blanks
// or quotes (or is empty), backslashes doubled only before a quote.
std::wstring QuoteArgument(const std::wstring& argument) {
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

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// This process's environment without TARNWICK_* and NO_COLOR, plus `extra`, as the block
// CreateProcessW takes: zero-terminated entries, then one more zero.
std::wstring ChildEnvironment(const std::map<std::string, std::string>& extra) {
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

Channel OpenChannel(Stream kind) {
    if (kind == Stream::Terminal || kind == Stream::Stalled) {
        throw std::runtime_error("no pseudo-terminal and no pipe size on Windows");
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

}  // namespace

// Each pipe has a thread that reads it to its end; Collect hands over what they gathered.
struct CliChild::Process {
    HANDLE process = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::string gathered[2];
    int open = 0;  // pipes not yet at their end
    std::thread readers[2];

    void Drain(HANDLE pipe, int index) {
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            std::scoped_lock lock(mutex);
            gathered[index].append(buffer, got);
            changed.notify_all();
        }
        ::CloseHandle(pipe);
        std::scoped_lock lock(mutex);
        --open;
        changed.notify_all();
    }
};

CliChild::CliChild(const std::filesystem::path& dir, const RunSpec& invocation)
    : process_(std::make_unique<Process>()) {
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
    const BOOL started =
        ::CreateProcessW(programPath.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                         dir.wstring().c_str(), &startup, &process);
    // Only the child holds the write ends now: the reads end when it does.
    ::CloseHandle(out.child);
    ::CloseHandle(err.child);
    if (nul != INVALID_HANDLE_VALUE) {
        ::CloseHandle(nul);
    }
    const HANDLE pipes[2] = {out.parent, err.parent};
    if (!started) {
        for (HANDLE pipe : pipes) {
            if (pipe != nullptr) {
                ::CloseHandle(pipe);
            }
        }
        throw std::runtime_error("CreateProcessW failed");
    }
    ::CloseHandle(process.hThread);
    process_->process = process.hProcess;
    // Both pipes at once: a child that fills one while we wait on the other would block.
    for (int i = 0; i < 2; ++i) {
        if (pipes[i] != nullptr) {
            ++process_->open;
            process_->readers[i] = std::thread(&Process::Drain, process_.get(), pipes[i], i);
        }
    }
}

CliChild::~CliChild() {
    if (process_->process != nullptr) {
        ::TerminateProcess(process_->process, 1);
        ::WaitForSingleObject(process_->process, INFINITE);
        ::CloseHandle(process_->process);
    }
    for (std::thread& reader : process_->readers) {
        if (reader.joinable()) {
            reader.join();
        }
    }
}

bool CliChild::Collect(int timeoutMs) {
    std::unique_lock lock(process_->mutex);
    const auto something = [this] {
        return process_->open == 0 || !process_->gathered[0].empty() ||
               !process_->gathered[1].empty();
    };
    if (timeoutMs < 0) {
        process_->changed.wait(lock, something);
    } else {
        process_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), something);
    }
    result_.out += std::exchange(process_->gathered[0], {});
    result_.err += std::exchange(process_->gathered[1], {});
    return process_->open > 0;
}

void CliChild::Kill() {
    ::TerminateProcess(process_->process, 1);
}

void CliChild::Signal(int) {
    throw std::runtime_error("signals are POSIX; no test sends one on Windows");
}

RunResult CliChild::Finish() {
    while (Collect(-1)) {
    }
    for (std::thread& reader : process_->readers) {
        if (reader.joinable()) {
            reader.join();
        }
    }
    ::WaitForSingleObject(process_->process, INFINITE);
    DWORD code = 0;
    result_.status = ::GetExitCodeProcess(process_->process, &code) ? static_cast<int>(code) : -1;
    ::CloseHandle(process_->process);
    process_->process = nullptr;
    return result_;
}

}  // namespace tarnwick::cli_test
