// The dialog as it comes up in each device state, its layout in any font, and its menus.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "app/qt/about_dlg.h"
#include "app/qt/device_watcher.h"
#include "app/qt/dialog_units.h"
#include "tests/app/dialog_fixture.h"
#include "tests/app/styled_chars.h"

namespace tarnwick::test {
namespace {

// Puts the notice banner in front of the lines a case expects. Of the start-up cases only the one
// with a running application uses it; the others list their lines without a banner.
std::vector<LogEntry> BannerThen(std::vector<LogEntry> lines) {
    std::vector<LogEntry> all = NoticeBannerLines();
    all.insert(all.end(), lines.begin(), lines.end());
    return all;
}

// The title and lines of each device state are the dialog logic's and tested with it; here, that
// the Qt pane shows them as they are meant to look.
using StartUpTest = DialogFixture;

TEST_F(StartUpTest, TitleLinesColoursAndBanner) {
    Start(ApplicationScenario());

    EXPECT_EQ(Title(), QString::fromUtf8(dialog::kTitleConnected));
    std::vector<AppendOp> expected;
    for (const LogEntry& line :
         BannerThen({PlainGreen(dialog::kLineConnected), PlainYellow(dialog::kLineGetReady)})) {
        expected.push_back(AppendOp{line, kArial});
    }
    EXPECT_EQ(Visible(), expected);
    // The pane shows those lines in their colours, weights and sizes, on black.
    EXPECT_EQ(ShownChars(*dialog_->LogPane()), ExpectedChars(expected));
    EXPECT_EQ(dialog_->LogPane()->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_TRUE(dialog_->LogPane()->isReadOnly());
    // The focus step after the start-up lines leaves the pane.
    EXPECT_EQ(dialog_->focusWidget(), dialog_->Button(dialog::kIdUpgrade));
    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_FALSE(dialog_->ProgressBar()->isVisible());
}

// The application font for one test: the desktop's default, or a larger one.
class ScopedAppFont {
public:
    // Has to be created before the dialog, so that the dialog is laid out with the scaled font.
    // The scale applies to the size of the font in force at that moment, so 1.5 turns 10 points
    // into 15.
    explicit ScopedAppFont(double scale) : saved_(QApplication::font()) {
        QFont font = saved_;
        font.setPointSizeF(saved_.pointSizeF() * scale);
        QApplication::setFont(font);
    }
    // Puts the font back even when an ASSERT leaves the test early, so later tests do not inherit
    // the scaled size.
    ~ScopedAppFont() { QApplication::setFont(saved_); }

private:
    QFont saved_;
};

// The caption is drawn whole inside the part of the button the style keeps for it.
::testing::AssertionResult CaptionFits(const QPushButton& button) {
    // initFrom copies the button's size, font and state but not its caption, which is why the text
    // is set separately.
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    // The room left once the style has taken its frame and margins, which is smaller than the
    // button itself.
    const QRect room =
        button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    const QFontMetrics metrics = button.fontMetrics();
    const int width = metrics.horizontalAdvance(button.text());
    if (width <= room.width() && metrics.height() <= room.height()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << '"' << button.text().toStdString() << "\" needs " << width << " x "
           << metrics.height() << " px, the button gives it " << room.width() << " x "
           << room.height();
}

::testing::AssertionResult LabelFits(const QLabel& label) {
    // Measured as a single line against the area inside the label's frame and margins.
    const int width = label.fontMetrics().horizontalAdvance(label.text());
    if (width <= label.contentsRect().width() &&
        label.fontMetrics().height() <= label.contentsRect().height()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << '"' << label.text().toStdString() << "\" needs " << width << " px, the label has "
           << label.contentsRect().width();
}

// Gives position and size for failure messages, such as "10,360 88x28".
std::string Describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

struct FontCase {
    const char* name;
    double scale;
};

void PrintTo(const FontCase& c, std::ostream* os) {
    *os << c.name;
}

class DialogLayoutTest : public DialogFixture, public ::testing::WithParamInterface<FontCase> {};

// Checks the real geometry after start-up instead of fixed coordinates, so the same rules hold for
// each font scale.
TEST_P(DialogLayoutTest, EveryCaptionFitsAndNothingOverlapsInTheClientArea) {
    const ScopedAppFont font(GetParam().scale);
    Start(ApplicationScenario());
    QPushButton* upgrade = dialog_->Button(dialog::kIdUpgrade);
    QPushButton* version = dialog_->Button(dialog::kIdGetFirmwareVersion);
    QPushButton* ok = dialog_->Button(dialog::kIdOk);
    QPushButton* cancel = dialog_->Button(dialog::kIdCancel);
    QWidget* pane = dialog_->LogPane();
    QWidget* progress = dialog_->ProgressBar();
    const std::vector<QPushButton*> buttons{upgrade, version, ok, cancel};
    // Left to right: the two that start a run, the progress bar, the two that close.
    const std::vector<QWidget*> row{upgrade, version, progress, ok, cancel};

    for (QPushButton* button : buttons) {
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(CaptionFits(*button));
    }

    // Inside the client area, below the menu bar.
    const QRect client = dialog_->rect();
    const int menuBottom = dialog_->findChild<QMenuBar*>()->geometry().bottom();
    std::vector<QWidget*> all = row;
    all.push_back(pane);
    for (QWidget* widget : all) {
        SCOPED_TRACE(widget->objectName().toStdString() + " at " + Describe(widget->geometry()));
        EXPECT_TRUE(client.contains(widget->geometry()));
        // Strictly greater, because bottom() is the last pixel row that still belongs to the menu
        // bar. A bar ending at row 20 allows a widget from row 21 on.
        EXPECT_GT(widget->geometry().top(), menuBottom);
        for (QWidget* other : all) {
            // A widget always intersects itself, so it is left out of its own comparison.
            if (other != widget) {
                EXPECT_FALSE(widget->geometry().intersects(other->geometry()))
                    << "overlaps " << other->objectName().toStdString();
            }
        }
    }

    // One row below the pane: each starts below the pane, they share a stretch of height, and
    // each stands right of the one before.
    int sharedTop = 0;
    // Starts with the whole height and is narrowed by each widget to the band all of them cover.
    // Tops of 360 and 362 with bottoms of 387 and 385 leave 362 to 385, a difference of 23.
    int sharedBottom = client.bottom();
    for (std::size_t i = 0; i < row.size(); ++i) {
        const QRect r = row[i]->geometry();
        EXPECT_GT(r.top(), pane->geometry().bottom());
        sharedTop = std::max(sharedTop, r.top());
        sharedBottom = std::min(sharedBottom, r.bottom());
        if (i > 0) {
            // right() is the last column of the neighbour, so touching edges pass and a shared
            // column does not.
            EXPECT_GT(r.left(), row[i - 1]->geometry().right());
        }
    }
    // A common band of more than half a button's height counts as one row. This lets the progress
    // bar differ in height from the buttons without failing.
    EXPECT_GT(sharedBottom - sharedTop, upgrade->height() / 2);

    EXPECT_TRUE(upgrade->isDefault());
    // This button exists in the dialog, but after start-up it must be neither seen nor usable.
    EXPECT_FALSE(dialog_->Button(dialog::kIdBootLoaderMode)->isVisible());
    EXPECT_FALSE(dialog_->Button(dialog::kIdBootLoaderMode)->isEnabled());
    // Fixed size, no maximise.
    EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize());
    EXPECT_FALSE(dialog_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(dialog_->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

// The About box is built directly, without a device or the main dialog. Its two labels and its
// button are found by object name, so renaming one of them in the dialog breaks this test.
TEST_P(DialogLayoutTest, AboutDialogShowsItsTextsWhole) {
    const ScopedAppFont font(GetParam().scale);
    app::CAboutDlg about;
    for (const char* name : {"version", "notice"}) {
        auto* label = about.findChild<QLabel*>(QString::fromUtf8(name));
        // An ASSERT, because the lines below dereference the pointer.
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(LabelFits(*label));
        EXPECT_TRUE(about.rect().contains(label->geometry()));
    }
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("IDOK"));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(CaptionFits(*ok));
    EXPECT_TRUE(about.rect().contains(ok->geometry()));
    EXPECT_FALSE(ok->geometry().intersects(about.HistoryBox()->geometry()));
}

// The scale of 1.0 keeps the desktop's font as it is; the other two make sure the layout follows
// the font upwards and downwards.
INSTANTIATE_TEST_SUITE_P(Fonts, DialogLayoutTest,
                         ::testing::Values(FontCase{"DesktopDefault", 1.0},
                                           FontCase{"HalfAgainAsLarge", 1.5},
                                           FontCase{"Small", 0.75}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DialogUnitsTest, ConvertsWithTheFontMetrics) {
    const app::DialogUnits units(7, 16);  // average width 7, height 16
    // Four horizontal units are one average character width and eight vertical units one character
    // height, so with this font X(n) is n * 7 / 4 and Y(n) is n * 16 / 8.
    EXPECT_EQ(units.X(4), 7);
    EXPECT_EQ(units.Y(8), 16);
    // The edges are converted first and the size is their difference: left 6 * 7 / 4 = 10, right
    // 56 * 7 / 4 = 98, so the width is 88. Converting the 50 units alone would give 87, one pixel
    // less.
    EXPECT_EQ(units.Rect(6, 180, 50, 14), QRect(10, 360, 98 - 10, 388 - 360));
    // The scale is in thousandths, so 1500 is one and a half times: 14 px become 21 and 16 px
    // become 24.
    const app::DialogUnits larger = units.WithScale(1500);
    EXPECT_EQ(larger.X(8), 21);
    EXPECT_EQ(larger.Y(8), 24);
}

TEST(DialogUnitsTest, FitGrowsBothDirectionsJustEnoughForTheWidestNeed) {
    const app::DialogUnits units(7, 16);  // 50 units: 87 px, 72 units: 126 px
    // Each text slot pairs a width in dialog units with the pixels its text needs. The resulting
    // scale must be at least the first bound and below the second.
    struct Case {
        const char* name;
        std::vector<app::TextSlot> texts;
        int scaleAtLeast;
        int scaleBelow;
    };
    for (const Case& c : {
             // Here 126 px are needed and 126 are there, an exact fit that must not grow. In the
             // next case 150 / 126 asks for about 1190 thousandths. In the third, 130 px in 50
             // units asks for 130 / 87.5, about 1486, which outweighs the 1190 of the other slot.
             Case{"all fit", {{50, 80}, {72, 126}}, 1000, 1001},
             Case{"one too wide", {{50, 80}, {72, 150}}, 1190, 1200},
             Case{"widest decides", {{50, 130}, {72, 150}}, 1486, 1500},
             Case{"nothing to fit", {}, 1000, 1001},
         }) {
        SCOPED_TRACE(c.name);
        const app::DialogUnits fitted = app::FitToTexts(units, c.texts);
        EXPECT_GE(fitted.ScalePerMille(), c.scaleAtLeast);
        EXPECT_LT(fitted.ScalePerMille(), c.scaleBelow);
        for (const app::TextSlot& text : c.texts) {
            // The bounds above only limit the scale; this proves that after rounding to whole
            // pixels each text really has its room.
            EXPECT_GE(fitted.X(text.widthUnits), text.neededPixels);
        }
        // Both directions by the same factor: the layout keeps its proportions.
        EXPECT_EQ(fitted.Y(800), units.Y(800) * fitted.ScalePerMille() / 1000);
    }
}

// Flattens the menu bar into one list, with items indented by two spaces under their menu.
// Separators are left out, and each entry of the bar must have a menu, since it is dereferenced
// unchecked.
std::vector<QString> MenuTexts(const QMenuBar& bar) {
    std::vector<QString> texts;
    for (QAction* menu : bar.actions()) {
        texts.push_back(menu->text());
        for (QAction* item : menu->menu()->actions()) {
            if (!item->isSeparator()) {
                texts.push_back(QStringLiteral("  ") + item->text());
            }
        }
    }
    return texts;
}

TEST_F(DialogLayoutTest, MenuBarUnderSimulationHasTheVirtualDeviceMenu) {
    Start(ApplicationScenario());
    // Compared in order and with the ampersands, so moving an item or changing its mnemonic means
    // changing this list too.
    const std::vector<QString> expected{"&File",
                                        "  &Save",
                                        "  Save for &printing...",
                                        "  &Recover boot-loader device",
                                        "&About",
                                        "  &Info",
                                        "&Virtual device",
                                        "  &Plug in device",
                                        "  &Unplug device",
                                        "  Plug in unrelated &HID device",
                                        "  Unplug u&nrelated HID device",
                                        "  &Switch scenario..."};
    EXPECT_EQ(MenuTexts(*dialog_->findChild<QMenuBar*>()), expected);
}

// Every menu and every item can be reached from the keyboard: one mnemonic each, none taken
// twice on the same level.
TEST_F(DialogLayoutTest, EveryMenuAndItemHasItsOwnMnemonic) {
    Start(ApplicationScenario());
    // Checks one level at a time. The same letter may serve in different menus, as with "&Save"
    // and "&Switch scenario...", but not twice within one.
    const auto mnemonics = [](const QList<QAction*>& actions) {
        std::vector<QChar> keys;
        for (QAction* action : actions) {
            if (action->isSeparator()) {
                continue;
            }
            const QString text = action->text();
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            EXPECT_TRUE(amp >= 0 && amp + 1 < text.size()) << text.toStdString();
            // A failed EXPECT does not stop the test, so the position is checked again before it
            // is used as an index.
            if (amp >= 0 && amp + 1 < text.size()) {
                // Qt ignores case in mnemonics, so "S" and "s" have to count as the same key.
                keys.push_back(text[amp + 1].toLower());
            }
        }
        // Sorting brings equal letters next to each other, which is the only place adjacent_find
        // looks.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    };
    const QMenuBar* bar = dialog_->findChild<QMenuBar*>();
    mnemonics(bar->actions());
    for (QAction* menu : bar->actions()) {
        SCOPED_TRACE(menu->text().toStdString());
        mnemonics(menu->menu()->actions());
    }
}

// Notifications that work and never come.
class QuietWatcher final : public app::DeviceWatcher {
public:
    // The dialog is told it can rely on notifications, yet none arrives, so what it shows comes
    // from its own first look for a device.
    bool IsActive() const override { return true; }
};

TEST(DialogMenuTest, WithoutSimulationThereIsNoVirtualDeviceMenu) {
    // The clock, settings, bus and watcher are declared before the dialog that works with them.
    // Locals are destroyed in reverse order, so they outlive it; keep this order.
    sim::VirtualClock clock;
    const DeviceSettings settings = DeviceSettings::Defaults();
    // A bus stands in for hardware here; the dialog is simply not told it is virtual.
    sim::VirtualBus bus(clock, AbsentScenario(), settings);
    QuietWatcher watcher;
    dialog::DialogSetup setup(bus, clock, settings);
    app::CTarnwickDlg dialog(std::move(setup), &watcher);
    // The first look for a device does not end within the constructor. Without this wait the title
    // below could be read before the result is known.
    ASSERT_TRUE(WaitUntil([&dialog] { return !dialog.Logic().LookingForDevice(); }));
    const std::vector<QString> expected{
        "&File",  "  &Save", "  Save for &printing...", "  &Recover boot-loader device",
        "&About", "  &Info"};
    // The same menus as under simulation, but without the virtual device menu at the end.
    EXPECT_EQ(MenuTexts(*dialog.findChild<QMenuBar*>()), expected);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(dialog::kTitleDisconnected));
}

}  // namespace
}  // namespace tarnwick::test
