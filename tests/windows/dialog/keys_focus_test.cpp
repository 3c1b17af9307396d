// What the keyboard does in the main dialog: Return in the log pane starts nothing, the close
// note stays up through the end of a run, Escape closes an idle dialog; where the focus is shows
// (the ring around the pane, the default button); the dialog fits a small screen; the menus'
// mnemonics; and File > Save for printing.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <iterator>

#include "app/win32/dialog_texts_win32.h"
#include "device/wide_text_win32.h"
#include "log/writers.h"
#include "tests/windows/dialog/dialog_fixture.h"
#include "tests/windows/dialog/window_answerer.h"

namespace tarnwick::test {
namespace {

using KeysTest = DialogFixture;

// A key as the keyboard delivers it, through the dialog manager of the test's message loop.
void PressReturn(HWND dialog, HWND target) {
    PostMessageW(target, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(target, WM_CHAR, L'\r', 0x001C0001);
    PostMessageW(target, WM_KEYUP, VK_RETURN, 0xC01C0001);
    for (int i = 0; i < 5; ++i) {
        PumpOnce(dialog, 10);
    }
}

bool Framed(HWND button) {
    return (GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

bool AnyButtonFramed(HWND dialog) {
    const int buttons[] = {IDOK, IDCANCEL, IDC_UPGRADE, IDC_GET_FIRMWARE_VERSION};
    return std::any_of(std::begin(buttons), std::end(buttons),
                       [dialog](int id) { return Framed(GetDlgItem(dialog, id)); });
}

// Moves the focus the way Tab does, and lets the dialog show it.
void FocusByTab(HWND dialog, HWND control) {
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    PumpOnce(dialog, 10);
    PumpOnce(dialog, 0);
}

TEST_F(KeysTest, ReturnInTheLogPaneStartsNothing) {
    Start(ApplicationScenario());
    const std::u16string before = PaneText();
    SetFocus(Item(IDC_LOG_PANE));  // clicked into the pane
    PressReturn(Window(), Item(IDC_LOG_PANE));
    EXPECT_FALSE(Logic().WorkerRunning());
    EXPECT_EQ(bus_->BootloaderRequests(), 0);
    EXPECT_EQ(PaneText(), before);
    EXPECT_FALSE(dialog_->Ended().has_value());
}

// The bench's story: a close refused during an upgrade; when the run is over the note is still
// up and says so; Return with the focus back in the pane starts no second run.
TEST_F(KeysTest, TheCloseNoteStaysThroughTheEndAndReturnStartsNoSecondRun) {
    Start(ApplicationScenario());
    Click(IDC_UPGRADE);
    SendMessageW(Window(), WM_CLOSE, 0, 0);
    HWND note = VisibleNote();
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(WaitForWorkers());
    ASSERT_TRUE(Shows(u"Update your device OK"));
    EXPECT_EQ(VisibleNote(), note);
    EXPECT_EQ(Utf8FromWide(ItemText(note, IDC_NOTE_TEXT)), win32::texts::kCloseNowSafe);

    SendMessageW(note, WM_COMMAND, IDOK, 0);  // its OK
    EXPECT_EQ(VisibleNote(), nullptr);
    const std::u16string log = PaneText();
    SetFocus(Item(IDC_LOG_PANE));
    PressReturn(Window(), Item(IDC_LOG_PANE));
    EXPECT_FALSE(Logic().WorkerRunning());
    EXPECT_EQ(PaneText(), log);
    EXPECT_EQ(bus_->BootloaderRequests(), 1);

    // A later refusal says again that the run cannot be stopped.
    Click(IDC_GET_FIRMWARE_VERSION);
    SendMessageW(Window(), WM_CLOSE, 0, 0);
    ASSERT_NE(VisibleNote(), nullptr);
    EXPECT_EQ(Utf8FromWide(ItemText(VisibleNote(), IDC_NOTE_TEXT)), win32::texts::kCloseRefused);
}

TEST_F(KeysTest, EscapeClosesAnIdleDialogWithAnUnsavedLog) {
    Start(ApplicationScenario());
    Click(IDC_GET_FIRMWARE_VERSION);
    ASSERT_TRUE(WaitForWorkers());
    PostMessageW(Item(IDC_LOG_PANE), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PumpOnce(Window(), 10);
    ASSERT_TRUE(dialog_->Ended().has_value());
    EXPECT_EQ(*dialog_->Ended(), IDCANCEL);
}

// Return presses the button that has the focus, which alone wears the default frame; with the
// focus in the pane, no button does.
TEST_F(KeysTest, TheDefaultFrameFollowsTheFocus) {
    Start(ApplicationScenario());
    FocusByTab(Window(), Item(IDC_LOG_PANE));
    EXPECT_EQ(GetFocus(), Item(IDC_LOG_PANE));
    EXPECT_FALSE(AnyButtonFramed(Window()));

    FocusByTab(Window(), Item(IDC_GET_FIRMWARE_VERSION));
    EXPECT_TRUE(Framed(Item(IDC_GET_FIRMWARE_VERSION)));
    EXPECT_FALSE(Framed(Item(IDC_UPGRADE)));
    PressReturn(Window(), Item(IDC_GET_FIRMWARE_VERSION));
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_TRUE(Shows(u"Your device firmware is the latest version."));
    EXPECT_EQ(bus_->BootloaderRequests(), 0);  // no upgrade

    // After the run the focus is in the pane: again no default frame.
    PumpOnce(Window(), 10);
    EXPECT_EQ(GetFocus(), Item(IDC_LOG_PANE));
    EXPECT_FALSE(AnyButtonFramed(Window()));
}

// The ring around the pane, as drawn on the screen: the highlight colour while the pane has the
// focus, the dialog's own face without it.
TEST_F(KeysTest, ThePaneShowsThatItHasTheFocus) {
    Start(ApplicationScenario());
    ShowWindow(Window(), SW_SHOW);
    const auto ringColour = [this] {
        UpdateWindow(Window());
        const RECT ring = dialog_->FocusRing();
        HDC dc = GetDC(Window());
        const COLORREF colour = GetPixel(dc, (ring.left + ring.right) / 2, ring.top);
        ReleaseDC(Window(), dc);
        return colour;
    };
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    FocusByTab(Window(), Item(IDC_UPGRADE));
    EXPECT_NE(ringColour(), highlight);
    FocusByTab(Window(), Item(IDC_LOG_PANE));
    EXPECT_EQ(ringColour(), highlight);
    FocusByTab(Window(), Item(IDC_GET_FIRMWARE_VERSION));
    EXPECT_NE(ringColour(), highlight);
}

TEST_F(KeysTest, TheCloseNoteOpensBesideTheLog) {
    Start(ApplicationScenario());
    const RECT work = WorkAreaOf(Window());
    for (const double share : {0.0, 1.0}) {
        SCOPED_TRACE(share);
        PlaceMainDialog(share);
        Click(IDC_GET_FIRMWARE_VERSION);
        SendMessageW(Window(), WM_CLOSE, 0, 0);
        HWND note = VisibleNote();
        ASSERT_NE(note, nullptr);
        RECT placed{};
        GetWindowRect(note, &placed);
        RECT main{};
        GetWindowRect(Window(), &main);
        RECT pane{};
        GetWindowRect(Item(IDC_LOG_PANE), &pane);
        EXPECT_TRUE(placed.left >= work.left && placed.top >= work.top &&
                    placed.right <= work.right && placed.bottom <= work.bottom);
        // The bottom quarter of the pane, where the run's lines are being written, stays clear.
        RECT newest = pane;
        newest.top = pane.bottom - (pane.bottom - pane.top) / 4;
        RECT overlap{};
        EXPECT_FALSE(IntersectRect(&overlap, &placed, &newest));
        if (work.right - work.left >= (main.right - main.left) + (placed.right - placed.left) + 8) {
            EXPECT_FALSE(IntersectRect(&overlap, &placed, &main));
        }
        ASSERT_TRUE(WaitForWorkers());
        SendMessageW(note, WM_COMMAND, IDOK, 0);
    }
}

TEST_F(KeysTest, TheDialogFitsASmallScreenWithItsButtonsWhole) {
    Start(ApplicationScenario());
    RECT full{};
    GetWindowRect(Window(), &full);
    RECT paneFull{};
    GetClientRect(Item(IDC_LOG_PANE), &paneFull);
    const RECT small{0, 0, (full.right - full.left) - 40, (full.bottom - full.top) - 150};
    dialog_->FitToWorkArea(small);

    RECT frame{};
    GetWindowRect(Window(), &frame);
    EXPECT_GE(frame.left, small.left);
    EXPECT_GE(frame.top, small.top);
    EXPECT_LE(frame.right, small.right);
    EXPECT_LE(frame.bottom, small.bottom);
    RECT client{};
    GetClientRect(Window(), &client);
    RECT pane{};
    GetWindowRect(Item(IDC_LOG_PANE), &pane);
    MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&pane), 2);
    EXPECT_LT(pane.bottom - pane.top, paneFull.bottom);
    HDC dc = GetDC(Window());
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(Window(), WM_GETFONT, 0, 0)));
    for (int id : {IDOK, IDCANCEL, IDC_UPGRADE, IDC_GET_FIRMWARE_VERSION}) {
        SCOPED_TRACE(id);
        RECT button{};
        GetWindowRect(Item(id), &button);
        MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&button), 2);
        EXPECT_TRUE(button.left >= 0 && button.top >= 0 && button.right <= client.right &&
                    button.bottom <= client.bottom);
        EXPECT_GT(button.top, pane.bottom);
        EXPECT_LE(win32::CTarnwickDlg::CaptionShortfall(Item(id), dc), 0);
    }
    SelectObject(dc, previous);
    ReleaseDC(Window(), dc);
    RECT version{};
    RECT ok{};
    GetWindowRect(Item(IDC_GET_FIRMWARE_VERSION), &version);
    GetWindowRect(Item(IDOK), &ok);
    EXPECT_LT(version.right, ok.left);
}

// Every menu and item can be reached from the keyboard: one mnemonic each, none taken twice on
// the same level.
void ExpectOwnMnemonics(HMENU menu) {
    std::vector<wchar_t> keys;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        if (GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION) == 0) {
            continue;  // a separator
        }
        const std::wstring item = text;
        const std::size_t amp = item.find(L'&');
        ASSERT_TRUE(amp != std::wstring::npos && amp + 1 < item.size()) << Utf8FromWide(item);
        keys.push_back(static_cast<wchar_t>(std::towlower(item[amp + 1])));
        if (HMENU sub = GetSubMenu(menu, i)) {
            SCOPED_TRACE(Utf8FromWide(item));
            ExpectOwnMnemonics(sub);
        }
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST_F(KeysTest, EveryMenuAndItemHasItsOwnMnemonic) {
    Start(ApplicationScenario());
    ExpectOwnMnemonics(GetMenu(Window()));
    wchar_t text[128] = {};
    GetMenuStringW(GetMenu(Window()), ID_VIRTUAL_PLUG_UNRELATED, text, 128, MF_BYCOMMAND);
    EXPECT_EQ(Utf8FromWide(text), win32::texts::kMenuPlugUnrelated);
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// File > Save for printing: the control's own rich text with its colours darkened for paper.
TEST_F(KeysTest, SaveForPrintingWritesDarkColoursOnWhite) {
    Start(ApplicationScenario());
    const std::filesystem::path target = workDir_ / L"for paper.rtf";
    WindowAnswerer answerer;
    answerer.ChooseFile(target.wstring());
    Command(ID_FILE_SAVE_FOR_PRINTING);
    ASSERT_EQ(answerer.Pending(), 0u);
    const std::string saved = FileText(target);
    EXPECT_EQ(saved, RtfForPrinting(dialog_->PaneRtf()));
    const RtfDocument document = ReadRtf(saved);
    ASSERT_TRUE(document.ok) << document.error;
    const StyledRun ready = FindRun(document, u"Get ready to upgrade your device..........");
    ASSERT_TRUE(ready.found);
    EXPECT_EQ(ColourOf(ready.style), PrintColour(kYellow));
    const StyledRun notice = FindRun(document, u"NOTICE:");
    ASSERT_TRUE(notice.found);
    EXPECT_EQ(ColourOf(notice.style), PrintColour(kRed));
}

}  // namespace
}  // namespace tarnwick::test
