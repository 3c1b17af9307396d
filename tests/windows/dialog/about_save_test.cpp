// The About dialog from both places, and File > Save through the system's save dialog.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/win32/dialog_texts_win32.h"
#include "device/wide_text_win32.h"
#include "tests/windows/dialog/dialog_fixture.h"
#include "tests/windows/dialog/window_answerer.h"

namespace tarnwick::test {
namespace {

using AboutTest = DialogFixture;
using SaveTest = DialogFixture;

TEST_F(AboutTest, SystemMenuItemAndInfoShowTheSameDialog) {
    Start(ApplicationScenario());
    WindowAnswerer answerer;
    answerer.PressOnDialog(L"About Tarnwick", IDOK);
    answerer.PressOnDialog(L"About Tarnwick", IDCANCEL);
    SendMessageW(Window(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    Command(ID_ABOUT_INFO);
    EXPECT_EQ(answerer.Pending(), 0u);
    ASSERT_EQ(answerer.Seen().size(), 2u);
    const std::wstring history = WideFromUtf8(win32::texts::kAboutHistory);
    EXPECT_EQ(answerer.Seen()[0].text, history);
    EXPECT_EQ(answerer.Seen()[1].text, history);
    // The dialog came and went; the main dialog is as it was.
    EXPECT_EQ(Title(), "USB Connected");
}

// Over the middle of the main dialog wherever that sits, but inside the screen: a main dialog
// pushed half off its left and top edges still gets an About dialog the operator can see whole.
TEST_F(AboutTest, OpensOverTheMiddleOfTheMainDialogInsideTheScreen) {
    Start(ApplicationScenario());
    const RECT work = WorkAreaOf(Window());
    const struct {
        double share;
        bool centred;
    } placements[] = {{0.5, true}, {0.0, true}, {-0.5, false}};
    for (const auto& placement : placements) {
        PlaceMainDialog(placement.share);
        WindowAnswerer answerer;
        answerer.PressOnDialog(L"About Tarnwick", IDOK);
        Command(ID_ABOUT_INFO);
        ASSERT_EQ(answerer.Seen().size(), 1u) << placement.share;
        const RECT about = answerer.Seen()[0].frame;
        const POINT main = CentreOf(Window());
        if (placement.centred) {
            EXPECT_LE(std::abs((about.left + about.right) / 2 - main.x), 1) << placement.share;
            EXPECT_LE(std::abs((about.top + about.bottom) / 2 - main.y), 1) << placement.share;
        } else {
            EXPECT_EQ(about.left, work.left);
            EXPECT_EQ(about.top, work.top);
        }
    }
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(SaveTest, WritesThePanesRichTextAndAsksBeforeReplacing) {
    Start(ApplicationScenario());
    const std::filesystem::path target = workDir_ / L"run log.rtf";
    WindowAnswerer answerer;

    answerer.ChooseFile(target.wstring());
    Command(ID_FILE_SAVE);
    ASSERT_EQ(answerer.Pending(), 0u);
    const std::string saved = FileText(target);
    EXPECT_EQ(saved, dialog_->PaneRtf());
    const RtfDocument document = ReadRtf(saved);
    ASSERT_TRUE(document.ok) << document.error;
    EXPECT_TRUE(FindRun(document, u"Get ready to upgrade your device..........").found);
    EXPECT_NE(saved.find("\\colortbl"), std::string::npos);

    // Over an existing file: "No" leaves it alone (and the chooser open, so cancel that).
    { std::ofstream(target, std::ios::binary) << "earlier"; }
    answerer.ChooseFile(target.wstring());
    answerer.PressOnBox(L"", IDNO);
    answerer.ChooseFile(L"");
    Command(ID_FILE_SAVE);
    EXPECT_EQ(answerer.Pending(), 0u);
    EXPECT_EQ(FileText(target), "earlier");

    // "Yes" replaces the whole file.
    answerer.ChooseFile(target.wstring());
    answerer.PressOnBox(L"", IDYES);
    Command(ID_FILE_SAVE);
    EXPECT_EQ(answerer.Pending(), 0u);
    EXPECT_EQ(FileText(target), dialog_->PaneRtf());
}

TEST_F(SaveTest, CancelWritesNothingAndAnEmptyPaneSavesAsValidRichText) {
    Start(AbsentScenario());
    const std::filesystem::path target = workDir_ / L"empty.rtf";
    WindowAnswerer answerer;
    answerer.ChooseFile(L"");
    Command(ID_FILE_SAVE);
    EXPECT_EQ(answerer.Pending(), 0u);
    EXPECT_FALSE(std::filesystem::exists(target));

    answerer.ChooseFile(target.wstring());
    Command(ID_FILE_SAVE);
    const std::string saved = FileText(target);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.rfind("{\\rtf", 0), 0u);
    const RtfDocument document = ReadRtf(saved);
    EXPECT_TRUE(document.ok) << document.error;
}

}  // namespace
}  // namespace tarnwick::test
