// The window layout from the window size, the screen DPI and the Display & UI settings.

#include <gtest/gtest.h>

#include <cmath>

#include "app/kit/window_layout.h"

namespace {

// Feeds computeWindowLayout plain window sizes, DPI values and settings, and compares the
// rectangles and metrics it returns with pixel numbers worked out by hand. Each test starts from
// inputs(), which fills in the size and DPI and leaves the other fields at their LayoutInputs
// defaults; a test that needs other settings changes its own copy before the call. No window or
// fixture is needed and the tests share no state.
LayoutInputs inputs(int w, int h, double dpi = 96.0) {
    LayoutInputs in;
    in.width = w;
    in.height = h;
    in.dpi = dpi;
    return in;
}

TEST(WindowLayout, The1920By1080ExampleAtScaleOne) {
    const WindowLayout L = computeWindowLayout(inputs(1920, 1080));
    EXPECT_EQ(L.metrics.scale, 1.0f);
    EXPECT_EQ(L.topDock, (Rect{0, 0, 1920, 46}));
    EXPECT_EQ(L.statusBar, (Rect{0, 1050, 1920, 30}));
    EXPECT_EQ(L.commandLine, (Rect{12, 976, 1896, 66}));
    EXPECT_EQ(L.rightPanel, (Rect{1601, 58, 307, 906}));
    EXPECT_EQ(L.tabStrip, (Rect{12, 58, 1580, 26}));
    EXPECT_EQ(L.canvas, (Rect{67, 91, 1525, 873}));
    EXPECT_EQ(L.leftDock, (Rect{12, 91, 46, 873}));
    EXPECT_EQ(L.metrics.uiFontPixels, 13.0f);
    EXPECT_EQ(L.metrics.smallFontPixels, 10.5f);
    EXPECT_EQ(L.commandInput, (Rect{130, 1004, 1896 - 136, 28}));
    EXPECT_EQ(L.cardSlots[1], (Rect{12, 91 + 4 + 52, 46, 48}));
    EXPECT_TRUE(L.topRuler.empty());
    // Every quick action fits on a 1920-pixel dock, in table order.
    EXPECT_EQ(L.quickActions[0].label, "Save");
    EXPECT_EQ(L.quickActions[6].command, "$DISPLAYUI");
    for (const ButtonRect& b : L.quickActions) EXPECT_FALSE(b.rect.empty()) << b.label;
}

// The scale is dpi / 96 with limits: 60 gives 0.625 and is raised to 0.75, 300 gives 3.125 and is
// cut to 2.5. Zero, NaN and 30 are not raised to the lower limit but fall back to 1.
TEST(WindowLayout, DpiIsSanitisedBeforeItScales) {
    const struct {
        double dpi;
        float dpiScale;
    } cases[] = {{0.0, 1.0f}, {NAN, 1.0f}, {30.0, 1.0f}, {60.0, 0.75f}, {72.0, 0.75f}, {192.0, 2.0f}, {300.0, 2.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        const WindowLayout L = computeWindowLayout(inputs(1920, 1080, c.dpi));
        EXPECT_FLOAT_EQ(L.metrics.dpiScale, c.dpiScale);
        EXPECT_FLOAT_EQ(L.metrics.scale, c.dpiScale);
        EXPECT_FLOAT_EQ(L.metrics.uiFontPixels, 13.0f * c.dpiScale);
        // At 0.75 this is 34.5, which lround takes to 35, so the layout must round halves up as
        // well.
        EXPECT_EQ(L.topDock.height, std::lround(46.0 * c.dpiScale));
    }
}

TEST(WindowLayout, UiSizeIsClampedAndFontsIgnoreIt) {
    LayoutInputs in = inputs(1920, 1080);
    in.settings.uiSize = 2.0f;
    EXPECT_FLOAT_EQ(computeWindowLayout(in).metrics.scale, 1.55f);
    EXPECT_FLOAT_EQ(computeWindowLayout(in).metrics.uiFontPixels, 13.0f);
    in.settings.uiSize = 0.2f;
    EXPECT_FLOAT_EQ(computeWindowLayout(in).metrics.scale, 0.7f);
    // uiSize is still 0.2 here, so 20.8 pixels shows that the font follows fontSize alone.
    in.settings.fontSize = 1.6f;
    EXPECT_FLOAT_EQ(computeWindowLayout(in).metrics.uiFontPixels, 13.0f * 1.6f);
}

// With the bands of the 1080 case, the work area would start at 58 and end at 150 - 30 - 8 - 66 -
// 12 = 34. The canvas height must stop at 0 instead of going negative, while the panel keeps a
// minimum of 40.
TEST(WindowLayout, ALowWindowLosesTheCanvasButKeepsThePanel) {
    const WindowLayout L = computeWindowLayout(inputs(900, 150));
    EXPECT_EQ(L.tabStrip.height, 0);
    EXPECT_EQ(L.canvas.height, 0);
    EXPECT_EQ(L.rightPanel.height, 40);
}

TEST(WindowLayout, ANarrowWindowHidesTrailingQuickActions) {
    const WindowLayout wide = computeWindowLayout(inputs(1920, 1080));
    const WindowLayout narrow = computeWindowLayout(inputs(900, 700));
    int shown = 0;
    for (const ButtonRect& b : narrow.quickActions) {
        if (b.rect.empty()) continue;
        ++shown;
        // The version button starts 214 from the right edge, and the actions must end at least 8
        // before it, here at 678.
        EXPECT_LE(b.rect.right(), 900 - 214 - 8) << b.label;
    }
    // Both bounds are needed: with all seven shown or none, the checks around them would prove
    // nothing about hiding.
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 7);
    // Once one does not fit, none after it is placed.
    bool gap = false;
    for (const ButtonRect& b : narrow.quickActions) {
        // An empty rectangle marks a hidden action. After the first one, a later action that is
        // placed fails, even if it is short enough to fit.
        if (b.rect.empty())
            gap = true;
        else
            EXPECT_FALSE(gap) << b.label;
    }
    EXPECT_EQ(wide.versionButton, (Rect{1920 - 214, 6, 96, 32}));
}

// In the second case the button factor widens only the group buttons and quick actions: File is 56
// × 1.5 × 1.14 = 95.8, so 96, but the report button is 88 × 1.5 = 132. Heights take the scale
// alone, 32 × 1.5 = 48.
TEST(WindowLayout, TheTopDockControls) {
    struct Case {
        float uiSize, buttonScale, uiSpacing;
        Rect brand, file, view, set, report, save, settings, orvagit, notice;
    } cases[] = {
        {1.0f,
         1.0f,
         1.0f,
         {8, 5, 32, 32},
         {52, 6, 56, 32},
         {113, 6, 56, 32},
         {174, 6, 48, 32},
         {239, 6, 88, 32},
         {335, 6, 64, 32},
         {799, 6, 77, 32},
         {1706, 6, 96, 32},
         {1809, 6, 94, 32}},
        // Scale 1.5, button factor 1.14, dock gap 10.
        {1.5f,
         1.4f,
         1.3f,
         {12, 8, 48, 48},
         {78, 9, 96, 48},
         {184, 9, 96, 48},
         {290, 9, 82, 48},
         {400, 9, 132, 48},
         {544, 9, 109, 48},
         {1344, 9, 132, 48},
         {1599, 9, 144, 48},
         {1753, 9, 141, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uiSize);
        LayoutInputs in = inputs(1920, 1080);
        in.settings.uiSize = c.uiSize;
        in.settings.buttonScale = c.buttonScale;
        in.settings.uiSpacing = c.uiSpacing;
        const WindowLayout L = computeWindowLayout(in);
        EXPECT_EQ(L.brandBox, c.brand);
        EXPECT_EQ(L.groupButtons[0], c.file);
        EXPECT_EQ(L.groupButtons[1], c.view);
        EXPECT_EQ(L.groupButtons[2], c.set);
        EXPECT_EQ(L.reportButton, c.report);
        EXPECT_EQ(L.quickActions[0].rect, c.save);
        EXPECT_EQ(L.quickActions[6].rect, c.settings);
        EXPECT_EQ(L.versionButton, c.orvagit);
        EXPECT_EQ(L.noticeButton, c.notice);
        // Each quick action one dock gap after the one before it.
        for (std::size_t i = 1; i < 7; ++i)
            EXPECT_EQ(L.quickActions[i].rect.x - L.quickActions[i - 1].rect.right(),
                      L.groupButtons[1].x - L.groupButtons[0].right());
    }
}

TEST(WindowLayout, RulersTakeTheirBandsOutOfTheCanvas) {
    LayoutInputs in = inputs(1920, 1080);
    in.rulersOn = true;
    const WindowLayout L = computeWindowLayout(in);
    // The side ruler takes the last 56 pixels before the canvas's old right edge, 1592, so it
    // starts at 1536.
    const int vx = 67 + 1525 - 56;
    EXPECT_EQ(L.topRuler, (Rect{67, 91, vx - 67, 30}));
    EXPECT_EQ(L.sideRuler, (Rect{vx, 121, 56, 964 - 121}));
    EXPECT_EQ(L.rulerCorner, (Rect{vx, 91, 56, 30}));
    EXPECT_EQ(L.canvas, (Rect{67, 121, vx - 67, 964 - 121}));
}

TEST(WindowLayout, TheDisplayPanelShowsThreeSlidersWhenLow) {
    const WindowLayout tall = computeWindowLayout(inputs(1920, 1080));
    EXPECT_TRUE(tall.displayPanelTall);
    // Five rows 58 apart from 196 below the box's top.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tall.displaySliders[i], (Rect{tall.displayPanel.x + 200, tall.displayPanel.y + 196 + 58 * i,
                                                tall.displayPanel.width - 232, 28}))
            << i;
    const WindowLayout low = computeWindowLayout(inputs(1200, 600));
    EXPECT_FALSE(low.displayPanelTall);
    // The third row keeps its place, two steps of 58 down; a low panel drops rows from the end and
    // does not squeeze them.
    EXPECT_EQ(low.displaySliders[2].y, low.displayPanel.y + 196 + 116);
    EXPECT_TRUE(low.displaySliders[3].empty());  // the hint row
    EXPECT_TRUE(low.displaySliders[4].empty());
}

TEST(WindowLayout, TheVersionStoreSidebarTakesTheLeftOfTheCanvas) {
    LayoutInputs in = inputs(1920, 1080);
    in.rulersOn = true;
    // Rulers stay switched on as well, so the empty top ruler below shows that this mode overrides
    // them.
    in.versionStoreMode = true;
    const WindowLayout L = computeWindowLayout(in);
    EXPECT_TRUE(L.topRuler.empty());
    EXPECT_EQ(L.versionSidebar.x, 12 + 17);  // gap min(20, 1565 / 90)
    // The canvas of the ruler step keeps its right edge and starts after the sidebar: 1565 + 12 - 1252 - 17.
    EXPECT_EQ(L.canvas.x, 308);
    // The right edge stays at 1536 although no ruler is shown, which leaves a canvas 1228 wide.
    EXPECT_EQ(L.canvas.right(), 67 + 1525 - 56);
    EXPECT_EQ(L.canvas.height, L.versionSidebar.height);
    EXPECT_GT(L.versionNavRows[5].y, L.versionNavRows[0].y);
}

}  // namespace
