#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace tarnwick::app {

// Names the program and its version and lists the version history.
class CAboutDlg final : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QString VersionText() const;
    QString NoticeText() const;
    QString HistoryText() const;
    QPlainTextEdit* HistoryBox() const { return history_; }

private:
    QPlainTextEdit* history_ = nullptr;
};

}  // namespace tarnwick::app
