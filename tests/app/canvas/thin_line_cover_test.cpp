// Thin lines left out where later ones paint over them: the cover's pixels against what a real X server draws,
// and crowded views painted with the hidden lines left out against the same views painted in full, pixel for
// pixel.

#include "thin_line_cover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

// Before the X11 headers of the fixture, whose None macro would break the store's headers.
#include "app_fixture.h"
#include "core/drawing/linetype_catalog.h"
#include "geometry_paint.h"
#include "pixel_probe.h"
#include "test_support/xvfb_server.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "app/kit/scene_viewport_clip.h"

namespace ov::app_test {
namespace {

using ov::app::ThinLineCover;

// Random lines, each drawn alone by the server (clipped to a rectangle or not) and read back: every pixel the
// cover marks is drawn, every pixel drawn is one where the line shows in a cover open there alone, and the
// cover marks the same pixels walked a band of tile rows at a time as walked whole.
TEST(ThinLineCover, MarksWhatTheServerSurelyDrawsAndShowsWhereItMayDraw) {
    ov::testing::XvfbServer server;
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(ov::app::serverDrawsThinLinesSo(display, DefaultRootWindow(display)));
    constexpr int kSide = 72;
    const Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), kSide, kSide, 24);
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XSetLineAttributes(display, gc, 0, LineSolid, CapButt, JoinMiter);
    const Rect area{5, 3, 61, 64};  // rows 3, 11, 19, ... start the tiles
    const XRectangle clip{static_cast<short>(area.x), static_cast<short>(area.y),
                          static_cast<unsigned short>(area.width), static_cast<unsigned short>(area.height)};
    std::mt19937 rng(96);
    std::uniform_int_distribution<int> far(-90, 160), step(-7, 7);
    int drawnPixels = 0, sharedPixels = 0;
    for (int i = 0; i < 1500; ++i) {
        SCOPED_TRACE(i);
        int x0 = far(rng), y0 = far(rng), x1 = far(rng), y1 = far(rng);
        if (i % 3 == 0) {  // short ones, near the diagonals and axes, where the true line meets pixel edges
            x1 = x0 + step(rng);
            y1 = y0 + step(rng);
        }
        const bool clipped = i % 2 == 0;
        XSetClipMask(display, gc, None);
        XSetForeground(display, gc, 0);
        XFillRectangle(display, pixmap, gc, 0, 0, kSide, kSide);
        if (clipped) XSetClipRectangles(display, gc, 0, 0, const_cast<XRectangle*>(&clip), 1, Unsorted);
        XSetForeground(display, gc, 0xFFFFFF);
        XDrawLine(display, pixmap, gc, x0, y0, x1, y1);
        XImage* image = XGetImage(display, pixmap, 0, 0, kSide, kSide, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        ThinLineCover whole, banded;
        whole.reset(area);
        banded.reset(area);
        const bool shows = whole.paint(x0, y0, x1, y1, area.y, area.bottom());
        bool bandsShow = false;
        for (int top = area.y; top < area.bottom(); top += 2 * ThinLineCover::kTile)
            bandsShow = banded.paint(x0, y0, x1, y1, top, top + 2 * ThinLineCover::kTile) || bandsShow;
        EXPECT_EQ(shows, bandsShow);
        bool anyDrawn = false;
        for (int y = area.y; y < area.bottom(); ++y)
            for (int x = area.x; x < area.right(); ++x) {
                const bool drawn = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
                anyDrawn = anyDrawn || drawn;
                drawnPixels += drawn;
                ASSERT_EQ(whole.covered(x, y), banded.covered(x, y)) << x << "," << y;
                if (whole.covered(x, y)) {
                    ASSERT_TRUE(drawn) << "marked, not drawn: " << x << "," << y;
                    ++sharedPixels;
                } else if (drawn) {
                    ThinLineCover one;
                    one.reset(Rect{x, y, 1, 1});
                    ASSERT_TRUE(one.paint(x0, y0, x1, y1, y, y + 1)) << "drawn where it may not: " << x << "," << y;
                }
            }
        // A line drawn in the area shows on an empty cover (and one that shows draws nothing outside it).
        if (anyDrawn) {
            EXPECT_TRUE(shows);
        }
        if (clipped)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    if (x < area.x || x >= area.right() || y < area.y || y >= area.bottom()) {
                        ASSERT_EQ(XGetPixel(image, x, y) & 0xFFFFFF, 0u);
                    }
        XDestroyImage(image);
    }
    // Nearly every drawn pixel is one the cover counts as surely drawn: only exact ties are the server's.
    EXPECT_GT(sharedPixels, drawnPixels * 9 / 10);
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    XCloseDisplay(display);
}

// The tile counts the summary and the short-line shortcut read follow the pixels marked: lines inside the
// rows, lines cut by a band's rows and lines reaching past the area, painted until the area is nearly full, and
// after each few every tile (those cut by the area's edges too) reads whole exactly when all its pixels are.
TEST(ThinLineCover, TilesReadWholeExactlyWhenAllTheirPixelsAreCovered) {
    const Rect area{5, 3, 61, 67};
    ThinLineCover cover;
    cover.reset(area);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> far(-40, 110), step(-12, 12), band(0, 8);
    constexpr int kTile = ThinLineCover::kTile;
    for (int i = 0; i < 2400; ++i) {
        int x0 = far(rng), y0 = far(rng), x1 = far(rng), y1 = far(rng);
        if (i % 2 == 0) {
            x0 = area.x + (x0 + 40) % area.width;
            y0 = area.y + (y0 + 40) % area.height;
            x1 = x0 + step(rng);
            y1 = y0 + step(rng);
        }
        if (i % 3 == 0) {
            cover.paint(x0, y0, x1, y1, area.y, area.bottom());
        } else {
            const int top = area.y + band(rng) * kTile;
            cover.paint(x0, y0, x1, y1, top, top + 2 * kTile);
        }
        if (i % 100 != 99) continue;
        SCOPED_TRACE(i);
        cover.summarize();
        for (int ty = area.y; ty < area.bottom(); ty += kTile)
            for (int tx = area.x; tx < area.right(); tx += kTile) {
                const int right = std::min(tx + kTile, area.right()), bottom = std::min(ty + kTile, area.bottom());
                bool all = true;
                for (int y = ty; y < bottom; ++y)
                    for (int x = tx; x < right; ++x) all = all && cover.covered(x, y);
                ASSERT_EQ(cover.summarizedCovered(tx, ty, right - 1, bottom - 1), all) << tx << "," << ty;
                ASSERT_EQ(cover.shows(tx, ty, right - 1, bottom - 1, area.y, area.bottom()), !all) << tx << "," << ty;
            }
    }
}

class CanvasCover : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        app->canvasState.viewCenter = {0, 0};
        app->canvasState.zoom = 2.0;
        app->document.gridSnap = false;
    }

    struct Painted {
        Snapshot pixels;
        int reach = 0;
        std::uint64_t hidden = 0;
    };

    // The document's geometry painted whole over the canvas as the scene pass paints it, or a slice at a time
    // with a deadline already past; the cover on or off.
    Painted paint(bool cover, bool sliced) {
        app->canvasState.thinLinesAsCovered = cover ? std::optional<bool>() : std::optional<bool>(false);
        const Rect canvas = app->layout().canvas;
        app->canvas.fillRect(app->paintState.canvasPixel, canvas);
        app->painter.vectorChrome();
        Painted out;
        {
            ov::linux_ui::SceneViewportClip clip(
                {app->display, app->gc, app->paintState.xftDraw, app->paintState.chromeContext},
                ov::linux_ui::workspaceOf(canvas));
            ov::app::GeometryPaint geometry(app->canvas, app->document, app->canvas.interactionViewport().visible,
                                            ov::app::GeometryPaint::Source::Leases, nullptr, &canvas);
            if (sliced) {
                int slices = 1;
                while (!geometry.paintUntil(std::chrono::steady_clock::now())) ++slices;
                EXPECT_GT(slices, 3);
            } else {
                EXPECT_TRUE(geometry.paintUntil(std::chrono::steady_clock::time_point::max()));
            }
            out.reach = geometry.reachPixels();
            out.hidden = geometry.hiddenSegments();
        }
        out.pixels = grab(*app, canvas);
        return out;
    }

    void expectSame(const Painted& painted, const Painted& reference) {
        ASSERT_EQ(painted.pixels.rgb.size(), reference.pixels.rgb.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < reference.pixels.rgb.size(); ++i)
            differ += painted.pixels.rgb[i] != reference.pixels.rgb[i];
        EXPECT_EQ(differ, 0u) << "pixels that differ from the painting in full";
        EXPECT_EQ(painted.reach, reference.reach);
    }
};

// Long lines, arcs, points, texts, solid hatches and splines crossing each other many times over, among
// what the cover must leave to be painted as ever: dashed and wide lines, a selected one, a dimension, dots of
// entities under a pixel, a text in the UI font's stead and block instances painted over all of it.
TEST_F(CanvasCover, ACrowdedViewLooksTheSameWithTheLinesUnderLaterOnesLeftOut) {
    Document& d = app->document;
    std::mt19937 rng(96);
    std::uniform_real_distribution<double> coord(-320.0, 320.0);
    const std::uint32_t colours[] = {0xE04040, 0x40E040, 0x4080FF, 0xFFFF40, 0xFFFFFF, 0xFF80FF};
    EntityStyle style = d.currentEntityStyle();
    style.flags = 0;
    SurfaceAppearance solid;
    solid.kind = 1;
    std::vector<PolylineVertex> vertices;
    std::uint64_t selected = 0;
    for (int i = 0; i < 4000; ++i) {
        style.color = colours[static_cast<std::size_t>(i) % 6];
        const Vec2 p{coord(rng), coord(rng) * 0.6};
        switch (i % 10) {
            case 0:
            case 1:
            case 2:
            case 3: d.geometry.addLine(p, {coord(rng), coord(rng) * 0.6}, style); break;
            case 4:
            case 5:
                vertices.clear();
                for (int j = 0; j < 3 + i % 4; ++j)
                    vertices.push_back({{coord(rng), coord(rng) * 0.6}, j % 2 ? 0.414 : 0});
                d.geometry.addPolyline(vertices, i % 4 == 0, style);
                break;
            case 6: d.geometry.addPoint(p, style); break;
            case 7: d.geometry.addText(p, "Room " + std::to_string(i), 4.0, 0.3 * (i % 5), style); break;
            case 8:
                solid.baseColor = style.color;
                d.geometry.addSurface({{p, p + Vec2{9, 0}, p + Vec2{9, 7}, p + Vec2{0, 7}}}, style, solid);
                break;
            default: {
                SplineData spline;
                spline.degree = 2;
                spline.controlPoints = {p, p + Vec2{30, 60}, p + Vec2{60, 0}};
                spline.knots = {0, 0, 0, 1, 1, 1};
                spline.weights = {1, 1, 1};
                d.geometry.addSpline(spline, style);
            }
        }
        if (i == 2000) {
            // Painted as ever, under and over the rest.
            EntityStyle dashed = style;
            dashed.linetype = entityLinetypeFromName("DASHED").value();
            d.geometry.addLine({-300, -150}, {300, 150}, dashed);
            selected = d.geometry.addLine({-300, 150}, {300, -150}, style);
            d.plotStylesEnabled = true;
            EntityStyle wide = style;
            wide.color = 0x123456;
            d.plotStyles.at(d.plotStyles.resolveAci(wide)).lineweightMm = 1.0;
            d.geometry.addLine({-300, 0}, {300, 10}, wide);
            d.geometry.addDimension({-100, -40}, {100, -40}, {-100, -10}, style);
            d.geometry.addLine({10, 10}, {10.2, 10}, style);  // a dot
            d.geometry.addText({0, 50}, "UI", 6.0, 0.0, style, "no such font here");
        }
    }
    EntityStyle member = style;
    member.flags = style_flags::kComponentOnly;
    const std::vector<std::uint64_t> leaves{d.geometry.addLine({0, 0}, {40, 25}, member)};
    const std::uint64_t block = d.blocks.define("B", leaves, d.geometry, -1.0f);
    for (int i = 0; i < 30; ++i)
        d.blocks.instantiate(block, {{coord(rng), coord(rng) * 0.6}, {1, 0}, {0, 1}}, 0, 0, "");
    d.selectedEntities = {selected};

    const Painted reference = paint(false, false);
    EXPECT_EQ(reference.hidden, 0u);
    const Painted covered = paint(true, false);
    // Most of what lies under a view this crowded is left out.
    EXPECT_GT(covered.hidden, 10000u);
    expectSame(covered, reference);
    // Between events, in slices that stop and go on, weighing included.
    expectSame(paint(true, true), reference);
    // Zoomed in, where much of the drawing reaches past the canvas.
    app->canvasState.zoom = 6.0;
    app->canvasState.viewCenter = {40, -30};
    const Painted near = paint(false, false);
    expectSame(paint(true, false), near);
}

// A point's cross reaches past its box: left out under the lines painted over it, its reach still counts for
// the kept scene (a region repainted later takes in what nears by that much).
TEST_F(CanvasCover, WhatIsLeftOutKeepsItsReach) {
    Document& d = app->document;
    EntityStyle style = d.currentEntityStyle();
    style.flags = 0;
    d.geometry.addPoint({0, 0}, style);
    for (int row = -12; row <= 12; ++row) d.geometry.addLine({-20, row * 0.5}, {20, row * 0.5}, style);
    const Painted reference = paint(false, false);
    const Painted covered = paint(true, false);
    EXPECT_GT(covered.hidden, 0u);
    EXPECT_GT(reference.reach, 2);  // the cross's, not a line's
    expectSame(covered, reference);
}

}  // namespace
}  // namespace ov::app_test
