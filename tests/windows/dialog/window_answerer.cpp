/*
 * Answers the modal windows that a test's own thread opens while the call that opened them is
 * still blocked. The test first queues rules; a CBT hook on the constructing thread then hands
 * each activated window to OnActivate, which compares it with the front rule only. A match is
 * recorded in seen_, answered by a posted button press, and its rule dropped, so rules must be
 * queued in the order the windows will come up. The free functions read window texts and find
 * top-level windows by process, for tests that watch a separate program.
 */
#include "tests/windows/dialog/window_answerer.h"

#include <dlgs.h>

#include "app/win32/resource_ids.h"

namespace tarnwick::test {
namespace {

// A hook procedure gets no context argument, so it finds its object here. There is one slot per
// thread, like the hook: a second answerer on the same thread would take the slot over, and its
// end would clear it.
thread_local WindowAnswerer* current = nullptr;

// The static control that holds a message box's text.
constexpr int kMessageBoxText = 0xFFFF;

bool IsDialog(HWND window) {
    wchar_t className[32] = {};
    GetClassNameW(window, className, static_cast<int>(std::size(className)));
    return std::wstring(className) == L"#32770";
}

// The file chooser keeps its name in a combo box or in a plain edit control, depending on its
// style. Null means neither is there, which OnActivate takes as "not a file chooser".
HWND FileNameControl(HWND window) {
    if (HWND combo = GetDlgItem(window, cmb13); combo != nullptr) {
        return combo;
    }
    return GetDlgItem(window, edt1);
}

}  // namespace

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // One extra character for the terminator: a title of 5 needs a buffer of 6, and is then cut to
    // the 5 copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

HWND FindWindowOf(DWORD process, const std::function<bool(HWND)>& wanted) {
    // The callback must be a lambda without captures, so its state travels through the LPARAM.
    // Search may live on the stack because EnumWindows returns only after the last callback.
    struct Search {
        DWORD process;
        const std::function<bool(HWND)>* wanted;
        HWND found;
    } search{process, &wanted, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && (*s->wanted)(window)) {
                s->found = window;
                // Stops at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring ItemText(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr ? WindowText(item) : std::wstring();
}

WindowAnswerer::WindowAnswerer() {
    current = this;
    hook_ = SetWindowsHookExW(WH_CBT, &WindowAnswerer::Hook, nullptr, GetCurrentThreadId());
}

WindowAnswerer::~WindowAnswerer() {
    if (hook_ != nullptr) {
        UnhookWindowsHookEx(hook_);
    }
    current = nullptr;
}

// An empty caption matches any message box.
void WindowAnswerer::PressOnBox(std::wstring caption, int button) {
    rules_.push_back(Rule{Kind::Box, std::move(caption), button, {}, {}});
}

void WindowAnswerer::PressOnDialog(std::wstring caption, int button) {
    rules_.push_back(Rule{Kind::Dialog, std::move(caption), button, {}, {}});
}

// An empty path makes the rule cancel the chooser.
void WindowAnswerer::ChooseFile(std::wstring path) {
    rules_.push_back(Rule{Kind::FileChooser, {}, IDOK, std::move(path), {}});
}

void WindowAnswerer::LookAt(std::wstring caption, std::function<void(HWND)> look, int button) {
    rules_.push_back(Rule{Kind::Any, std::move(caption), button, {}, std::move(look)});
}

LRESULT CALLBACK WindowAnswerer::Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && current != nullptr) {
        current->OnActivate(reinterpret_cast<HWND>(wParam));
    }
    // A nonzero result would prevent the activation, so the next hook's answer is passed on.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void WindowAnswerer::OnActivate(HWND window) {
    if (rules_.empty() || !IsDialog(window)) {
        return;
    }
    const Rule& rule = rules_.front();
    const std::wstring caption = WindowText(window);
    // The text id alone does not make a box: a dialog that has IDC_HISTORY is excluded.
    const bool box = GetDlgItem(window, kMessageBoxText) != nullptr &&
                     GetDlgItem(window, IDC_HISTORY) == nullptr;
    HWND fileName = FileNameControl(window);
    switch (rule.kind) {
    case Kind::Box:
        if (!box || (!rule.caption.empty() && caption != rule.caption)) {
            return;
        }
        seen_.push_back({caption, ItemText(window, kMessageBoxText)});
        // Posted, not sent: the window is still being activated, and the press waits for its
        // message loop.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(rule.button, BN_CLICKED), 0);
        break;
    case Kind::Dialog:
        if (box || caption != rule.caption) {
            return;
        }
        seen_.push_back({caption, ItemText(window, IDC_HISTORY)});
        GetWindowRect(window, &seen_.back().frame);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(rule.button, BN_CLICKED), 0);
        break;
    case Kind::Any:
        if (caption != rule.caption) {
            return;
        }
        seen_.push_back({caption, {}});
        GetWindowRect(window, &seen_.back().frame);
        // Runs inside the hook, before the button press is posted.
        rule.look(window);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(rule.button, BN_CLICKED), 0);
        break;
    case Kind::FileChooser:
        if (fileName == nullptr) {
            return;
        }
        seen_.push_back({caption, rule.path});
        if (rule.path.empty()) {
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        } else {
            // The name must be in place before OK is handled.
            SetWindowTextW(fileName, rule.path.c_str());
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        break;
    }
    // Reached only on a match; the early returns leave the rule waiting for a later window. It
    // comes last because rule refers to the front element.
    rules_.pop_front();
}

}  // namespace tarnwick::test
