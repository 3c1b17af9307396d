#include "app/qt/about_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "dialog/dialog_texts.h"
#include "app/qt/dialog_units.h"

namespace tarnwick::app {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(dialog::kAboutCaption));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));

    auto* version = new QLabel(QString::fromUtf8(dialog::kAboutVersion), this);
    version->setObjectName(QStringLiteral("version"));
    version->setTextFormat(Qt::PlainText);

    auto* notice = new QLabel(QString::fromUtf8(dialog::kAboutNotice), this);
    notice->setObjectName(QStringLiteral("notice"));
    notice->setTextFormat(Qt::PlainText);

    history_ = new QPlainTextEdit(this);
    history_->setObjectName(QStringLiteral("history"));
    history_->setReadOnly(true);
    history_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The history box holds the entry as written, line break included.
    QString history;
    history += QString::fromUtf8(dialog::kAboutHistory);
    history_->setPlainText(history);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Grown evenly when the font is too wide for the name, the notice or the button.
    const TextSlot texts[] = {
        {114, NeededWidth(*version)}, {114, NeededWidth(*notice)}, {50, NeededWidth(*ok)}};
    const DialogUnits units = FitToTexts(DialogUnits(font()), texts);
    icon->setGeometry(units.Rect(6, 12, 20, 20));
    icon->setPixmap(QApplication::windowIcon().pixmap(icon->size()));
    version->setGeometry(units.Rect(34, 12, 114, 8));
    notice->setGeometry(units.Rect(34, 24, 114, 8));
    history_->setGeometry(units.Rect(6, 42, 144, 126));
    ok->setGeometry(units.Rect(48, 174, 50, 14));
    setFixedSize(units.X(155), units.Y(197));
}

QString CAboutDlg::VersionText() const {
    return findChild<QLabel*>(QStringLiteral("version"))->text();
}

QString CAboutDlg::NoticeText() const {
    return findChild<QLabel*>(QStringLiteral("notice"))->text();
}

QString CAboutDlg::HistoryText() const {
    return history_->toPlainText();
}

}  // namespace tarnwick::app
