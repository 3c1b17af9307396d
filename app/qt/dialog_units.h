#pragma once

#include <QFont>
#include <QRect>
#include <span>

class QLabel;
class QPushButton;

namespace tarnwick::app {

// Converts layout coordinates in dialog units to pixels with the metrics of the dialog's font: a
// horizontal unit is a quarter of the average character width (over the Latin letters), a
// vertical one an eighth of the character height, so the layout scales with the font. A scale
// on top of that enlarges the whole layout evenly when a text would not fit its control.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    // `scalePerMille`: 1000 is the font's own size.
    DialogUnits(int averageCharWidth, int charHeight, int scalePerMille = 1000);

    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;

    int ScalePerMille() const { return scalePerMille_; }
    DialogUnits WithScale(int scalePerMille) const;

private:
    int averageCharWidth_;
    int charHeight_;
    int scalePerMille_;
};

// A control that shows one line of text: the width the layout gives it, in dialog units, and
// the pixels it needs to show the whole text with its own margins.
struct TextSlot {
    int widthUnits;
    int neededPixels;
};

// `units`, evenly enlarged just enough that every text gets the pixels it needs; never smaller.
// A font whose letters are wider than its average (capitals, a long word) would otherwise clip.
DialogUnits FitToTexts(const DialogUnits& units, std::span<const TextSlot> texts);

// Pixels a push button needs for its whole caption: the text and the style's frame and margins
// around it.
int NeededWidth(const QPushButton& button);
// Pixels a one-line label needs for its whole text.
int NeededWidth(const QLabel& label);

}  // namespace tarnwick::app
