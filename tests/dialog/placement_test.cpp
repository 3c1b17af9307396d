// Where the dialog's windows go: the main dialog cut to fit a small screen, kept on it, and the
// notes placed beside the dialog rather than over the lines being written.
#include <gtest/gtest.h>

#include "dialog/placement.h"

namespace tarnwick::dialog {
namespace {

Rect At(int left, int top, int width, int height) {
    return Rect{left, top, left + width, top + height};
}

bool Inside(const Rect& window, const Rect& area) {
    return window.left >= area.left && window.top >= area.top && window.right <= area.right &&
           window.bottom <= area.bottom;
}

bool Overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(CutToFitTest, TakesJustTheExcessFromThePaneAndNeverMoreThanItsSpare) {
    struct Case {
        const char* name;
        FitNeed need;
        PaneCut cut;
    };
    // A 600 x 470 dialog whose pane may give up 250 px of height and whose row 80 px of width.
    const auto need = [](int areaWidth, int areaHeight) {
        return FitNeed{600, 470, areaWidth, areaHeight, 250, 80};
    };
    for (const Case& c : {
             Case{"fits", need(1280, 1024), PaneCut{0, 0}},
             Case{"exactly", need(600, 470), PaneCut{0, 0}},
             // 200 % on 1280 x 800, a 40 px panel: 640 x 380 of room.
             Case{"too tall", need(640, 380), PaneCut{0, 90}},
             Case{"too narrow", need(560, 900), PaneCut{40, 0}},
             Case{"both", need(540, 300), PaneCut{60, 170}},
             Case{"beyond the spare", need(400, 100), PaneCut{80, 250}},
             Case{"no spare", FitNeed{600, 470, 300, 200, 0, -5}, PaneCut{0, 0}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CutToFit(c.need), c.cut);
    }
}

TEST(KeepInsideTest, MovesAsLittleAsNeededAndKeepsTheTitleBarReachable) {
    const Rect area = At(0, 0, 1280, 760);
    struct Case {
        const char* name;
        Rect window;
        Rect kept;
    };
    for (const Case& c : {
             Case{"inside", At(100, 100, 600, 470), At(100, 100, 600, 470)},
             Case{"off the bottom right", At(900, 500, 600, 470), At(680, 290, 600, 470)},
             Case{"off the top left", At(-50, -20, 600, 470), At(0, 0, 600, 470)},
             Case{"larger than the area", At(300, 200, 1400, 900), At(0, 0, 1400, 900)},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeepInside(c.window, area), c.kept);
    }
}

TEST(PlaceNoteTest, BesideTheDialogWhereThereIsRoomElseOverTheTopOfThePane) {
    struct Case {
        const char* name;
        Rect owner;
        Rect area;
        const char* where;
    };
    for (const Case& c : {
             Case{"room on the right", At(100, 100, 600, 470), At(0, 0, 1920, 1040), "right"},
             Case{"room on the left only", At(1300, 100, 600, 470), At(0, 0, 1920, 1040), "left"},
             Case{"room below only", At(20, 20, 1000, 470), At(0, 0, 1040, 1000), "below"},
             Case{"room above only", At(20, 500, 1000, 470), At(0, 0, 1040, 1000), "above"},
             Case{"no room", At(0, 0, 640, 460), At(0, 0, 640, 480), "over"},
         }) {
        SCOPED_TRACE(c.name);
        // The pane inside the dialog, below its title bar and menu.
        const Rect pane{c.owner.left + 10, c.owner.top + 60, c.owner.right - 10,
                        c.owner.bottom - 50};
        const Rect note = PlaceNote(c.owner, pane, 360, 140, c.area);
        EXPECT_EQ(note.Width(), 360);
        EXPECT_EQ(note.Height(), 140);
        EXPECT_TRUE(Inside(note, c.area));
        const std::string where = c.where;
        if (where == "over") {
            // Over the oldest lines, never over the newest at the pane's bottom.
            EXPECT_EQ(note.top, pane.top);
            EXPECT_LT(note.bottom, pane.bottom);
        } else {
            EXPECT_FALSE(Overlap(note, c.owner));
            EXPECT_EQ(note.left > c.owner.right - 1, where == "right");
            EXPECT_EQ(note.right < c.owner.left + 1, where == "left");
            EXPECT_EQ(note.top > c.owner.bottom - 1, where == "below");
            EXPECT_EQ(note.bottom < c.owner.top + 1, where == "above");
        }
    }
}

}  // namespace
}  // namespace tarnwick::dialog
