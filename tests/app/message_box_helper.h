#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace tarnwick::test {

// Deals with the next modal dialog of type T (a message box, a file dialog) as soon as it is
// up, from the event loop that its exec() runs: `handle` notes what it shows and ends it.
template <typename T>
class NextModal {
public:
    explicit NextModal(std::function<void(T&)> handle) : handle_(std::move(handle)) {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            timer_.stop();
            seen_ = true;
            handle_(*dialog);
        });
        timer_.start();
    }

    bool Seen() const { return seen_; }

private:
    std::function<void(T&)> handle_;
    QTimer timer_;
    bool seen_ = false;
};

// What a message box showed before it was answered.
struct BoxShown {
    QString title;
    QString text;
};

inline std::function<void(QMessageBox&)> Answer(BoxShown& shown,
                                                QMessageBox::StandardButton button) {
    return [&shown, button](QMessageBox& box) {
        shown.title = box.windowTitle();
        shown.text = box.text();
        if (QAbstractButton* answer = box.button(button)) {
            answer->click();
        } else {
            box.done(button);
        }
    };
}

}  // namespace tarnwick::test
