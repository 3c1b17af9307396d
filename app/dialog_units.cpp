#include "app/dialog_units.h"

#include <QFontMetrics>

namespace tarnwick::app {

namespace {

// The average width over the Latin letters, rounded: what dialog templates are measured in. The
// font's own average width leans on narrow glyphs and leaves button captions clipped.
int AverageLetterWidth(const QFontMetrics& metrics) {
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return (width + 26) / 52;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font)
    : DialogUnits(AverageLetterWidth(QFontMetrics(font)), QFontMetrics(font).height()) {}

DialogUnits::DialogUnits(int averageCharWidth, int charHeight)
    : averageCharWidth_(averageCharWidth), charHeight_(charHeight) {}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    // Right and bottom edges are converted on their own so that adjacent controls stay adjacent.
    const int left = X(x);
    const int top = Y(y);
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

}  // namespace tarnwick::app
