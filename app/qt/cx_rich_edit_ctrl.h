#pragma once

#include <QTextEdit>
#include <string>

#include "log/log_document.h"
#include "log/log_entry.h"

namespace tarnwick::app {

// QColor of a 0x00BBGGRR colour.
QColor ToQColor(ColorRef colour);

// The log pane: read-only, black, one styled run per append. It keeps a document of its own
// appends and clears, so that what File > Save writes is exactly what the pane shows.
// UI thread only.
class CCXRichEditCtrl final : public QTextEdit {
    Q_OBJECT

public:
    explicit CCXRichEditCtrl(QWidget* parent = nullptr);

    void AppendLog(const LogEntry& entry, const std::u16string& faceName);
    void ClearLog();
    void ScrollToBottom();

    const LogDocument& Document() const { return document_; }

protected:
    // Return and Enter stop here: read-only, the pane has nothing to do with them, and passed on
    // they would press the dialog's default button and start a run under the operator's eyes.
    void keyPressEvent(QKeyEvent* event) override;
    // The frame shows where the keyboard focus is.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void ShowFocusFrame(bool focused);

    LogDocument document_;
};

}  // namespace tarnwick::app
