#include "app/qt/dialog_units.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

namespace tarnwick::app {

namespace {

// The average width over the Latin letters, rounded: what dialog units are measured in. The
// font's own average width leans on narrow glyphs and would leave most captions tight.
int AverageLetterWidth(const QFontMetrics& metrics) {
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return (width + 26) / 52;
}

bool AllFit(const DialogUnits& units, std::span<const TextSlot> texts) {
    for (const TextSlot& text : texts) {
        if (units.X(text.widthUnits) < text.neededPixels) {
            return false;
        }
    }
    return true;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font)
    : DialogUnits(AverageLetterWidth(QFontMetrics(font)), QFontMetrics(font).height()) {}

DialogUnits::DialogUnits(int averageCharWidth, int charHeight, int scalePerMille)
    : averageCharWidth_(averageCharWidth), charHeight_(charHeight), scalePerMille_(scalePerMille) {}

int DialogUnits::X(int units) const {
    return static_cast<int>(static_cast<long long>(units) * averageCharWidth_ * scalePerMille_ /
                            4000);
}

int DialogUnits::Y(int units) const {
    return static_cast<int>(static_cast<long long>(units) * charHeight_ * scalePerMille_ / 8000);
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    // Right and bottom edges are converted on their own so that adjacent controls stay adjacent.
    const int left = X(x);
    const int top = Y(y);
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

DialogUnits DialogUnits::WithScale(int scalePerMille) const {
    return DialogUnits(averageCharWidth_, charHeight_, scalePerMille);
}

DialogUnits FitToTexts(const DialogUnits& units, std::span<const TextSlot> texts) {
    int scale = units.ScalePerMille();
    for (const TextSlot& text : texts) {
        const int has = units.X(text.widthUnits);
        if (has > 0 && text.neededPixels > has) {
            // The ratio, rounded up; the edges round down, so the check below may add a little.
            const long long wanted =
                (static_cast<long long>(units.ScalePerMille()) * text.neededPixels + has - 1) / has;
            scale = std::max(scale, static_cast<int>(wanted));
        }
    }
    DialogUnits fitted = units.WithScale(scale);
    // A control of zero width, or a need beyond any sensible size, stops at ten times the font's.
    while (!AllFit(fitted, texts) && scale < 10000) {
        scale += 5;
        fitted = units.WithScale(scale);
    }
    return fitted;
}

int NeededWidth(const QPushButton& button) {
    const QStyle* style = button.style();
    // The frame and the margin on each side of the caption, as the style lays out a button.
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button) +
                       style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
    return button.fontMetrics().horizontalAdvance(button.text()) + 2 * margin;
}

int NeededWidth(const QLabel& label) {
    const int frameAndMargin = label.width() - label.contentsRect().width();
    return label.fontMetrics().horizontalAdvance(label.text()) + frameAndMargin +
           2 * label.margin();
}

}  // namespace tarnwick::app
