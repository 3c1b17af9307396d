// What the program tells in message boxes: every box under the program's name, and a scenario
// file that cannot be used named once, at start-up and from "Switch scenario...".
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include "app/qt/single_instance_guard.h"
#include "app/qt/tarnwick_app.h"
#include "tests/app/dialog_fixture.h"
#include "tests/app/message_box_helper.h"

namespace tarnwick::test {
namespace {

// Provokes the program's message boxes and checks their title and text. A box raised inside
// CTarnwickApp::Run() holds that call up until it is answered, so a NextModal is set up beforehand
// to note the box and click it away; the notification warning is instead found by its object name.
// ScenarioErrorTest takes each bad file through Run() and through SwitchScenario(), and counts the
// path in the message so that leaving it out and repeating it both fail.
int Occurrences(const QString& text, const QString& part) {
    return static_cast<int>(text.count(part));
}

TEST(MessageBoxTest, SecondCopyIsToldUnderTheProgramsName) {
    QTemporaryDir runtimeDir;
    ASSERT_TRUE(runtimeDir.isValid());
    const QByteArray savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    // Set before the first guard is made and put back only after Run() has returned, so both
    // copies see the same directory. The environment belongs to the whole process, and later tests
    // must not be left with a directory that goes away with this test.
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    app::SingleInstanceGuard first;
    ASSERT_TRUE(first.Acquire());

    BoxShown shown;
    // Keeps a reference to shown, which therefore has to outlive it.
    NextModal<QMessageBox> box(Answer(shown, QMessageBox::Ok));
    app::CTarnwickApp second;  // the program's own way of telling
    EXPECT_EQ(second.Run({QStringLiteral("tarnwick"), QStringLiteral("--simulate")}), 1);
    qputenv("XDG_RUNTIME_DIR", savedRuntimeDir);

    ASSERT_TRUE(box.Seen());
    EXPECT_EQ(shown.title, QStringLiteral("Tarnwick"));
    EXPECT_EQ(shown.text, QString::fromUtf8(dialog::kSecondCopy));
}

TEST(MessageBoxTest, MissingNotificationsAreToldUnderTheProgramsName) {
    sim::VirtualClock clock;
    const DeviceSettings settings = DeviceSettings::Defaults();
    sim::VirtualBus bus(clock, AbsentScenario(), settings);
    dialog::DialogSetup setup(bus, clock, settings);  // no watcher: no arrivals, no removals
    app::CTarnwickDlg dialog(std::move(setup));
    auto* warning = dialog.findChild<QMessageBox*>(QStringLiteral("notificationWarning"));
    if (warning == nullptr) {
        // Shown without an owner: look among the top-level windows.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QStringLiteral("notificationWarning")) {
                warning = qobject_cast<QMessageBox*>(top);
            }
        }
    }
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->windowTitle(), QStringLiteral("Tarnwick"));
    EXPECT_EQ(warning->text(), QString::fromUtf8(dialog::kNotificationFailed));
    warning->close();
}

// A scenario file that cannot be used, told by either way of loading one. Which files are refused
// and with what words is the session's and the dialog logic's, tested with them; here, what the
// Qt program shows of it.
class ScenarioErrorTest : public DialogFixture {
protected:
    // `content` nullptr: the file does not exist.
    QString MakeFile(const char* content) {
        const QString path = backupDir_.filePath(QStringLiteral("bench scenario.json"));
        if (content != nullptr) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        return path;
    }
};

TEST_F(ScenarioErrorTest, AtStartUpTheBoxNamesTheFileOnce) {
    const QString path = MakeFile("{mode: app");
    QTemporaryDir lockDir;
    BoxShown shown;
    NextModal<QMessageBox> box(Answer(shown, QMessageBox::Ok));
    app::CTarnwickApp program([](const QString&) {}, lockDir.path());
    EXPECT_EQ(program.Run({QStringLiteral("tarnwick"), QStringLiteral("--simulate=") + path,
                           QStringLiteral("--virtual-time")}),
              2);
    ASSERT_TRUE(box.Seen());
    EXPECT_EQ(shown.title, QStringLiteral("Tarnwick"));
    EXPECT_EQ(Occurrences(shown.text, path), 1) << shown.text.toStdString();
}

// A path from the command line is quoted on the terminal too, where it must not steer it.
TEST_F(ScenarioErrorTest, TheTerminalGetsThePathWithoutItsControlCharacters) {
    const QString path = backupDir_.filePath(QStringLiteral("fw\x1b]0;owned\x07.txt"));
    QTemporaryDir lockDir;
    BoxShown shown;
    NextModal<QMessageBox> box(Answer(shown, QMessageBox::Ok));
    app::CTarnwickApp program([](const QString&) {}, lockDir.path());
    ::testing::internal::CaptureStderr();
    const int status = program.Run({QStringLiteral("tarnwick"), QStringLiteral("--simulate"),
                                    QStringLiteral("--firmware=") + path});
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_NE(told.find("owned"), std::string::npos) << told;
    EXPECT_EQ(told.find('\x1b'), std::string::npos) << told;
    EXPECT_EQ(told.find('\x07'), std::string::npos) << told;
}

TEST_F(ScenarioErrorTest, SwitchingNamesTheFileOnceAndKeepsTheDevice) {
    Start(ApplicationScenario());
    const QString path = MakeFile(nullptr);
    QString error;
    EXPECT_FALSE(dialog_->SwitchScenario(path, &error));
    EXPECT_EQ(Occurrences(error, path), 1) << error.toStdString();
    Settle();
    EXPECT_EQ(Title(), QString::fromUtf8(dialog::kTitleConnected));
    EXPECT_EQ(bus_->Mode(), sim::DeviceMode::Application);
}

}  // namespace
}  // namespace tarnwick::test
