#include "app/qt/cx_rich_edit_ctrl.h"

#include <QKeyEvent>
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
    // A plain frame two pixels wide, in the palette's highlight colour while the pane has the
    // focus: a read-only pane shows no cursor that could tell.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(2);
    ShowFocusFrame(false);
}

void CCXRichEditCtrl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void CCXRichEditCtrl::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    ShowFocusFrame(true);
}

void CCXRichEditCtrl::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    ShowFocusFrame(false);
}

void CCXRichEditCtrl::ShowFocusFrame(bool focused) {
    // A plain frame is drawn in the WindowText colour; the text itself uses Text.
    QPalette pane = palette();
    const QColor frame = focused ? pane.color(QPalette::Active, QPalette::Highlight)
                                 : pane.color(QPalette::Active, QPalette::Mid);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pane.setColor(group, QPalette::WindowText, frame);
    }
    setPalette(pane);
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
