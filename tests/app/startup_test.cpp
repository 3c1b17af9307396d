// The dialog as it comes up in each device state, its layout, and its menus.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>

#include "app/dialog_units.h"
#include "tests/app/dialog_fixture.h"
#include "tests/app/styled_chars.h"

namespace tarnwick::test {
namespace {

std::vector<LogEntry> BannerThen(std::vector<LogEntry> lines) {
    std::vector<LogEntry> all = NoticeBannerLines();
    all.insert(all.end(), lines.begin(), lines.end());
    return all;
}

struct StartCase {
    const char* name;
    sim::Scenario (*scenario)();
    const char* title;
    std::vector<LogEntry> lines;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartUpTest : public DialogFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUpTest, TitleLinesColoursAndBanner) {
    const StartCase& c = GetParam();
    Start(c.scenario());

    EXPECT_EQ(Title(), QString::fromUtf8(c.title));
    std::vector<AppendOp> expected;
    for (const LogEntry& line : c.lines) {
        expected.push_back(AppendOp{line, kArial});
    }
    EXPECT_EQ(Visible(), expected);
    // The pane shows those lines in their colours, weights and sizes, on black.
    EXPECT_EQ(ShownChars(*dialog_->LogPane()), ExpectedChars(expected));
    EXPECT_EQ(dialog_->LogPane()->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_TRUE(dialog_->LogPane()->isReadOnly());
    // The focus step after the start-up lines leaves the pane.
    EXPECT_EQ(dialog_->focusWidget(), dialog_->Button(app::kIdUpgrade));
    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_FALSE(dialog_->ProgressBar()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    DeviceStates, StartUpTest,
    ::testing::Values(
        StartCase{"Application", &ApplicationScenario, app::kTitleConnected,
                  BannerThen({PlainGreen(app::kLineConnected), PlainYellow(app::kLineGetReady)})},
        StartCase{"Bootloader", &BootloaderScenario, app::kTitleBootloader,
                  {PlainYellow(app::kLineBootloader), PlainWhite(app::kLineReplug)}},
        StartCase{"Absent", &AbsentScenario, app::kTitleDisconnected, {}}),
    [](const auto& info) { return std::string(info.param.name); });

using DialogLayoutTest = DialogFixture;

TEST_F(DialogLayoutTest, ControlsSitWhereTheTemplatePutsThemInDialogUnits) {
    Start(ApplicationScenario());
    const app::DialogUnits units(dialog_->font());
    const int top = dialog_->findChild<QMenuBar*>()->height();
    struct Placement {
        int id;
        const char* text;
        QRect rect;
    };
    for (const Placement& p : {Placement{app::kIdOk, "OK", units.Rect(209, 179, 50, 14)},
                               Placement{app::kIdCancel, "Cancel", units.Rect(262, 179, 50, 14)},
                               Placement{app::kIdUpgrade, "Upgrade", units.Rect(6, 180, 50, 14)},
                               Placement{app::kIdBootLoaderMode, "BootLoaderMode",
                                         units.Rect(216, 180, 78, 14)},
                               Placement{app::kIdGetFirmwareVersion, "Get Firmware Version",
                                         units.Rect(60, 180, 72, 14)}}) {
        SCOPED_TRACE(p.text);
        QPushButton* button = dialog_->Button(p.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(p.text));
        EXPECT_EQ(button->geometry(), p.rect.translated(0, top));
    }
    EXPECT_EQ(dialog_->LogPane()->geometry(), units.Rect(6, 6, 306, 168).translated(0, top));
    EXPECT_TRUE(dialog_->Button(app::kIdUpgrade)->isDefault());
    EXPECT_FALSE(dialog_->Button(app::kIdBootLoaderMode)->isVisible());
    EXPECT_FALSE(dialog_->Button(app::kIdBootLoaderMode)->isEnabled());
    // Fixed size, no maximise.
    EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize());
    EXPECT_EQ(dialog_->size(), QSize(units.X(319), units.Y(200) + top));
    EXPECT_FALSE(dialog_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(dialog_->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

TEST(DialogUnitsTest, ConvertsWithTheFontMetrics) {
    const app::DialogUnits units(7, 16);  // average width 7, height 16
    EXPECT_EQ(units.X(4), 7);
    EXPECT_EQ(units.Y(8), 16);
    EXPECT_EQ(units.Rect(6, 180, 50, 14), QRect(10, 360, 98 - 10, 388 - 360));
}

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
    const std::vector<QString> expected{
        "&File", "  &Save", "  &Recover boot-loader device", "&About", "  &Info",
        "&Virtual device", "  Plug in device", "  Unplug device", "  Plug in unrelated HID device", "  Unplug unrelated HID device",
        "  Switch scenario..."};
    EXPECT_EQ(MenuTexts(*dialog_->findChild<QMenuBar*>()), expected);
}

TEST(DialogMenuTest, WithoutSimulationThereIsNoVirtualDeviceMenu) {
    sim::VirtualClock clock;
    const DeviceSettings settings = DeviceSettings::Defaults();
    // A bus stands in for hardware here; the dialog is simply not told it is virtual.
    sim::VirtualBus bus(clock, AbsentScenario(), settings);
    app::VirtualBusWatcher watcher(bus);
    app::DialogSetup setup(bus, clock, settings);
    setup.watcher = &watcher;
    app::CTarnwickDlg dialog(std::move(setup));
    const std::vector<QString> expected{"&File", "  &Save", "  &Recover boot-loader device",
                                        "&About", "  &Info"};
    EXPECT_EQ(MenuTexts(*dialog.findChild<QMenuBar*>()), expected);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(app::kTitleDisconnected));
}

}  // namespace
}  // namespace tarnwick::test
