// File > Save: the pane's RTF under the chosen name, ".rtf" added to a name without an
// extension, asked before that name replaces a file, the old file whole until the new one is
// complete, failures warned with the path and the pane untouched.
#include <fstream>
#include <iterator>

#include "device/utf8_path.h"
#include "log/writers.h"
#include "tests/dialog/dialog_rig.h"

namespace tarnwick::test {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Nothing but the saved file in the folder: no copy left behind.
std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(Utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

using SaveTest = DialogRig;

TEST_F(SaveTest, WritesThePanesRtfByteForByte) {
    Start(ApplicationScenario());
    logic_->OnGetFirmwareVersion();
    WaitForWorkers();
    // Any name the operator gives gets rich text, also one ending in .txt, and the name is
    // kept as given when it has an extension.
    for (const char* name : {"run.rtf", "run.txt", "Übersicht.RTF"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = folder_ / PathFromUtf8(name);
        view_.savePaths.push_back(Utf8(path));
        logic_->OnFileSave();
        EXPECT_EQ(ReadAll(path), view_.PaneRtf());
    }
    EXPECT_TRUE(view_.questions.empty());
    EXPECT_TRUE(view_.warnings.empty());
    EXPECT_EQ(FolderNames(folder_),
              (std::vector<std::string>{"run.rtf", "run.txt", "Übersicht.RTF"}));
}

TEST_F(SaveTest, NameWithoutExtensionGetsRtfAndReplacingItIsAsked) {
    Start(BootloaderScenario());
    const std::string typed = Utf8(folder_ / "bench-run");
    const std::filesystem::path saved = folder_ / "bench-run.rtf";

    view_.savePaths.push_back(typed);
    logic_->OnFileSave();
    EXPECT_FALSE(std::filesystem::exists(folder_ / "bench-run"));
    EXPECT_EQ(ReadAll(saved), view_.PaneRtf());
    EXPECT_TRUE(view_.questions.empty());  // nothing there to replace

    // The same name again: the file it would replace is named and the operator asked. "No"
    // leaves it as it is; "Yes" replaces its whole content.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "Yes" : "No");
        WriteAll(saved, std::string(100000, 'x'));
        view_.questions.clear();
        view_.answers.push_back(replace);
        view_.savePaths.push_back(typed);
        logic_->OnFileSave();
        ASSERT_EQ(view_.questions.size(), 1u);
        EXPECT_EQ(view_.questions.front(), Utf8(saved) + " already exists. Replace it?");
        EXPECT_EQ(ReadAll(saved) == view_.PaneRtf(), replace);
    }
    EXPECT_TRUE(view_.warnings.empty());
}

// File > Save for printing: the same document with its colour table darkened for paper, by the
// same chooser and the same rules as Save.
TEST_F(SaveTest, SaveForPrintingWritesThePanesRtfInDarkColours) {
    Start(ApplicationScenario());
    const std::string typed = Utf8(folder_ / "for-paper");
    view_.savePaths.push_back(typed);
    logic_->OnFileSaveForPrinting();
    EXPECT_EQ(ReadAll(folder_ / "for-paper.rtf"), RtfForPrinting(view_.PaneRtf()));
    EXPECT_NE(ReadAll(folder_ / "for-paper.rtf"), view_.PaneRtf());
    // Saved as shown, the pane's own colours stay.
    view_.savePaths.push_back(Utf8(folder_ / "as-shown.rtf"));
    logic_->OnFileSave();
    EXPECT_EQ(ReadAll(folder_ / "as-shown.rtf"), view_.PaneRtf());

    // Replacing is asked about, and a failure warned, as for Save.
    view_.savePaths.push_back(typed);
    view_.answers.push_back(false);
    logic_->OnFileSaveForPrinting();
    EXPECT_EQ(view_.questions.size(), 1u);
    view_.savePaths.push_back(Utf8(folder_ / "no" / "such" / "folder.rtf"));
    logic_->OnFileSaveForPrinting();
    ASSERT_EQ(view_.warnings.size(), 1u);
    EXPECT_EQ(view_.warnings.front().rfind("The log could not be saved to ", 0), 0u);
}

TEST_F(SaveTest, CancelledChooserWritesNothing) {
    Start(ApplicationScenario());
    logic_->OnFileSave();  // no path: the operator cancelled
    EXPECT_TRUE(FolderNames(folder_).empty());
    EXPECT_TRUE(view_.warnings.empty());
}

TEST_F(SaveTest, EmptyPaneGivesAMinimalDocument) {
    Start(AbsentScenario());
    const std::filesystem::path path = folder_ / "empty.rtf";
    std::string error;
    ASSERT_TRUE(logic_->SaveLogTo(Utf8(path), &error)) << error;
    const std::string saved = ReadAll(path);
    EXPECT_EQ(saved, ToRtf({}));
    EXPECT_EQ(saved.rfind("{\\rtf1", 0), 0u);
}

struct FailureCase {
    const char* name;
    // Makes the obstacle in `folder`; the path to save to.
    std::filesystem::path (*make)(const std::filesystem::path& folder);
    bool keepsOldContent;  // a file was there before and must still hold "keep"
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveFailureTest : public DialogRig, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SaveFailureTest, IsWarnedWithThePathAndKeepsWhatWasThere) {
    const FailureCase& c = GetParam();
    Start(ApplicationScenario());
    const std::vector<LogOp> before = view_.log.Operations();
    const std::filesystem::path path = c.make(folder_);
    if (path.empty()) {
        GTEST_SKIP() << "the file system lets this user write anyway";
    }

    view_.savePaths.push_back(Utf8(path));
    logic_->OnFileSave();

    ASSERT_EQ(view_.warnings.size(), 1u);
    EXPECT_NE(view_.warnings.front().find(Utf8(path)), std::string::npos) << view_.warnings.front();
    EXPECT_EQ(view_.warnings.front().rfind("The log could not be saved to ", 0), 0u);
    if (c.keepsOldContent) {
        EXPECT_EQ(ReadAll(path), "keep");
    }
    EXPECT_EQ(view_.log.Operations(), before);
    EXPECT_TRUE(logic_->SaveLogTo(Utf8(folder_ / "afterwards.rtf")));
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, SaveFailureTest,
    ::testing::Values(FailureCase{"NoSuchFolder",
                                  [](const std::filesystem::path& folder) {
                                      return folder / "no" / "such" / "folder" / "log.rtf";
                                  },
                                  false},
                      FailureCase{"AFolderOfThatName",
                                  [](const std::filesystem::path& folder) {
                                      std::filesystem::create_directory(folder / "taken.rtf");
                                      return folder / "taken.rtf";
                                  },
                                  false},
                      // The copy cannot be made beside the file: the file stays as it was, whole.
                      FailureCase{"NoRoomForTheCopy",
                                  [](const std::filesystem::path& folder) {
                                      WriteAll(folder / "kept.rtf", "keep");
                                      std::filesystem::create_directory(folder / "kept.rtf.part");
                                      return folder / "kept.rtf";
                                  },
                                  true},
                      FailureCase{"ReadOnlyFile",
                                  [](const std::filesystem::path& folder) {
                                      const std::filesystem::path path = folder / "locked.rtf";
                                      WriteAll(path, "keep");
                                      std::filesystem::permissions(
                                          path, std::filesystem::perms::owner_read);
                                      // Permissions do not stop an administrator.
                                      if (std::ofstream(path, std::ios::app)) {
                                          return std::filesystem::path();
                                      }
                                      return path;
                                  },
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// File > Save replaces the file it is given: never a backup, however it is named.
TEST_F(DialogRig, LogIsNeverSavedOverABackup) {
    Start(ApplicationScenario());
    WriteAll(folder_ / "membuff.bin", "configuration");
    WriteAll(folder_ / "membuff-20250131T120000Z.bin", "kept");
    for (const std::filesystem::path& path :
         {folder_ / "membuff.bin", folder_ / "." / "membuff.bin",
          folder_ / "membuff-20250131T120000Z.bin", folder_ / "membuff.bin.new"}) {
        std::string error;
        EXPECT_FALSE(logic_->SaveLogTo(Utf8(path), &error)) << path;
        EXPECT_EQ(error,
                  "The log could not be saved to " + Utf8(path) + ": it is a configuration backup");
    }
    EXPECT_EQ(ReadAll(folder_ / "membuff.bin"), "configuration");
    EXPECT_EQ(ReadAll(folder_ / "membuff-20250131T120000Z.bin"), "kept");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "membuff.bin.new"));
    EXPECT_TRUE(logic_->SaveLogTo(Utf8(folder_ / "run.rtf")));
}

}  // namespace
}  // namespace tarnwick::test
