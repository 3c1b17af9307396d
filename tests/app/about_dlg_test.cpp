// The About dialog's texts, from the menu.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "app/qt/about_dlg.h"
#include "tests/app/dialog_fixture.h"

namespace tarnwick::test {
namespace {

// Builds the dialog directly and never shows it, so the texts are checked without a menu or an
// event loop.
TEST(AboutDlgTest, NamesTheProgramAndShowsItsHistoryReadOnly) {
    app::CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Tarnwick"));
    // The literal holds bytes beyond ASCII, so it is decoded explicitly as UTF-8.
    EXPECT_EQ(about.VersionText(), QString::fromUtf8("Tarnwick\xEF\xBC\x8CVersion 0.0.1.5"));
    EXPECT_FALSE(about.NoticeText().isEmpty());
    // The one history entry, its CR LF shown as a line break.
    EXPECT_EQ(about.HistoryText(),
              QStringLiteral("V0.0.1.5 Dec.02.2013 Modify the repeated restart bug, change the "
                             "power start mode of GPIO define.\n"));
    EXPECT_TRUE(about.HistoryBox()->isReadOnly());
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("IDOK"));
    // Stops the test here if the button is missing, because the next lines dereference it.
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
}

using AboutMenuTest = DialogFixture;

TEST_F(AboutMenuTest, AboutInfoOpensTheDialogModallyAndOkClosesIt) {
    Start(ApplicationScenario());
    QString caption;
    QString version;
    bool modal = false;
    // Queued before the menu action is triggered: the modal dialog holds up trigger(), and the
    // timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<app::CAboutDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        caption = about->windowTitle();
        version = about->VersionText();
        modal = about->isModal();
        // The click comes last, as it closes the dialog; what the checks below need has been
        // copied into locals by then.
        about->findChild<QPushButton*>(QStringLiteral("IDOK"))->click();
    });
    dialog_->findChild<QAction*>(QStringLiteral("actionInfo"))->trigger();
    EXPECT_EQ(caption, QStringLiteral("About Tarnwick"));
    EXPECT_EQ(version, QString::fromUtf8(dialog::kAboutVersion));
    EXPECT_TRUE(modal);
    // No modal widget is left, which shows that OK closed the dialog.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace tarnwick::test
