#pragma once

#include <QFont>
#include <QRect>

namespace tarnwick::app {

// Converts dialog-template coordinates to pixels with the metrics of the dialog's font: a
// horizontal unit is a quarter of the average character width (over the Latin letters), a
// vertical one an eighth of the character height, so the layout scales with the font as the
// template intends.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int averageCharWidth, int charHeight);

    int X(int units) const { return units * averageCharWidth_ / 4; }
    int Y(int units) const { return units * charHeight_ / 8; }
    QRect Rect(int x, int y, int width, int height) const;

private:
    int averageCharWidth_;
    int charHeight_;
};

}  // namespace tarnwick::app
