#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "app/qt/ui_hand_off.h"
#include "dialog/dialog_logic.h"
#include "dialog/dialog_view.h"

class QAction;
class QMenuBar;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tarnwick::app {

class CCXRichEditCtrl;
class DeviceWatcher;

// The main window on Qt: log pane, the buttons, the menu and the title bar,
// over the dialog's logic. It shows what the logic asks and hands it every
// event; it decides nothing itself.
class CTarnwickDlg final : public QDialog, public dialog::DialogView {
    Q_OBJECT

public:
    // `watcher` tells of the platform's arrivals and removals; none means no
    // notifications. Under simulation (setup.virtualBus) the logic follows the
    // bus itself and needs none.
    explicit CTarnwickDlg(dialog::DialogSetup setup, DeviceWatcher* watcher = nullptr,
                          QWidget* parent = nullptr);
    ~CTarnwickDlg() override;

    dialog::DialogLogic& Logic() { return *logic_; }
    bool WorkerRunning() const { return logic_->WorkerRunning(); }
    CUSBHardWare& Connection() { return logic_->Connection(); }
    // The logic's Save and scenario switch, with Qt's strings.
    bool SaveLogTo(const QString& path, QString* error = nullptr);
    bool SwitchScenario(const QString& path, QString* error = nullptr);

    CCXRichEditCtrl* LogPane() const { return logPane_; }
    // The controls by their ids: 1, 2, 1002, 1003, 1004.
    QPushButton* Button(int id) const;
    QProgressBar* ProgressBar() const { return progress_; }
    // The note's box once it was shown, else null.
    QMessageBox* Note(dialog::Note note) const;

    // OK, Cancel, Escape and the title bar all end here.
    void done(int result) override;

    // Fits the dialog into `area` (pixels, the screen's free area): the log pane shrinks, the
    // buttons stay whole, and a shown window moves inside. Done for its screen on its own.
    void FitToArea(const QRect& area);

    // dialog::DialogView
    void SetTitle(const std::string& text) override;
    void AppendLog(const LogEntry& entry, const std::u16string& faceName) override;
    void ClearLog() override;
    void ScrollToBottom() override;
    void ReleaseLogFocus() override;
    void FocusAfterRun() override;
    std::string PaneRtf() override;
    void SetButtonsEnabled(bool enabled) override;
    void ShowProgress(int programmed, int total) override;
    void SetMenuItemEnabled(dialog::MenuItem item, bool enabled) override;
    void ShowNote(dialog::Note note, const std::string& detail) override;
    void HideNote(dialog::Note note) override;
    void SetNoteText(dialog::Note note, const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    std::optional<std::string> AskSavePath() override;
    std::optional<std::string> AskScenarioPath(const std::string& startFolder) override;
    void ShowAbout() override;
    void EndDialog(int result) override;
    void RunOnUiThread(const std::function<void()>& call) override;
    void PostToUiThread(std::function<void()> call) override;
    void ProcessEventsOnce() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A control of the template: where it is in dialog units, and how it follows the pane when
    // the dialog shrinks to fit a small screen.
    struct Placement {
        enum class Moves { Pane, Left, Stretch, Right };
        QWidget* widget;
        int x, y, width, height;
        Moves moves;
    };
    struct Placed {
        QWidget* widget;
        QRect natural;  // pixels, at the dialog's full size
        Placement::Moves moves;
    };

    void BuildControls();
    void PlaceControls();
    QSize FrameExtra() const;
    void FitToScreen();
    void BuildMenus(bool simulated);
    QMessageBox* NoteBox(dialog::Note note, const std::string& detail);
    QRect NotePlace(const QMessageBox& box) const;

    DeviceWatcher* watcher_;
    UiHandOff handOff_;  // calls from the workers and the virtual bus, to the UI thread

    QMenuBar* menuBar_ = nullptr;
    QAction* recover_ = nullptr;
    CCXRichEditCtrl* logPane_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* upgrade_ = nullptr;
    QPushButton* bootLoaderMode_ = nullptr;
    QPushButton* getFirmwareVersion_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPointer<QMessageBox> notificationWarning_;
    std::map<dialog::Note, QMessageBox*> notes_;  // owned by the dialog
    QAction* plugDevice_ = nullptr;
    QAction* unplugDevice_ = nullptr;
    QAction* plugUnrelated_ = nullptr;
    QAction* unplugUnrelated_ = nullptr;
    QAction* switchScenario_ = nullptr;
    QTimer* pollTimer_ = nullptr;
    std::vector<Placed> layout_;
    QSize natural_;  // the client area at full size
    int paneHeightSpare_ = 0;
    int rowWidthSpare_ = 0;
    bool screenWatched_ = false;

    // Last: it is built once the widgets exist, and goes first.
    std::unique_ptr<dialog::DialogLogic> logic_;
};

}  // namespace tarnwick::app
