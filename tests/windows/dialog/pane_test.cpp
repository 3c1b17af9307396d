// The log pane itself: styled appends into the real control, the operator's selection, clearing,
// and what the screen shows of new lines.
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <iterator>

#include "log/log_document.h"
#include "tests/windows/dialog/dialog_fixture.h"

namespace tarnwick::test {
namespace {

using PaneTest = DialogFixture;

// Everything a window paints from now on, as one region of its client area.
class PaintRecorder {
public:
    explicit PaintRecorder(HWND window) : window_(window) {
        SetWindowSubclass(window_, &Record, kId, reinterpret_cast<DWORD_PTR>(this));
    }
    ~PaintRecorder() {
        RemoveWindowSubclass(window_, &Record, kId);
        DeleteObject(painted_);
    }
    PaintRecorder(const PaintRecorder&) = delete;
    PaintRecorder& operator=(const PaintRecorder&) = delete;

    // The smallest rectangle around all of it; empty when nothing was painted.
    RECT Bounds() const {
        RECT bounds{};
        GetRgnBox(painted_, &bounds);
        return bounds;
    }

private:
    static constexpr UINT_PTR kId = 0x5050;
    static LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR, DWORD_PTR self) {
        if (message == WM_PAINT) {
            HRGN now = CreateRectRgn(0, 0, 0, 0);
            if (GetUpdateRgn(window, now, FALSE) != ERROR) {
                auto* recorder = reinterpret_cast<PaintRecorder*>(self);
                CombineRgn(recorder->painted_, recorder->painted_, now, RGN_OR);
            }
            DeleteObject(now);
        }
        return DefSubclassProc(window, message, wParam, lParam);
    }

    HWND window_;
    HRGN painted_ = CreateRectRgn(0, 0, 0, 0);
};

// The client area's pixels as they are on screen.
std::vector<DWORD> Pixels(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = client.right;
    format.bmiHeader.biHeight = -client.bottom;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* first = static_cast<const DWORD*>(bits);
    std::vector<DWORD> pixels(first, first + static_cast<std::size_t>(client.right) *
                                                 static_cast<std::size_t>(client.bottom));
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return pixels;
}

SCROLLINFO VerticalBar(HWND window) {
    SCROLLINFO bar{};
    bar.cbSize = sizeof(bar);
    bar.fMask = SIF_ALL;
    GetScrollInfo(window, SB_VERT, &bar);
    return bar;
}

std::u16string Number(int value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The distance from one line of the pane to the next, in pixels.
LONG LineHeight(HWND pane) {
    POINTL first{};
    POINTL second{};
    SendMessageW(pane, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&first),
                 SendMessageW(pane, EM_LINEINDEX, 0, 0));
    SendMessageW(pane, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&second),
                 SendMessageW(pane, EM_LINEINDEX, 1, 0));
    return second.y - first.y;
}

// A label appended plain green and its value bold cyan: each run wholly in its own style.
void ExpectGreenLabelCyanValue(const RtfDocument& document, const std::u16string& labelText,
                               const std::u16string& valueText) {
    const StyledRun label = FindRun(document, labelText);
    ASSERT_TRUE(label.found) << "no run for the label";
    EXPECT_TRUE(label.uniform);
    EXPECT_EQ(ColourOf(label.style), kGreen);
    EXPECT_FALSE(label.style.bold);
    const StyledRun value = FindRun(document, valueText);
    ASSERT_TRUE(value.found) << "no run for the value";
    EXPECT_TRUE(value.uniform);
    EXPECT_EQ(ColourOf(value.style), kCyan);
    EXPECT_TRUE(value.style.bold);
}

// A pane full of a run's lines, the view at their end, and the screen showing it all.
class PaneDrawingTest : public DialogFixture {
protected:
    void SetUp() override {
        Start(AbsentScenario());
        for (int i = 0; i < 60; ++i) {
            AppendAndFollow(u">Program page.[" + Number(i) + u"] BTLD OK OK\r\n");
        }
        ShowChanges();
    }

    win32::CCXRichEditCtrl& Pane() { return dialog_->LogPane(); }

    // As a worker writes a line: the line, then the view to the end.
    void AppendAndFollow(const std::u16string& text) {
        Pane().AppendLog(PlainYellow(text), kArial);
        Pane().ScrollToBottom();
    }

    // Waits for the pane to bring the screen up to date by itself, then lets it paint.
    void ShowChanges() {
        ASSERT_TRUE(PumpUntil(
            Window(), [this] { return !Pane().RefreshPending(); }, 5000));
        UpdateWindow(Pane().Hwnd());
    }

    // What the screen shows equals a paint of the whole pane from its text.
    void ExpectScreenAsRedrawnWhole() {
        const std::vector<DWORD> shown = Pixels(Pane().Hwnd());
        const SCROLLINFO shownBar = VerticalBar(Pane().Hwnd());
        InvalidateRect(Pane().Hwnd(), nullptr, TRUE);
        UpdateWindow(Pane().Hwnd());
        const std::vector<DWORD> redrawn = Pixels(Pane().Hwnd());
        ASSERT_EQ(shown.size(), redrawn.size());
        RECT client{};
        GetClientRect(Pane().Hwnd(), &client);
        std::size_t differ = 0;
        LONG firstRow = -1;
        LONG lastRow = -1;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] != redrawn[i]) {
                ++differ;
                const auto row = static_cast<LONG>(i / static_cast<std::size_t>(client.right));
                firstRow = firstRow < 0 ? row : firstRow;
                lastRow = row;
            }
        }
        EXPECT_EQ(differ, 0u) << "rows " << firstRow << " to " << lastRow << " of "
                              << client.bottom;
        const SCROLLINFO redrawnBar = VerticalBar(Pane().Hwnd());
        EXPECT_EQ(shownBar.nMax, redrawnBar.nMax);
        EXPECT_EQ(shownBar.nPage, redrawnBar.nPage);
        EXPECT_EQ(shownBar.nPos, redrawnBar.nPos);
    }
};

// During programming a line comes for every page and the view follows it: the lines already on
// screen move up, and only the strip of the new line is painted.
TEST_F(PaneDrawingTest, ALineAtTheEndPaintsOnlyItsOwnStrip) {
    RECT client{};
    GetClientRect(Pane().Hwnd(), &client);
    const LONG lineHeight = LineHeight(Pane().Hwnd());
    ASSERT_GT(lineHeight, 0);
    for (int i = 0; i < 3; ++i) {
        PaintRecorder painted(Pane().Hwnd());
        AppendAndFollow(u">Program page.[" + Number(100 + i) + u"] BTLD OK OK\r\n");
        ShowChanges();
        const RECT bounds = painted.Bounds();
        EXPECT_LT(bounds.top, bounds.bottom) << "the new line was not painted";
        EXPECT_GE(bounds.top, client.bottom - 2 * lineHeight) << "line " << i;
        ExpectScreenAsRedrawnWhole();
    }
}

// The operator reads earlier lines; new ones arrive below the view and nothing on screen is
// painted again, though the scroll bar tells of them.
TEST_F(PaneDrawingTest, LinesBelowTheViewPaintNothing) {
    POINT top{0, 0};
    SendMessageW(Pane().Hwnd(), EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&top));
    UpdateWindow(Pane().Hwnd());
    const SCROLLINFO before = VerticalBar(Pane().Hwnd());

    PaintRecorder painted(Pane().Hwnd());
    for (int i = 0; i < 3; ++i) {
        Pane().AppendLog(PlainYellow(u"a line below the view\r\n"), kArial);
    }
    ShowChanges();
    const RECT bounds = painted.Bounds();
    EXPECT_FALSE(bounds.top < bounds.bottom) << "painted " << bounds.top << " to " << bounds.bottom;
    POINT scroll{};
    SendMessageW(Pane().Hwnd(), EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll));
    EXPECT_EQ(scroll.y, 0);
    EXPECT_GT(VerticalBar(Pane().Hwnd()).nMax, before.nMax);
    ExpectScreenAsRedrawnWhole();
}

// Whatever else reaches the pane while the screen lags behind the text (the operator's click, a
// clear) finds the screen brought up to date first and leaves it right.
TEST_F(PaneDrawingTest, ClickAndClearWhileTheScreenLagsLeaveItRight) {
    AppendAndFollow(u"one more line\r\n");
    ASSERT_TRUE(Pane().RefreshPending());
    SendMessageW(Pane().Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(Pane().Hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(Pane().RefreshPending());
    SetFocus(Item(IDC_UPGRADE));
    ShowChanges();
    ExpectScreenAsRedrawnWhole();

    Pane().ClearLog();
    AppendAndFollow(u"after the clear\r\n");
    ShowChanges();
    ExpectScreenAsRedrawnWhole();
    EXPECT_TRUE(Shows(u"after the clear"));
    EXPECT_FALSE(Shows(u"one more line"));
}

// The drawing held during appends changes nothing in the document: the control writes the same
// rich text as for the same lines appended one by one and styled after they went in.
TEST_F(PaneTest, RichTextIsTheSameAsForPlainAppends) {
    Start(AbsentScenario());
    std::vector<LogEntry> lines = NoticeBannerLines();
    lines.push_back(PlainGreen(u"Firmware version: "));
    lines.push_back(BoldCyan(u"0.0.2.1\r\n"));
    lines.push_back(BoldRedLarge(u"Update your device failed\r\n"));
    lines.push_back(PlainWhite(u"Please re-plug your USB cable.\r\n"));

    HWND plain = CreateWindowExW(0, L"RichEdit20W", L"", WS_CHILD | ES_MULTILINE | ES_READONLY, 0,
                                 0, 200, 100, Window(), nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    SendMessageW(plain, WM_SETFONT, SendMessageW(Window(), WM_GETFONT, 0, 0), FALSE);
    SendMessageW(plain, EM_SETBKGNDCOLOR, 0, RGB(0, 0, 0));
    SendMessageW(plain, EM_SETTARGETDEVICE, 0, 1);
    for (const LogEntry& line : lines) {
        dialog_->AppendLog(line, kArial);
        dialog_->ScrollToBottom();

        CHARRANGE range{0, -1};
        SendMessageW(plain, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        SendMessageW(plain, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
        range.cpMin = range.cpMax;
        SendMessageW(plain, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        SendMessageW(plain, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
        const LONG start = range.cpMin;
        const std::wstring text(line.text.begin(), line.text.end());
        SendMessageW(plain, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageW(plain, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
        range.cpMin = start;
        SendMessageW(plain, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        CHARFORMATW format{};
        format.cbSize = sizeof(format);
        format.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_COLOR | CFM_SIZE | CFM_FACE;
        format.dwEffects = line.bold ? CFE_BOLD : 0;
        format.crTextColor = line.colour;
        format.yHeight = line.height;
        lstrcpynW(format.szFaceName, L"Arial", LF_FACESIZE);
        SendMessageW(plain, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
    std::string plainRtf;
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&plainRtf);
    stream.pfnCallback = [](DWORD_PTR cookie, LPBYTE buffer, LONG count, LONG* written) -> DWORD {
        reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<const char*>(buffer),
                                                       static_cast<std::size_t>(count));
        *written = count;
        return 0;
    };
    SendMessageW(plain, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    DestroyWindow(plain);
    while (!plainRtf.empty() && plainRtf.back() == '\0') {
        plainRtf.pop_back();
    }
    EXPECT_EQ(dialog_->PaneRtf(), plainRtf);
}

TEST_F(PaneTest, TwoAppendsMakeOneLineInTwoStyles) {
    Start(AbsentScenario());
    win32::CCXRichEditCtrl& pane = dialog_->LogPane();
    pane.AppendLog(PlainGreen(u"First line\r\n"), kArial);
    pane.AppendLog(PlainGreen(u"Label: "), kArial);
    pane.AppendLog(BoldCyan(u"value\r\n"), kArial);
    pane.AppendLog(BoldRedLarge(u"Large\r\n"), kArial);

    const RtfDocument document = Pane();
    ASSERT_TRUE(document.ok) << document.error;
    const std::vector<std::u16string> lines = Lines(document);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], u"First line");
    EXPECT_EQ(lines[1], u"Label: value");
    EXPECT_EQ(lines[2], u"Large");

    // Each append styles exactly its own text: the label's last character stays green.
    ExpectGreenLabelCyanValue(document, u"Label: ", u"value");
    const StyledRun large = FindRun(document, u"Large");
    ASSERT_TRUE(large.found);
    EXPECT_EQ(large.style.halfPoints, 30);
    EXPECT_EQ(ColourOf(large.style), kRed);
    EXPECT_NE(dialog_->PaneRtf().find("Arial"), std::string::npos);
}

TEST_F(PaneTest, AppendKeepsTheOperatorsSelection) {
    Start(AbsentScenario());
    win32::CCXRichEditCtrl& pane = dialog_->LogPane();
    pane.AppendLog(PlainYellow(u"one two three\r\n"), kArial);
    CHARRANGE chosen{4, 7};
    SendMessageW(pane.Hwnd(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&chosen));
    pane.AppendLog(PlainYellow(u"four\r\n"), kArial);
    CHARRANGE now{};
    SendMessageW(pane.Hwnd(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&now));
    EXPECT_EQ(now.cpMin, 4);
    EXPECT_EQ(now.cpMax, 7);
}

TEST_F(PaneTest, FocusThroughTheDialogManagerSelectsNothing) {
    Start(ApplicationScenario());
    // As when the window is activated again with the focus last in the pane, or tabbed into.
    SendMessageW(Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_LOG_PANE)), TRUE);
    ASSERT_EQ(GetFocus(), Item(IDC_LOG_PANE));
    CHARRANGE now{};
    SendMessageW(Item(IDC_LOG_PANE), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&now));
    EXPECT_EQ(now.cpMin, now.cpMax);
}

TEST_F(PaneTest, ClearEmptiesThePaneAndLaterLinesKeepTheirStyle) {
    Start(ApplicationScenario());
    ASSERT_FALSE(PaneText().empty());
    dialog_->ClearLog();
    EXPECT_EQ(PaneText(), u"");
    dialog_->AppendLog(PlainWhite(u"after\r\n"), kArial);
    const StyledRun after = FindRun(Pane(), u"after");
    ASSERT_TRUE(after.found);
    EXPECT_EQ(ColourOf(after.style), kWhite);
    EXPECT_EQ(after.style.halfPoints, 20);
}

// More lines than one go of the pane takes, while the operator has a word selected and reads the
// top: they all come out whole, in order and in their colours, and the selection and the view
// stay the operator's, also for whoever copies the selection while lines still wait.
TEST_F(PaneTest, LinesQueuedTogetherKeepTheOperatorsSelectionAndView) {
    Start(AbsentScenario());
    win32::CCXRichEditCtrl& pane = dialog_->LogPane();
    HWND control = pane.Hwnd();
    pane.AppendLog(PlainYellow(u"one two three\r\n"), kArial);
    CHARRANGE chosen{4, 7};
    SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&chosen));
    POINT top{0, 0};
    SendMessageW(control, EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&top));

    constexpr int kLines = 400;
    for (int i = 0; i < kLines; ++i) {
        const std::string digits = std::to_string(i);
        const std::u16string text = u"line " + std::u16string(digits.begin(), digits.end());
        pane.AppendLog(i % 2 == 0 ? PlainGreen(text + u": ") : BoldCyan(text + u"\r\n"), kArial);
    }
    // Until the first lines went in, while most still wait.
    ASSERT_TRUE(PumpUntil(Window(), [&pane] { return pane.Waiting() < kLines; }));
    ASSERT_GT(pane.Waiting(), 0u);
    wchar_t selected[16]{};
    SendMessageW(control, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(selected));
    EXPECT_STREQ(selected, L"two");
    ASSERT_TRUE(PumpUntil(Window(), [&pane] { return !pane.RefreshPending(); }));

    CHARRANGE now{};
    SendMessageW(control, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&now));
    EXPECT_EQ(now.cpMin, 4);
    EXPECT_EQ(now.cpMax, 7);
    POINT scroll{};
    SendMessageW(control, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll));
    EXPECT_EQ(scroll.y, 0);

    const RtfDocument document = Pane();
    ASSERT_TRUE(document.ok) << document.error;
    const std::vector<std::u16string> lines = Lines(document);
    ASSERT_GE(lines.size(), 1u + kLines / 2);
    EXPECT_EQ(lines[0], u"one two three");
    for (int i = 0; i < kLines; i += 2) {
        const std::string a = std::to_string(i);
        const std::string b = std::to_string(i + 1);
        EXPECT_EQ(lines[1 + i / 2], u"line " + std::u16string(a.begin(), a.end()) + u": line " +
                                        std::u16string(b.begin(), b.end()));
    }
    ExpectGreenLabelCyanValue(document, u"line 398: ", u"line 399");
}

}  // namespace
}  // namespace tarnwick::test
