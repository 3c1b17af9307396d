#include "app/cx_rich_edit_ctrl.h"

#include <QPalette>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>

namespace tarnwick::app {

QColor ToQColor(ColorRef colour) {
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

CCXRichEditCtrl::CCXRichEditCtrl(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    // Read-only: Tab moves on to the buttons instead of being swallowed by the pane.
    setTabChangesFocus(true);
    // Long lines scroll sideways instead of wrapping: a log line stays one line on screen, as
    // it is in the saved file, and the banner's rules stay straight.
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette pane = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pane.setColor(group, QPalette::Base, Qt::black);
    }
    setPalette(pane);
    setAutoFillBackground(true);
}

void CCXRichEditCtrl::AppendLog(const LogEntry& entry, const std::u16string& faceName) {
    QTextCharFormat format;
    format.setForeground(ToQColor(entry.colour));
    format.setFontWeight(entry.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(entry.italic);
    format.setFontUnderline(entry.underline);
    format.setFontPointSize(entry.height / 20.0);
    format.setFontFamilies({QString::fromStdU16String(faceName)});

    // A cursor of our own: the operator's selection and scroll position stay where they are.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdU16String(entry.text), format);
    document_.Append(entry, faceName);
}

void CCXRichEditCtrl::ClearLog() {
    clear();
    document_.Clear();
}

void CCXRichEditCtrl::ScrollToBottom() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    document_.Scroll();
}

}  // namespace tarnwick::app
