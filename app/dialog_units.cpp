#include "app/dialog_units.h"

#include <QFontMetrics>

namespace tarnwick::app {

DialogUnits::DialogUnits(const QFont& font)
    : DialogUnits(QFontMetrics(font).averageCharWidth(), QFontMetrics(font).height()) {}

DialogUnits::DialogUnits(int averageCharWidth, int charHeight)
    : averageCharWidth_(averageCharWidth), charHeight_(charHeight) {}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    // Right and bottom edges are converted on their own so that adjacent controls stay adjacent.
    const int left = X(x);
    const int top = Y(y);
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

}  // namespace tarnwick::app
