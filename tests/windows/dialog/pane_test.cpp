// The log pane itself: styled appends into the real control, the operator's selection, clearing.
#include <windows.h>

#include <richedit.h>

#include "tests/windows/dialog/dialog_fixture.h"

namespace tarnwick::test {
namespace {

using PaneTest = DialogFixture;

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
    const StyledRun label = FindRun(document, u"Label: ");
    ASSERT_TRUE(label.found);
    EXPECT_TRUE(label.uniform);
    EXPECT_EQ(ColourOf(label.style), kGreen);
    EXPECT_FALSE(label.style.bold);
    const StyledRun value = FindRun(document, u"value");
    ASSERT_TRUE(value.found);
    EXPECT_TRUE(value.uniform);
    EXPECT_EQ(ColourOf(value.style), kCyan);
    EXPECT_TRUE(value.style.bold);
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

}  // namespace
}  // namespace tarnwick::test
