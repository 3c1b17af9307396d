// File > Save: the log as rich text that a reader takes back with its colours, bold lines and
// sizes; file errors reported, the pane untouched.
#include <QFile>
#include <QFileDevice>
#include <algorithm>
#include <unistd.h>

#include <QAction>
#include <QFileDialog>

#include "tests/app/dialog_fixture.h"
#include "tests/app/message_box_helper.h"
#include "tests/app/rtf_reader.h"
#include "tests/app/styled_chars.h"

namespace tarnwick::test {
namespace {

// A file that cannot be opened gives an empty string, which ReadRtf then rejects for its missing
// header.
std::string ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

using SaveLogTest = DialogFixture;

// The saved file is compared twice: with the append operations the log was built from, and with
// the characters the pane widget really holds. A fault in only one of these paths therefore shows
// up.
TEST_F(SaveLogTest, RichTextReadsBackAsThePaneShowsIt) {
    Start(ApplicationScenario());
    dialog_->Button(dialog::kIdGetFirmwareVersion)->click();
    WaitForWorkers();
    // Any name gets rich text, also one ending in .txt.
    for (const char* name : {"run.rtf", "run.txt"}) {
        SCOPED_TRACE(name);
        const QString path = backupDir_.filePath(QString::fromUtf8(name));
        QString error;
        ASSERT_TRUE(dialog_->SaveLogTo(path, &error)) << error.toStdString();
        const RtfDocument read = ReadRtf(ReadAll(path));
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(WithoutBreakStyles(read.chars), ExpectedChars(Visible()));
        EXPECT_EQ(WithoutBreakStyles(read.chars), ShownChars(*dialog_->LogPane()));
    }
}

// Gathers every bold pure-red character of the file, so a second bold red passage anywhere in the
// banner would fail the comparison as well. Line breaks are left out of both the colour and the
// size check; all other characters must be 20 half-points, which is 10 points.
TEST_F(SaveLogTest, BannerKeepsItsBoldRedNoticeAndTheTwoSizes) {
    Start(ApplicationScenario());
    const QString path = backupDir_.filePath(QStringLiteral("banner.rtf"));
    ASSERT_TRUE(dialog_->SaveLogTo(path));
    const RtfDocument read = ReadRtf(ReadAll(path));
    ASSERT_TRUE(read.ok) << read.error;
    std::u16string boldRed;
    for (const RtfChar& ch : read.chars) {
        if (ch.bold && ch.red == 255 && ch.green == 0 && ch.blue == 0 && ch.ch != u'\n') {
            boldRed += ch.ch;
        }
        EXPECT_EQ(ch.ch == u'\n' || ch.halfPoints == 20, true);
    }
    EXPECT_EQ(boldRed, u"NOTICE:");
}

TEST_F(SaveLogTest, LargeErrorLinesKeepFifteenPoints) {
    Start(AbsentScenario());
    dialog_->Button(dialog::kIdUpgrade)->click();
    WaitForWorkers();
    const QString path = backupDir_.filePath(QStringLiteral("failed.rtf"));
    ASSERT_TRUE(dialog_->SaveLogTo(path));
    const RtfDocument read = ReadRtf(ReadAll(path));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(WithoutBreakStyles(read.chars), ExpectedChars(Visible()));
    // 30 half-points are 15 points. The file must hold such text exactly when a shown entry has
    // the large height, so the two answers are compared with each other instead of each being
    // required to be true.
    const bool anyLarge = std::any_of(read.chars.begin(), read.chars.end(),
                                      [](const RtfChar& ch) { return ch.halfPoints == 30; });
    const std::vector<AppendOp> shown = Visible();
    const bool expectLarge = std::any_of(shown.begin(), shown.end(), [](const AppendOp& op) {
        return op.entry.height == kLargeHeight;
    });
    EXPECT_EQ(anyLarge, expectLarge);
}

// Without a device the dialog starts with no lines, so the file holds only what frames the text:
// it must still read as complete and give no characters.
TEST_F(SaveLogTest, EmptyPaneGivesAMinimalValidDocument) {
    Start(AbsentScenario());
    const QString path = backupDir_.filePath(QStringLiteral("empty.rtf"));
    ASSERT_TRUE(dialog_->SaveLogTo(path));
    const RtfDocument read = ReadRtf(ReadAll(path));
    EXPECT_TRUE(read.ok) << read.error;
    EXPECT_TRUE(read.chars.empty());
}

TEST_F(SaveLogTest, SavingOverAFileReplacesItsWholeContent) {
    Start(BootloaderScenario());
    const QString path = backupDir_.filePath(QStringLiteral("old.rtf"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Far longer than the saved log, so a save that only overwrote the beginning would leave a
        // tail of x behind. The search below for eleven of them in a row finds such a tail, and
        // ReadRtf rejects text after the closing brace.
        old.write(std::string(100000, 'x').c_str());
    }
    ASSERT_TRUE(dialog_->SaveLogTo(path));
    const std::string saved = ReadAll(path);
    EXPECT_EQ(saved.find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_TRUE(ReadRtf(saved).ok);
}

// Three ways for a save to fail: a folder that does not exist, a path that is itself a folder, and
// a file without write permission. Each must return false and name the path in its message.
TEST_F(SaveLogTest, FileErrorsAreReportedAndThePaneStays) {
    Start(ApplicationScenario());
    const std::vector<AppendOp> before = Visible();
    const QString readOnly = backupDir_.filePath(QStringLiteral("locked.rtf"));
    {
        QFile locked(readOnly);
        ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
        locked.write("keep");
        locked.close();
        locked.setPermissions(QFileDevice::ReadOwner);
    }
    const bool runningAsRoot = ::geteuid() == 0;
    for (const QString& path : {backupDir_.filePath(QStringLiteral("no/such/folder/log.rtf")),
                                backupDir_.path(), readOnly}) {
        SCOPED_TRACE(path.toStdString());
        if (path == readOnly && runningAsRoot) {
            continue;  // permissions do not stop root
        }
        QString error;
        EXPECT_FALSE(dialog_->SaveLogTo(path, &error));
        EXPECT_TRUE(error.contains(path));
    }
    if (!runningAsRoot) {
        // A refused save must not have emptied the file before it failed.
        EXPECT_EQ(ReadAll(readOnly), "keep");
    }
    EXPECT_EQ(Visible(), before);
}

// File > Save as the operator uses it: a name typed without an extension.
TEST_F(SaveLogTest, NameWithoutExtensionIsSavedAsRtfAndAskedAboutWhenItExists) {
    Start(ApplicationScenario());
    QAction* save = dialog_->findChild<QAction*>(QStringLiteral("actionSave"));
    ASSERT_NE(save, nullptr);
    const QString typed = backupDir_.filePath(QStringLiteral("bench-run"));
    const QString saved = typed + QStringLiteral(".rtf");
    // Plays the operator in the file dialog. accept() is protected in QFileDialog but public in
    // QDialog, hence the cast; the call is virtual and still runs the file dialog's own checks.
    const auto type = [&typed](QFileDialog& chooser) {
        chooser.selectFile(typed);
        static_cast<QDialog&>(chooser).accept();  // what its Save button does
    };

    {
        // Set up before the trigger, because the file dialog opens inside trigger() and has to be
        // answered there.
        NextModal<QFileDialog> chooser(type);
        save->trigger();
        ASSERT_TRUE(chooser.Seen());
    }
    // Only the name with the extension may appear, not the one that was typed.
    EXPECT_FALSE(QFile::exists(typed));
    ASSERT_TRUE(QFile::exists(saved));
    EXPECT_TRUE(ReadRtf(ReadAll(saved)).ok);

    // The same name again: the file it would replace is named and the operator asked. "No"
    // leaves it as it is; "Yes" replaces it.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "Yes" : "No");
        {
            // Written anew on each pass, so the "Yes" pass does not depend on what the "No" pass
            // left.
            QFile mark(saved);
            ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
            mark.write("earlier");
        }
        BoxShown asked;
        // Two helpers wait at once: this one answers the file dialog, the one below the question
        // that follows from it.
        NextModal<QFileDialog> chooser(type);
        const auto answer = Answer(asked, replace ? QMessageBox::Yes : QMessageBox::No);
        NextModal<QMessageBox> question([&answer](QMessageBox& box) {
            answer(box);
            // After a "No" the file dialog waits for another name: the operator gives up.
            QTimer::singleShot(0, [] {
                // When no file dialog is the active modal window, the cast gives null and nothing
                // is done.
                if (auto* open = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    open->reject();
                }
            });
        });
        save->trigger();
        EXPECT_TRUE(question.Seen());
        EXPECT_TRUE(asked.text.contains(QStringLiteral("bench-run.rtf")))
            << asked.text.toStdString();
        // Both sides are truth values: after "No" the marker must still be there, after "Yes" it
        // must be gone.
        EXPECT_EQ(ReadAll(saved) == "earlier", !replace);
    }
}

}  // namespace
}  // namespace tarnwick::test
