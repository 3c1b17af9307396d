// The main dialog as it comes up in the three device states, and what its template gives it.
#include <windows.h>

#include <richedit.h>

#include <cstdlib>

#include "app/win32/dialog_texts_win32.h"
#include "app/win32/window_placement.h"
#include "device/wide_text_win32.h"
#include "log/log_document.h"
#include "tests/windows/dialog/dialog_fixture.h"

namespace tarnwick::test {
namespace {

using StartupTest = DialogFixture;

// Drops every trailing CR and LF, so "USB Connected.\r\n" becomes "USB Connected." and a line that
// is only "\r\n" becomes empty. The empty() test has to come first, because back() on an empty
// string is undefined. The text is taken by value, so the expected entry itself is left alone.
std::u16string WithoutLineEnd(std::u16string text) {
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) {
        text.pop_back();
    }
    return text;
}

struct StartCase {
    const char* name;
    // A pointer rather than a built scenario: it is called in the test body, so nothing is made
    // while the cases are being registered.
    sim::Scenario (*scenario)();
    const char* title;
    bool banner;
    std::vector<LogEntry> lines;  // after the banner, when there is one
};

class StartupStates : public DialogFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartupStates, TitleLinesAndFocus) {
    const StartCase& c = GetParam();
    Start(c.scenario());
    EXPECT_EQ(Title(), c.title);

    std::vector<LogEntry> expected;
    if (c.banner) {
        expected = NoticeBannerLines();
    }
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());

    const RtfDocument pane = Pane();
    ASSERT_TRUE(pane.ok) << pane.error;
    std::vector<std::u16string> shown = Lines(pane);
    // The control always ends with one empty paragraph of its own.
    while (!shown.empty() && shown.back().empty() && shown.size() > expected.size()) {
        // Trimming stops at the expected count. A blank last line that is expected therefore
        // survives, and surplus lines with text in them still fail the size check below.
        shown.pop_back();
    }
    // This must be an ASSERT: the loop indexes shown by the positions of expected.
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::u16string text = WithoutLineEnd(expected[i].text);
        EXPECT_EQ(shown[i], text) << "line " << i;
        // A blank line has no characters whose style could be looked up, so comparing its text is
        // enough.
        if (text.empty()) {
            continue;
        }
        const StyledRun run = FindRun(pane, text);
        ASSERT_TRUE(run.found) << "line " << i;
        EXPECT_TRUE(run.uniform) << "line " << i;
        EXPECT_EQ(ColourOf(run.style), expected[i].colour) << "line " << i;
        EXPECT_EQ(run.style.bold, expected[i].bold) << "line " << i;
        // A half-point is 10 twips, so a run of 18 half-points (9 pt) is compared as 180.
        EXPECT_EQ(run.style.halfPoints * 10, expected[i].height) << "line " << i;
    }

    // The pane does not hold the focus, so its colours show without a selection over them.
    EXPECT_EQ(GetFocus(), Item(IDC_UPGRADE));
    CHARRANGE selection{};
    // Equal ends mean a bare caret with nothing selected.
    SendMessageW(Item(IDC_LOG_PANE), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    EXPECT_EQ(selection.cpMin, selection.cpMax);
    EXPECT_TRUE(ButtonsEnabled(true));
}

// The last argument names each instance after its case, as in
// ThreeDeviceStates/StartupStates.TitleLinesAndFocus/Absent, so the names must stay unique and
// free of spaces. "Absent" has neither banner nor lines: after trimming, its pane must show
// nothing at all.
INSTANTIATE_TEST_SUITE_P(
    ThreeDeviceStates, StartupStates,
    ::testing::Values(StartCase{"Application",
                                &ApplicationScenario,
                                "USB Connected",
                                true,
                                {PlainGreen(u"USB Connected.\r\n"),
                                 PlainYellow(u"Get ready to upgrade your device..........\r\n")}},
                      StartCase{"Bootloader",
                                &BootloaderScenario,
                                "USB Bootloader Mode Connected",
                                false,
                                {PlainYellow(u"USB Bootloader Mode Connected.\r\n"),
                                 PlainWhite(u"Please re-plug your USB cable.\r\n")}},
                      StartCase{"Absent", &AbsentScenario, "Disconnected", false, {}}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The class name is compared without regard to case, as window class names are. The pane's
// background is read through EM_SETBKGNDCOLOR because that message returns the colour it replaces;
// it sets black again, so a black pane stays as it was.
TEST_F(StartupTest, TemplateGivesTheControlsTheirClassesAndStates) {
    Start(ApplicationScenario());
    wchar_t className[64] = {};
    GetClassNameW(Item(IDC_LOG_PANE), className, 64);
    EXPECT_EQ(CompareStringOrdinal(className, -1, L"RichEdit20W", -1, TRUE), CSTR_EQUAL);
    EXPECT_TRUE(GetWindowLongW(Item(IDC_LOG_PANE), GWL_STYLE) & ES_READONLY);
    // The pane is black behind every line.
    EXPECT_EQ(SendMessageW(Item(IDC_LOG_PANE), EM_SETBKGNDCOLOR, 0, 0), RGB(0, 0, 0));

    // "BootLoaderMode" would put the device into its boot-loader without a backup.
    EXPECT_FALSE(IsWindowVisible(Item(IDC_BOOTLOADER_MODE)));
    // Hidden and disabled are separate window states, so each is checked.
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_BOOTLOADER_MODE)));
    EXPECT_FALSE(IsWindowVisible(Item(IDC_PROGRESS)));

    // No maximise box and no sizing border; minimise and the system menu are there.
    const LONG style = GetWindowLongW(Window(), GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_NE(SendMessageW(Window(), WM_QUERYDRAGICON, 0, 0), 0);
    EXPECT_NE(SendMessageW(Window(), WM_GETICON, ICON_BIG, 0), 0);
}

TEST_F(StartupTest, EveryButtonShowsItsCaptionWhole) {
    // Whatever face the system has for the dialog font: Wine's differs from Windows' own.
    Start(ApplicationScenario());
    HDC dc = GetDC(Window());
    // A DC from GetDC starts with the system font. The dialog's own font has to be selected first,
    // or the captions would be measured in the wrong face. The dialog owns that font, so it is not
    // deleted here.
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(Window(), WM_GETFONT, 0, 0)));
    for (int id : {IDOK, IDCANCEL, IDC_UPGRADE, IDC_GET_FIRMWARE_VERSION}) {
        // Zero or less passes: the caption needs no more room than its button has.
        EXPECT_LE(win32::CTarnwickDlg::CaptionShortfall(Item(id), dc), 0) << "button " << id;
    }
    // The earlier font goes back in before the DC is released, so the dialog's font is not left
    // selected in it.
    SelectObject(dc, previous);
    ReleaseDC(Window(), dc);
    // The buttons stay inside the client area.
    RECT client{};
    GetClientRect(Window(), &client);
    for (int id : {IDOK, IDCANCEL, IDC_UPGRADE, IDC_GET_FIRMWARE_VERSION, IDC_LOG_PANE}) {
        RECT box{};
        GetWindowRect(Item(id), &box);
        // GetWindowRect gives screen coordinates. The RECT is converted to the dialog's client
        // coordinates as two points, its top-left and bottom-right corners, to be comparable with
        // the client rectangle.
        MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&box), 2);
        EXPECT_LE(box.right, client.right) << "control " << id;
        EXPECT_LE(box.bottom, client.bottom) << "control " << id;
    }
}

TEST_F(StartupTest, OpensInTheMiddleOfTheScreen) {
    Start(ApplicationScenario());
    const RECT work = WorkAreaOf(Window());
    const POINT middle = CentreOf(Window());
    // One pixel of slack for odd sizes. In a work area from 0 to 1080, a window 301 high placed at
    // (1080 - 301) / 2 = 389 ends at 690; its true middle is 539.5, which no whole pixel can
    // match.
    EXPECT_LE(std::abs(middle.x - (work.left + work.right) / 2), 1);
    EXPECT_LE(std::abs(middle.y - (work.top + work.bottom) / 2), 1);
}

// A window of its own larger than the screen keeps its title bar and left edge on it; one that
// fits is centred.
TEST(WindowPlacementTest, WindowOfItsOwnInTheMiddleOfTheWorkAreaAndInsideIt) {
    // The probe has no owner, so it must be placed by the screen, and it is never made visible.
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_CAPTION, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(probe, nullptr);
    const RECT work = WorkAreaOf(probe);
    const LONG workWidth = work.right - work.left;
    const LONG workHeight = work.bottom - work.top;
    // With a work area of 1920 by 1040 these are 640 by 260, which fits, and 2120 by 1140, which
    // does not.
    const struct {
        LONG width;
        LONG height;
        bool fits;
    } sizes[] = {{workWidth / 3, workHeight / 4, true}, {workWidth + 200, workHeight + 100, false}};
    for (const auto& size : sizes) {
        // Each round starts again from the screen's origin, so the position checked below does not
        // carry over from the round before.
        SetWindowPos(probe, nullptr, 0, 0, size.width, size.height, SWP_NOZORDER | SWP_NOACTIVATE);
        win32::CentreOnScreenOrOwner(probe);
        RECT frame{};
        GetWindowRect(probe, &frame);
        if (size.fits) {
            const POINT middle = CentreOf(probe);
            EXPECT_LE(std::abs(middle.x - (work.left + work.right) / 2), 1);
            EXPECT_LE(std::abs(middle.y - (work.top + work.bottom) / 2), 1);
        } else {
            // Plain centring would put this window 100 pixels left of the work area and 50 above
            // it, since it is 200 wider and 100 higher. It has to be held at the top-left corner
            // instead.
            EXPECT_EQ(frame.left, work.left);
            EXPECT_EQ(frame.top, work.top);
        }
    }
    DestroyWindow(probe);
}

TEST_F(StartupTest, SystemMenuEndsWithSeparatorAndAboutItem) {
    Start(ApplicationScenario());
    // FALSE asks for the window's current menu. TRUE would reset it to the standard one and lose
    // the added items.
    HMENU system = GetSystemMenu(Window(), FALSE);
    ASSERT_NE(system, nullptr);
    const int count = GetMenuItemCount(system);
    // The checks below use the positions count - 2 and count - 1, so two items are the least that
    // can be indexed.
    ASSERT_GE(count, 2);
    EXPECT_EQ(GetMenuState(system, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR,
              static_cast<UINT>(MF_SEPARATOR));
    EXPECT_EQ(GetMenuItemID(system, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
    wchar_t text[64] = {};
    GetMenuStringW(system, static_cast<UINT>(count - 1), text, 64, MF_BYPOSITION);
    EXPECT_EQ(Utf8FromWide(text), "关于 Tarnwick(&A)...");
}

TEST_F(StartupTest, VirtualDeviceMenuFollowsTheBus) {
    Start(ApplicationScenario());
    HMENU menu = GetMenu(Window());
    ASSERT_EQ(GetMenuItemCount(menu), 3);
    wchar_t text[64] = {};
    // Positions count from zero, so 2 is the third and last top-level menu.
    GetMenuStringW(menu, 2, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(text), L"&Virtual device");
    // MF_BYCOMMAND also searches the submenus, so the ids can be asked of the menu bar. An id that
    // is not there gives -1, with all bits set, and so reads as disabled.
    const auto enabled = [&](int id) {
        return (GetMenuState(menu, static_cast<UINT>(id), MF_BYCOMMAND) & MF_GRAYED) == 0;
    };
    // Plug and unplug are opposites for each device. The scenario starts with the upgradeable
    // device on the bus and the unrelated one off it, so the two pairs begin the opposite way
    // round.
    EXPECT_FALSE(enabled(ID_VIRTUAL_PLUG_DEVICE));
    EXPECT_TRUE(enabled(ID_VIRTUAL_UNPLUG_DEVICE));
    EXPECT_TRUE(enabled(ID_VIRTUAL_PLUG_UNRELATED));
    EXPECT_FALSE(enabled(ID_VIRTUAL_UNPLUG_UNRELATED));
    // With the device in its application firmware there is nothing to recover.
    EXPECT_FALSE(enabled(ID_FILE_RECOVER));

    // Unplugging must swap the first pair. The states are read only after Settle returns.
    Command(ID_VIRTUAL_UNPLUG_DEVICE);
    Settle();
    EXPECT_TRUE(enabled(ID_VIRTUAL_PLUG_DEVICE));
    EXPECT_FALSE(enabled(ID_VIRTUAL_UNPLUG_DEVICE));
}

}  // namespace
}  // namespace tarnwick::test
