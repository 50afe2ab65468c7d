// Control faces, their hover motion and hit test, and the vector icons, by pixel probes of the back buffer.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "app_fixture.h"
#include "pixel_probe.h"
#include "widget_geometry.h"

namespace ov::app_test {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;

class Widgets : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        white = app->painter.rgbPixel(kWhite);
        fillColour = app->painter.rgbPixel(0x204080);
    }
    // A white work area.
    void clear(const Rect& r) { app->painter.fillPlain(r, white); }

    unsigned long white = 0;
    unsigned long fillColour = 0;
};

TEST(RoundedRectRule, CornerRadiusByMarginAndSize) {
    struct Case {
        double w, h, corner, margin, radius;
    };
    for (const Case& c : {
             Case{10, 40, 8, 0, 2},        // 0.2 × the short side
             Case{200, 200, 8, 0, 8},      // capped by the control corner radius
             Case{200, 200, 12, 0, 12},    // at UI scale 1.5
             Case{10, 40, 8, 0.75, 1.25},  // the outline's inset
             Case{6, 6, 8, 2, 0},          // the bevel's inset leaves no corner
             Case{3, 3, 8, 0, 0.6},        //
             Case{0, 0, 8, 0, 0},          //
             Case{100, 30, -1, 0, 0},      // a negative corner radius is none
         }) {
        EXPECT_DOUBLE_EQ(ui_common::roundedCornerRadius(c.w, c.h, c.corner, c.margin), c.radius)
            << c.w << "x" << c.h << " corner " << c.corner << " margin " << c.margin;
    }
}

TEST_F(Widgets, FillsFollowTheCornerRule) {
    const Rect small{100, 300, 10, 40};
    const Rect big{200, 300, 200, 200};
    clear(Rect{90, 290, 320, 220});
    app->painter.fill(small, fillColour);
    app->painter.fill(big, fillColour);
    // Radius 2: the pixel one in from the corner is covered; the corner pixel itself only partly.
    EXPECT_EQ(probe(*app, 101, 301), 0x204080u);
    EXPECT_NE(probe(*app, 100, 300), 0x204080u);
    EXPECT_NE(probe(*app, 100, 300), kWhite);
    // Radius 8 (not 0.2 × 200 = 40): the corner stays background, the straight edges start 8 pixels in.
    EXPECT_EQ(probe(*app, 201, 301), kWhite);
    EXPECT_EQ(probe(*app, 208, 300), 0x204080u);
    EXPECT_EQ(probe(*app, 200, 308), 0x204080u);
    EXPECT_NE(probe(*app, 207, 300), 0x204080u);
    EXPECT_EQ(probe(*app, 399, 499), kWhite);
    EXPECT_EQ(probe(*app, 300, 499), 0x204080u);
}

TEST_F(Widgets, EmptyShapesPaintNothing) {
    const Rect area{100, 300, 40, 40};
    clear(area);
    const Snapshot before = grab(*app, area);
    app->painter.fill(Rect{110, 310, 0, 0}, fillColour);
    app->painter.stroke(Rect{110, 310, 1, 1}, fillColour);
    app->painter.drawControlSurface(Rect{110, 310, 0, 12}, fillColour, true, false, 0);
    app->painter.directionalTopFrame(Rect{110, 310, 3, 30}, true);
    EXPECT_EQ(grab(*app, area), before);
}

TEST_F(Widgets, ABevelOnlyAboveFivePixels) {
    // Pressed turns the bevel's gradient round: a face without a bevel looks the same pressed or not.
    const Rect area{100, 300, 30, 30};
    auto face = [&](int w, bool pressed) {
        clear(area);
        app->painter.drawControlSurface(Rect{105, 305, w, 20}, fillColour, false, pressed, 0);
        return grab(*app, area);
    };
    EXPECT_EQ(face(5, true), face(5, false));
    EXPECT_NE(face(6, true), face(6, false));
    EXPECT_NE(face(20, true), face(20, false));
    // The face is the fill and outline with the bevel over them: without a bevel, those two alone.
    const Snapshot bare = face(5, false);
    clear(area);
    app->painter.fill(Rect{105, 305, 5, 20}, fillColour);
    app->painter.stroke(Rect{105, 305, 5, 20}, app->painter.borderColor());
    EXPECT_EQ(inkBox(grab(*app, area), kWhite), inkBox(bare, kWhite));
}

TEST_F(Widgets, BorderZeroMeansTheDefaultOutline) {
    const Rect area{100, 300, 60, 40};
    const Rect r{105, 305, 50, 30};
    auto face = [&](bool active, unsigned long border) {
        clear(area);
        app->painter.drawControlSurface(r, fillColour, active, false, border);
        return grab(*app, area);
    };
    EXPECT_EQ(face(true, 0), face(false, app->paintState.accentPixel));
    EXPECT_EQ(face(false, 0), face(false, app->painter.borderColor()));
    EXPECT_NE(face(true, 0), face(false, 0));
    // An explicit border wins over the active accent.
    EXPECT_EQ(face(true, app->paintState.highlightPixel), face(false, app->paintState.highlightPixel));
}

TEST_F(Widgets, AHoveredControlGrowsTwoPercentAroundItsCentre) {
    app->reducedMotion = true;
    app->draw(true);  // the frame takes the setting
    const Rect r{100, 300, 100, 30};
    const Rect visual = app->painter.controlVisualRect(r, "button", true);
    EXPECT_EQ(visual, (Rect{99, 300, 102, 31}));
    EXPECT_FALSE(app->animationRequested);
    clear(Rect{90, 290, 120, 50});
    app->painter.drawMotionSurface(r, visual, fillColour, false, 0);
    // The face covers columns 99 to 200 and rows 300 to 330, one more each way than the logical 100 × 30.
    EXPECT_EQ(probe(*app, 98, 315), kWhite);
    EXPECT_NE(probe(*app, 99, 315), kWhite);
    EXPECT_NE(probe(*app, 200, 315), kWhite);
    EXPECT_EQ(probe(*app, 201, 315), kWhite);
    EXPECT_NE(probe(*app, 150, 330), kWhite);
    EXPECT_EQ(probe(*app, 150, 331), kWhite);
    // Leaving it shrinks it back; pressed, it shrinks to 96.5 % (the press wins over the hover).
    EXPECT_EQ(app->painter.controlVisualRect(r, "button", false), r);
    EXPECT_EQ(app->painter.controlVisualRect(r, "button", true, true), (Rect{101, 300, 97, 29}));
    EXPECT_EQ(app->painter.controlVisualRect(r, "button", false), r);
    // While a popup that holds the pointer is open, faces stay where they are hit.
    app->panelsState.displayPanelOpen = true;
    clear(Rect{90, 290, 120, 50});
    app->painter.drawMotionSurface(r, visual, fillColour, false, 0);
    EXPECT_EQ(probe(*app, 99, 315), kWhite);
    EXPECT_NE(probe(*app, 100, 315), kWhite);
    EXPECT_EQ(probe(*app, 150, 330), kWhite);
}

TEST_F(Widgets, APressedControlShrinksAroundItsCentreWhateverTheHover) {
    app->reducedMotion = true;
    app->draw(true);
    const Rect r{100, 300, 200, 40};
    EXPECT_EQ(app->painter.controlVisualRect(r, "pressed", true, true), (Rect{103, 300, 193, 39}));
    EXPECT_EQ(app->painter.controlVisualRect(r, "pressed", false, true), (Rect{103, 300, 193, 39}));
    EXPECT_EQ(app->painter.controlVisualRect(r, "pressed", true), (Rect{98, 300, 204, 41}));
    EXPECT_EQ(app->painter.controlVisualRect(r, "pressed", false), r);
}

TEST_F(Widgets, HoverMotionAnimatesUntilItSettles) {
    app->draw(true);
    ASSERT_FALSE(app->frameReducedMotion);
    const Rect r{100, 300, 100, 30};
    app->frameSeconds = 1.0 / 60.0;
    std::vector<Rect> frames;
    for (int i = 0; i < 120; ++i) {
        app->animationRequested = false;  // each frame clears it before painting
        ++app->frameCounter;
        frames.push_back(app->painter.controlVisualRect(r, "hovered", true));
        if (!app->animationRequested) break;
    }
    EXPECT_FALSE(app->animationRequested);
    EXPECT_GT(frames.size(), 3u);
    EXPECT_EQ(frames.back(), (Rect{99, 300, 102, 31}));
    EXPECT_EQ(app->paintState.controlMotion.at(L"hovered").lastFrame, app->frameCounter);
    // A control not painted in a frame keeps its state; a different key has its own.
    app->animationRequested = false;
    EXPECT_EQ(app->painter.controlVisualRect(r, "other", false), r);
    EXPECT_FALSE(app->animationRequested);
    // Identifiers with bytes above 0x7F stay distinct.
    const std::size_t keys = app->paintState.controlMotion.size();
    app->painter.controlVisualRect(r, "\xC3\xA9", true);
    app->painter.controlVisualRect(r, "\xC3\xA8", true);
    EXPECT_EQ(app->paintState.controlMotion.size(), keys + 2);
    // A frame step that is not finite leaves the motion where it is.
    const ui_common::ControlMotion before = app->paintState.controlMotion.at(L"other");
    app->frameSeconds = std::nan("");
    app->painter.controlVisualRect(r, "other", true);
    EXPECT_EQ(app->paintState.controlMotion.at(L"other").value, before.value);
    // Zero-sized rectangles come back unchanged.
    app->frameSeconds = 1.0 / 60.0;
    EXPECT_EQ(app->painter.controlVisualRect(Rect{5, 5, 0, 10}, "hovered", true), (Rect{5, 5, 0, 10}));
}

TEST_F(Widgets, HitMarginsScaleButNeverBelowTwo) {
    const Rect r{100, 100, 50, 20};
    struct Case {
        float scale;
        int margin;
    };
    for (const Case& c : {Case{0.5f, 2}, Case{1.0f, 3}, Case{2.0f, 5}}) {
        SCOPED_TRACE(c.scale);
        app->paintState.metrics.scale = c.scale;
        EXPECT_TRUE(app->painter.controlHit(r, 100 - c.margin, 100 - c.margin));
        EXPECT_TRUE(app->painter.controlHit(r, 150 + c.margin, 120 + c.margin));  // the far edge plus the margin hits
        EXPECT_FALSE(app->painter.controlHit(r, 100 - c.margin - 1, 110));
        EXPECT_FALSE(app->painter.controlHit(r, 120, 121 + c.margin));
    }
}

TEST_F(Widgets, DirectionalFramesOpenOnOneSide) {
    const Rect area{100, 300, 60, 40};
    const Rect r{105, 305, 50, 30};
    clear(area);
    app->painter.directionalTopFrame(r, true);
    EXPECT_NE(probe(*app, 130, 306), kWhite);  // the top edge
    EXPECT_EQ(probe(*app, 130, 333), kWhite);  // no bottom edge
    clear(area);
    app->painter.directionalTopFrame(r, false);
    EXPECT_EQ(probe(*app, 130, 306), kWhite);
    EXPECT_NE(probe(*app, 130, 333), kWhite);
}

// ---- Icons.

TEST(IconTables, CountsAndCoordinateRanges) {
    // (segments, circles) per kind, in enumeration order.
    const std::pair<int, int> counts[50] = {
        {4, 0}, {1, 0}, {3, 0}, {4, 0}, {0, 1}, {8, 0}, {3, 0},  {4, 0}, {6, 1}, {6, 0}, {5, 0}, {3, 0}, {2, 0},
        {3, 0}, {4, 0}, {5, 0}, {8, 0}, {4, 0}, {7, 0}, {3, 0},  {7, 0}, {5, 0}, {6, 0}, {5, 0}, {4, 0}, {0, 2},
        {6, 0}, {8, 1}, {5, 1}, {6, 1}, {0, 1}, {5, 0}, {2, 0},  {6, 0}, {2, 3}, {6, 0}, {8, 2}, {4, 0}, {5, 1},
        {7, 0}, {4, 0}, {5, 0}, {5, 0}, {4, 0}, {3, 0}, {12, 0}, {4, 1}, {8, 2}, {9, 0}, {6, 1}};
    for (int k = 0; k < 50; ++k) {
        SCOPED_TRACE(k);
        const ui_common::IconGeometry g = ui_common::iconGeometry(static_cast<ui_common::IconKind>(k));
        EXPECT_EQ(static_cast<int>(g.segments.size()), 4 * counts[k].first);
        EXPECT_EQ(static_cast<int>(g.circles.size()), 3 * counts[k].second);
        for (std::span<const float> table : {g.segments, g.circles})
            for (const float v : table) {
                EXPECT_GE(v, 0.08f - 1e-6f);
                EXPECT_LE(v, 0.92f + 1e-6f);
                EXPECT_NEAR(v * 100.0f, std::round(v * 100.0f), 1e-3f);
            }
    }
    const ui_common::IconGeometry none = ui_common::iconGeometry(ui_common::kIconNone);
    EXPECT_TRUE(none.segments.empty() && none.circles.empty());
    EXPECT_TRUE(ui_common::iconGeometry(static_cast<ui_common::IconKind>(200)).segments.empty());
    // The rows the icons are known by.
    EXPECT_EQ(std::vector<float>(std::begin(ui_common::kLine), std::end(ui_common::kLine)),
              (std::vector<float>{0.12f, 0.82f, 0.88f, 0.18f}));
    EXPECT_EQ(std::vector<float>(std::begin(ui_common::kCircle), std::end(ui_common::kCircle)),
              std::vector<float>(std::begin(ui_common::kColorC), std::end(ui_common::kColorC)));
    EXPECT_EQ(std::vector<float>(std::begin(ui_common::kVisibleC), std::end(ui_common::kVisibleC)),
              (std::vector<float>{0.50f, 0.50f, 0.36f, 0.50f, 0.50f, 0.08f}));
    EXPECT_EQ(ui_common::kLockOpen[19], 0.31f);
    EXPECT_EQ(ui_common::kLockOpenC[0], 0.56f);
    EXPECT_EQ(ui_common::kSunC[5], 0.30f);
    EXPECT_EQ(ui_common::kMove[11], 0.19f);
}

TEST_F(Widgets, TheLineIconInATwentyPixelBox) {
    const Rect area{95, 35, 30, 30};
    clear(area);
    app->painter.drawIcon(ui_common::IconKind::Line, Rect{100, 40, 20, 20}, fillColour);
    const Snapshot s = grab(*app, area);
    // S = 16, origin (102, 42): the stroke runs from (103.92, 55.12) to (116.08, 44.88), 1.35 pixels wide.
    const Rect ink = inkBox(s, kWhite);
    EXPECT_GE(ink.x, 102);
    EXPECT_LE(ink.x, 104);
    EXPECT_GE(ink.right(), 116);
    EXPECT_LE(ink.right(), 118);
    EXPECT_GE(ink.y, 43);
    EXPECT_LE(ink.y, 45);
    EXPECT_GE(ink.bottom(), 55);
    EXPECT_LE(ink.bottom(), 57);
    EXPECT_NE(s.at(110, 49), kWhite);  // the midpoint (110, 50) lies on the stroke
    EXPECT_EQ(s.at(104, 44), kWhite);  // the opposite corner of the box is empty
    EXPECT_EQ(s.at(116, 56), kWhite);
}

TEST_F(Widgets, IconsCentreInWideBoxesAndKindsWithoutAGlyphPaintNothing) {
    const Rect area{195, 35, 40, 20};
    clear(area);
    app->painter.drawIcon(ui_common::IconKind::Rect, Rect{200, 40, 30, 10}, fillColour);
    // S = 8 from x + 11: the square runs from 212.28 to 217.72 across.
    const Rect ink = inkBox(grab(*app, area), kWhite);
    EXPECT_GE(ink.x, 211);
    EXPECT_LE(ink.right(), 219);
    EXPECT_GE(ink.y, 40);
    EXPECT_LE(ink.bottom(), 50);
    clear(area);
    const Snapshot blank = grab(*app, area);
    app->painter.drawIcon(ui_common::kIconNone, Rect{200, 40, 30, 10}, fillColour);
    app->painter.drawIcon(static_cast<ui_common::IconKind>(77), Rect{200, 40, 30, 10}, fillColour);
    EXPECT_EQ(grab(*app, area), blank);
    // A zero-height box still strokes a 0.8-pixel icon on its centre line.
    app->painter.drawIcon(ui_common::IconKind::Circle, Rect{210, 45, 10, 0}, fillColour);
    const Rect dot = inkBox(grab(*app, area), kWhite);
    EXPECT_GE(dot.x, 212);
    EXPECT_LE(dot.right(), 218);
    EXPECT_GE(dot.y, 42);
    EXPECT_LE(dot.bottom(), 48);
}

TEST_F(Widgets, FacesAndIconsArePaintedFromPicturesKeptWithinTheirBound) {
    const Rect area{300, 300, 60, 40};
    clear(area);
    app->painter.releaseStamps();
    app->painter.drawControlSurface(Rect{305, 305, 40, 24}, fillColour, false, false, 0);
    app->painter.drawIcon(ui_common::IconKind::Line, Rect{310, 305, 20, 20}, kWhite);
    const Snapshot first = grab(*app, area);
    EXPECT_EQ(app->paintState.stamps.size(), 2u);
    // The same again comes from the same pictures, to the same pixels.
    clear(area);
    app->painter.drawControlSurface(Rect{305, 305, 40, 24}, fillColour, false, false, 0);
    app->painter.drawIcon(ui_common::IconKind::Line, Rect{310, 305, 20, 20}, kWhite);
    EXPECT_EQ(grab(*app, area), first);
    EXPECT_EQ(app->paintState.stamps.size(), 2u);
    // Another colour or size is another picture; however many, never more than the bound.
    app->painter.drawControlSurface(Rect{305, 305, 40, 24}, kWhite, false, false, 0);
    EXPECT_EQ(app->paintState.stamps.size(), 3u);
    for (int w = 10; w < 10 + static_cast<int>(ov::app::PaintState::kStampLimit) + 50; ++w)
        app->painter.drawControlSurface(Rect{0, 0, w, 20}, fillColour, false, false, 0);
    EXPECT_LE(app->paintState.stamps.size(), ov::app::PaintState::kStampLimit);
    // They go with the drawing target.
    app->destroyBackBuffer();
    EXPECT_TRUE(app->paintState.stamps.empty());
}

}  // namespace
}  // namespace ov::app_test
