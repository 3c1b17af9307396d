#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::test {

// A window the answerer met and answered.
struct SeenWindow {
    std::wstring caption;
    std::wstring text;  // a message box's text, the About dialog's history
    RECT frame{};       // where it was when it came up, on the screen
};

// Answers the modal windows this thread opens, in the order the test expects them: a CBT hook
// sees each dialog as it is activated, reads it, and posts it the answer, which its own modal
// loop then handles.
class WindowAnswerer {
public:
    WindowAnswerer();
    ~WindowAnswerer();
    WindowAnswerer(const WindowAnswerer&) = delete;
    WindowAnswerer& operator=(const WindowAnswerer&) = delete;

    // The next message box (an empty caption: with any caption) is answered with `button`.
    void PressOnBox(std::wstring caption, int button);
    // The next dialog with this caption (not a message box) is closed with `button`.
    void PressOnDialog(std::wstring caption, int button);
    // The next file chooser gets `path` typed and OK pressed; an empty path cancels it.
    void ChooseFile(std::wstring path);
    // The next window with this caption, a message box or a dialog, is handed to `look` as it
    // comes up, then closed with `button`.
    void LookAt(std::wstring caption, std::function<void(HWND)> look, int button = IDOK);

    const std::vector<SeenWindow>& Seen() const { return seen_; }
    std::size_t Pending() const { return rules_.size(); }

private:
    enum class Kind { Box, Dialog, FileChooser, Any };
    struct Rule {
        Kind kind;
        std::wstring caption;
        int button = IDOK;
        std::wstring path;
        std::function<void(HWND)> look;
    };

    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    void OnActivate(HWND window);

    HHOOK hook_ = nullptr;
    std::deque<Rule> rules_;
    std::vector<SeenWindow> seen_;
};

// A top-level window of another process that `wanted` picks, or null.
HWND FindWindowOf(DWORD process, const std::function<bool(HWND)>& wanted);

// The text of a window or of one of its controls.
std::wstring WindowText(HWND window);
std::wstring ItemText(HWND dialog, int id);

}  // namespace tarnwick::test
