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

private:
    LogDocument document_;
};

}  // namespace tarnwick::app
