// The status bar: the coordinate text, the drafting chips where the bar's formula puts them, and the clicks
// that flip them.

#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.h"
#include "pixel_probe.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {
namespace {

TEST(StatusCoordinates, FormatOfEachKindOfValue) {
    struct Case {
        double x, y;
        const char* text;
    } cases[] = {
        {12.345, -7.0, "X 12.35   Y -7.00   Z 0.00"},
        {0.0004, 0.0, "X 4.000e-04   Y 0.00   Z 0.00"},
        {1e9, -2.5e12, "X 1.000e+09   Y -2.500e+12   Z 0.00"},
        {NAN, INFINITY, "X --   Y --   Z 0.00"},
        {0.001, 999999999.0, "X 0.00   Y 999999999.00   Z 0.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(ov::ui_common::statusCoordinateText(c.x, c.y), c.text);
}

class StatusBar : public AppOnXvfb {
protected:
    int L(double n) const { return scaled(n, app->paintState.metrics.scale); }
    const std::vector<ov::app::ChromeState::StatusToggleHit>& chips() {
        app->draw(true);
        return app->chromeState.statusToggles;
    }
    void resize(int width) {
        app->windowWidth = width;
        app->rebuildLayout();
    }
};

TEST_F(StatusBar, ChipsRunFromTheRightPanelsEdgeInToggleOrder) {
    const Rect bar = app->layout().statusBar;
    const int x0 = app->layout().rightPanel.x;
    const int available = std::max(app->windowWidth - x0 - L(8), L(220));
    const int width = std::clamp((available - L(56) - 7 * L(4)) / 7, L(28), L(44));
    ASSERT_EQ(chips().size(), 8u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(chips()[i].toggle, i);
        EXPECT_EQ(chips()[i].rect,
                  (Rect{x0 + i * (width + L(4)), bar.y + L(5), width, std::max(bar.height - L(10), L(18))}));
    }
    const Rect ctb = chips()[7].rect;
    EXPECT_EQ(chips()[7].toggle, 7);
    EXPECT_EQ(ctb.x, x0 + 7 * (width + L(4)));
    EXPECT_EQ(ctb.width, std::max(std::min(L(56), app->windowWidth - ctb.x - L(8)), L(42)));

    // A narrow window: chips never below their least width, even past the window's edge.
    resize(800);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(chips()[i].rect.width, L(28));
}

TEST_F(StatusBar, AClickFlipsItsToggleWithItsStatusAndOneUndoStep) {
    // The rulers and the grid display are the window's, not the drawing's: they make no undo step.
    struct Case {
        int toggle;
        const char* on;
        const char* off;
        bool undoStep;
    } cases[] = {
        {0, "RULER ON (F1) / click unit dial to convert", "RULER OFF (F1)", false},
        {2, "GRID SNAP ON (F9)", "GRID SNAP OFF (F9)", true},
        // A new drawing snaps to its grid, which stays shown: the line says so.
        {3, "GRID ON \xC2\xB7 already shown for GRID SNAP (F9); stays when it goes off",
         "GRID OFF \xC2\xB7 shown while GRID SNAP is on (F9)", false},
        {4, "ORTHO ON / POLAR OFF", "ORTHO OFF", true},
        {6, "POLAR ON", "POLAR OFF", true},
        {7, "CTB ON", "CTB OFF", true},
    };
    for (const Case& c : cases) {
        const Rect r = chips()[static_cast<std::size_t>(c.toggle)].rect;
        button(ButtonPress, Button1, r.x + r.width / 2, r.y + r.height / 2);
        const std::string first = app->statusText;
        EXPECT_TRUE(first == c.on || first == c.off) << first;
        if (c.undoStep) {
            EXPECT_EQ(app->sessions.activeJournal()->checkpoints.back().label, "Drafting toggle");
        }
        const Rect again = chips()[static_cast<std::size_t>(c.toggle)].rect;
        button(ButtonPress, Button1, again.x + again.width / 2, again.y + again.height / 2);
        EXPECT_EQ(app->statusText, first == c.on ? c.off : c.on);
    }
}

TEST_F(StatusBar, TheHitMarginGoesToTheFirstChipInOrder) {
    const Rect first = chips()[0].rect;
    const Rect second = chips()[1].rect;
    const bool rulers = app->canvasState.rulerGuides.enabled;
    const bool snap = app->document.snapMaster;
    // Between the two chips, within the margin of both: the left one flips.
    const int gapX = (first.right() + second.x) / 2;
    button(ButtonPress, Button1, gapX, first.y + 2);
    EXPECT_NE(app->canvasState.rulerGuides.enabled, rulers);
    EXPECT_EQ(app->document.snapMaster, snap);
    // Far from every chip: nothing flips.
    const std::string before = app->statusText;
    const Rect bar = app->layout().statusBar;
    button(ButtonPress, Button1, bar.x + 4, bar.y + bar.height / 2);
    EXPECT_EQ(app->statusText, before);
}

TEST_F(StatusBar, AnOnChipIsFilledInTheTextColour) {
    app->document.ortho = false;
    const Rect ortho = chips()[4].rect;
    const std::uint32_t text = rgbOf(*app, app->paintState.textPixel);
    const std::uint32_t pressed = rgbOf(*app, app->paintState.controlPixel);
    const int cx = ortho.x + 5, cy = ortho.y + ortho.height / 2;
    EXPECT_EQ(probe(*app, cx, cy), pressed);
    app->document.ortho = true;
    chips();
    EXPECT_EQ(probe(*app, cx, cy), text);
}

}  // namespace
}  // namespace ov::app_test
