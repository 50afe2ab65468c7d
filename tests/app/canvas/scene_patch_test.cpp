// An edit repaints only the tiles it changed over the kept scene: a tangle of long lines and arcs crossing
// them, with a line drawn and taken back by Ctrl+Z, must look exactly as the scene painted whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "core/document/binary_format.h"
#include "pixel_probe.h"
#include "test_support/temp_dir.h"

namespace ov::app_test {
namespace {

class ScenePatch : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        Document& d = app->document;
        d.gridSnap = false;
        std::vector<std::uint32_t> layers;
        for (const char* name : {"WALL", "DOOR", "DUCT"}) layers.push_back(d.layers.create(name).value());
        // Long entities from anywhere to anywhere over a square larger than the view, so that many cross any
        // changed tile; colours differ so that paint order shows.
        std::mt19937 rng(83);
        std::uniform_real_distribution<double> coord(-100.0, 500.0);
        const std::uint32_t colours[] = {0xE04040, 0x40E040, 0x4080FF, 0xFFFF40, 0xFFFFFF};
        EntityStyle style = d.currentEntityStyle();
        style.flags = 0;
        // Wide strokes in one colour: their ink reaches into a tile from beyond it.
        style.color = 0xFFFF40;
        d.plotStylesEnabled = true;
        d.plotStyles.at(d.plotStyles.resolveAci(style)).lineweightMm = 1.5;
        std::vector<PolylineVertex> vertices;
        for (int i = 0; i < 600; ++i) {
            style.layer = layers[static_cast<std::size_t>(i) % layers.size()];
            style.color = colours[static_cast<std::size_t>(i) % 5];
            if (i % 3 != 0) {
                d.geometry.addLine({coord(rng), coord(rng)}, {coord(rng), coord(rng)}, style);
                continue;
            }
            vertices.clear();
            for (int j = 0; j < 3 + i % 4; ++j) vertices.push_back({{coord(rng), coord(rng)}, j % 2 ? 0.414214 : 0.0});
            d.geometry.addPolyline(vertices, i % 2 != 0, style);
        }
        // Arcs whose pieces are longer than a tile, so a tile can meet one between its sampled points: a wide
        // arc (r = 1000, apex near (200, 284)) and a closed polyline whose closing segment is the arc.
        style.color = 0x40E040;
        d.geometry.addPolyline(std::vector<PolylineVertex>{{{-300, 150}, -0.267949}, {{700, 150}, 0.0}}, false, style);
        d.geometry.addPolyline(
            std::vector<PolylineVertex>{{{-300, 60}, 0.0}, {{200, -400}, 0.0}, {{700, 60}, 0.267949}}, true, style);
        for (int i = 0; i < 40; ++i)
            d.geometry.addText({coord(rng), coord(rng)}, "R" + std::to_string(i), 6.0, 0.0, style);
        app->canvasState.viewCenter = {200, 200};
        app->canvasState.zoom = 2.0;
        app->draw(false);
    }

    Snapshot canvas() { return grab(*app, app->layout().canvas); }

    // The kept scene was patched, not painted whole, and shows what a whole painting shows.
    void expectPatchedAsWhole(const std::string& what, std::uint64_t paints, std::uint64_t damages) {
        EXPECT_EQ(app->scenePaints, paints) << what << ": the scene was painted whole";
        EXPECT_GT(app->canvasState.sceneDamages, damages) << what << ": no tile was repainted";
        expectShownAsWhole(what);
    }

    // A slice of the exact scene cut short by a button waiting: its lists are taken and some of the drawing
    // painted.
    void sliceCutShort() {
        const Rect area = app->layout().canvas;
        XEvent e = buttonEvent(ButtonPress, Button4, area.x + 10, area.y + 10);
        XSendEvent(app->display, app->window, False, NoEventMask, &e);
        XSync(app->display, False);
        app->canvas.continueScene();
        while (XPending(app->display) > 0) XNextEvent(app->display, &e);
    }

    // The canvas shows what a whole painting shows.
    void expectShownAsWhole(const std::string& what) {
        const Snapshot shown = canvas();
        app->sceneCacheValid = false;
        app->draw(false);
        const Snapshot whole = canvas();
        ASSERT_EQ(shown.rgb.size(), whole.rgb.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < whole.rgb.size(); ++i) differ += shown.rgb[i] != whole.rgb[i];
        EXPECT_EQ(differ, 0u) << what << ": pixels that differ from the scene painted whole";
    }
};

TEST_F(ScenePatch, ALineDrawnAndUndoneLooksAsTheScenePaintedWhole) {
    struct Case {
        const char* what;
        Vec2 from, to;
    };
    // A short line (a few tiles), a long diagonal across the view (many tiles), one that leaves the view, and
    // short ones crossing the wide arcs between their sampled points, where neither vertex is near.
    for (const Case& c : {Case{"short", {190, 190}, {204, 199}}, Case{"diagonal", {20, 30}, {380, 370}},
                          Case{"leaving", {150, 250}, {900, -400}}, Case{"across an arc", {209, 278}, {213, 290}},
                          Case{"across a closing arc", {209, 188}, {213, 200}}}) {
        SCOPED_TRACE(c.what);
        std::uint64_t paints = app->scenePaints, damages = app->canvasState.sceneDamages;
        const std::uint64_t additions = app->canvasState.sceneAdditions;
        const std::size_t before = app->document.geometry.entityIds().size();
        submit("LINE");
        submit(std::to_string(c.from.x) + "," + std::to_string(c.from.y));
        submit(std::to_string(c.to.x) + "," + std::to_string(c.to.y));
        submit("");
        ASSERT_EQ(app->document.geometry.entityIds().size(), before + 1) << app->statusText;
        // Painted alone over the kept scene, not with the entities crossing its tiles.
        EXPECT_EQ(app->canvasState.sceneAdditions, additions + 1);
        expectPatchedAsWhole(std::string(c.what) + " drawn", paints, damages);

        paints = app->scenePaints;
        damages = app->canvasState.sceneDamages;
        app->commands.undo();
        ASSERT_EQ(app->document.geometry.entityIds().size(), before) << app->statusText;
        expectPatchedAsWhole(std::string(c.what) + " undone", paints, damages);
    }
}

// An added entity is painted alone over the kept scene only where a whole painting paints it over everything
// there; elsewhere its tiles are painted again with what crosses them. Either way the scene looks as painted
// whole.
TEST_F(ScenePatch, AnAdditionIsPaintedOnTopOnlyWhereAWholePaintingPaintsItLast) {
    Document& d = app->document;
    EntityStyle style = d.currentEntityStyle();
    style.flags = 0;
    style.color = 0xFF80FF;
    // A block instance across the view's middle: instances are painted after every top-level entity, so over an
    // added line.
    EntityStyle member = style;
    member.flags = style_flags::kComponentOnly;
    member.color = 0x80FFFF;
    const std::vector<std::uint64_t> leaves{d.geometry.addLine({0, 0}, {60, 20}, member)};
    d.blocks.instantiate(d.blocks.define("B", leaves, d.geometry, -1.0f), {{170, 190}, {1, 0}, {0, 1}}, 0, 0, "");
    // One under a pixel, drawn as a dot: a dot gives way to an earlier one in its pixel, so it cannot be painted
    // again over itself.
    const std::vector<std::uint64_t> speck{d.geometry.addLine({0, 0}, {0.2, 0}, member)};
    d.blocks.instantiate(d.blocks.define("T", speck, d.geometry, -1.0f), {{100, 250}, {1, 0}, {0, 1}}, 0, 0, "");
    const std::vector<PolylineVertex> arc{{{40, 60}, 0.6}, {{120, 90}, 0.0}, {{140, 20}, 0.0}};
    const std::uint64_t old = d.geometry.entityIds().front();
    struct Case {
        const char* what;
        std::function<void()> edit;
        bool onTop;
        bool fit = false;  // the rectangle of the last fit shown over the drawing
    };
    app->canvasState.fittedBounds = {30, 30, 120, 120};
    const auto line = [&](Vec2 from, Vec2 to) { return [&, from, to] { d.geometry.addLine(from, to, style); }; };
    const Case cases[] = {
        {"a line far from the instance", line({20, 320}, {380, 280}), true},
        {"a polyline with an arc", [&] { d.geometry.addPolyline(arc, false, style); }, true},
        {"a line over the fit rectangle", line({10, 100}, {140, 20}), true, true},
        {"a line across an instance, painted again over it", line({150, 180}, {260, 220}), true},
        {"a line across an instance drawn as a dot", line({60, 230}, {140, 270}), false},
        {"a line under a pixel, a dot", line({60, 300}, {60.4, 300}), false},
        {"a line added as another moves",
         [&] {
             d.geometry.addLine({20, 340}, {380, 300}, style);
             d.geometry.transform(old, Mat3::translation(3, 0));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app->canvasState.fitActive = c.fit;
        app->sceneCacheValid = false;
        app->draw(false);
        const std::uint64_t paints = app->scenePaints, damages = app->canvasState.sceneDamages,
                            additions = app->canvasState.sceneAdditions;
        c.edit();
        app->canvas.markDrawingEdited();
        app->draw(false);
        EXPECT_EQ(app->canvasState.sceneAdditions, additions + (c.onTop ? 1 : 0));
        expectPatchedAsWhole(c.what, paints, damages);
    }
}

// A LINE of several segments: each point adds a segment, selected, and the one before goes back to its own
// colour. Every point is painted alone over the scene, and each step looks as the drawing painted whole.
TEST_F(ScenePatch, EachSegmentOfARunningLineIsPaintedOnTop) {
    const std::vector<std::string> points = {"20,30", "380,370", "30,360", "370,40", "200,210"};
    const auto run = [&](bool whole) {
        std::vector<Snapshot> shown;
        submit("LINE");
        submit(points[0]);
        for (std::size_t i = 1; i < points.size(); ++i) {
            SCOPED_TRACE(points[i]);
            const std::uint64_t paints = app->scenePaints, additions = app->canvasState.sceneAdditions;
            submit(points[i]);
            if (whole) {
                app->sceneCacheValid = false;
                app->draw(false);
            } else {
                EXPECT_EQ(app->scenePaints, paints) << "the scene was painted whole";
                EXPECT_EQ(app->canvasState.sceneAdditions, additions + 1);
            }
            shown.push_back(canvas());
        }
        submit("");
        return shown;
    };
    const std::vector<Snapshot> whole = run(true);
    for (std::size_t i = 1; i < points.size(); ++i) app->commands.undo();
    app->document.clearSelection();
    app->document.lineContinuationPoint.reset();
    app->sceneCacheValid = false;
    app->draw(false);
    const std::vector<Snapshot> patched = run(false);
    ASSERT_EQ(patched.size(), whole.size());
    for (std::size_t k = 0; k < whole.size(); ++k) {
        std::size_t differ = 0;
        for (std::size_t i = 0; i < whole[k].rgb.size(); ++i) differ += patched[k].rgb[i] != whole[k].rgb[i];
        EXPECT_EQ(differ, 0u) << "segment " << k + 1 << ": pixels that differ from the scene painted whole";
    }
}

// LINE points typed while the exact scene after a wheel notch is painted between events: each segment goes
// alone over the kept scene shown moved (not with every entity crossing its tiles, which at a million entities
// are hundreds of thousands), and the exact scene that follows looks as the drawing painted whole.
TEST_F(ScenePatch, SegmentsTypedWhileTheExactSceneIsPaintedGoOverTheMovedScene) {
    const Rect area = app->layout().canvas;
    const int x = area.x + area.width / 2, y = area.y + area.height / 2;
    submit("LINE");
    submit("20,30");
    double steps = 1.0;
    for (const char* point : {"380,370", "30,360", "370,40", "200,210"}) {
        SCOPED_TRACE(point);
        app->canvas.wheelZoomAt(x, y, steps);
        steps = -steps;
        ASSERT_TRUE(app->canvas.scenePending()) << "no exact scene follows the notch";
        const Snapshot before = canvas();
        const std::uint64_t paints = app->scenePaints, damages = app->canvasState.sceneDamages,
                            additions = app->canvasState.sceneAdditions;
        submit(point);
        EXPECT_EQ(app->scenePaints, paints) << "the scene was painted whole";
        EXPECT_TRUE(app->canvas.scenePending());
        EXPECT_GT(app->canvasState.sceneDamages, damages) << "the segment was not painted";
        EXPECT_EQ(app->canvasState.sceneDamages - damages, app->canvasState.sceneAdditions - additions)
            << "tiles were painted again with what crosses them";
        EXPECT_FALSE(canvas().rgb == before.rgb) << "the segment does not show";
    }
    app->canvas.finishScene();
    app->draw(true);
    ASSERT_FALSE(app->canvas.scenePending());
    expectShownAsWhole("the exact scene");
}

// LINE points typed while the exact scene after a wheel notch is half painted, each scene finished before the
// next notch, so the segment before, selected until the point deselects it, lies in the kept scene: the point
// paints the two segments alone over the moved scene (not every entity crossing their tiles) and the scene goes
// on rather than starting over; each finished scene looks as the drawing painted whole at that step.
TEST_F(ScenePatch, APointTypedDuringAHalfPaintedSceneGoesOnTopAndLetsTheSceneGoOn) {
    // A block instance whose lines cross every segment: a whole painting paints it over them, the finished
    // scenes must too.
    Document& d = app->document;
    EntityStyle member = d.currentEntityStyle();
    member.flags = style_flags::kComponentOnly;
    member.color = 0x80FFFF;
    const std::vector<std::uint64_t> leaves{d.geometry.addLine({0, 200}, {400, 200}, member),
                                            d.geometry.addLine({200, 0}, {200, 400}, member)};
    d.blocks.instantiate(d.blocks.define("X", leaves, d.geometry, -1.0f), {{0, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    app->sceneCacheValid = false;
    app->draw(false);
    const Rect area = app->layout().canvas;
    const int x = area.x + area.width / 2, y = area.y + area.height / 2;
    const std::vector<std::string> points = {"20,30", "380,370", "30,360", "370,40", "200,210"};
    const auto run = [&](bool whole, std::vector<Snapshot>& shown) {
        submit("LINE");
        submit(points[0]);
        double steps = 1.0;
        for (std::size_t i = 1; i < points.size(); ++i) {
            SCOPED_TRACE(points[i]);
            app->canvas.wheelZoomAt(x, y, steps);
            steps = -steps;
            ASSERT_TRUE(app->canvas.scenePending()) << "no exact scene follows the notch";
            sliceCutShort();
            ASSERT_TRUE(app->canvas.scenePending());
            const auto job = app->canvasState.sceneJob;
            const std::uint64_t paints = app->scenePaints, damages = app->canvasState.sceneDamages,
                                additions = app->canvasState.sceneAdditions;
            submit(points[i]);
            if (!whole) {
                EXPECT_EQ(app->scenePaints, paints) << "the scene was painted whole";
                EXPECT_EQ(app->canvasState.sceneJob, job) << "the exact scene started over";
                EXPECT_EQ(app->canvasState.sceneDamages - damages, 1u) << "the segment was not painted";
                EXPECT_EQ(app->canvasState.sceneAdditions - additions, 1u)
                    << "tiles were painted again with what crosses them";
            }
            app->canvas.finishScene();
            app->draw(true);
            ASSERT_FALSE(app->canvas.scenePending());
            if (whole) {
                app->sceneCacheValid = false;
                app->draw(false);
            } else {
                EXPECT_EQ(app->scenePaints, paints) << "the finished scene was painted whole";
            }
            shown.push_back(canvas());
        }
        submit("");
    };
    const Vec2 center = app->canvasState.viewCenter;
    const double zoom = app->canvasState.zoom;
    std::vector<Snapshot> whole, patched;
    run(true, whole);
    for (std::size_t i = 1; i < points.size(); ++i) app->commands.undo();
    app->document.clearSelection();
    app->document.lineContinuationPoint.reset();
    app->canvasState.viewCenter = center;
    app->canvasState.zoom = zoom;
    app->sceneCacheValid = false;
    app->draw(false);
    run(false, patched);
    ASSERT_EQ(patched.size(), points.size() - 1);
    ASSERT_EQ(whole.size(), points.size() - 1);
    for (std::size_t k = 0; k < whole.size(); ++k) {
        ASSERT_EQ(patched[k].rgb.size(), whole[k].rgb.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < whole[k].rgb.size(); ++i) differ += patched[k].rgb[i] != whole[k].rgb[i];
        EXPECT_EQ(differ, 0u) << "segment " << k + 1 << ": pixels that differ from the scene painted whole";
    }
}

// Many LINE points typed while one exact scene is painted: each costs its own segment over the preview, not a
// repaint of every segment typed since the notch (a few dozen of those crossing a view are more tiles than a
// patch takes, and the scene was then painted whole), and the scene goes on rather than starting over; once
// done, the segments typed meanwhile go over it and it looks as the drawing painted whole.
TEST_F(ScenePatch, ManySegmentsTypedDuringOneExactSceneCostTheirOwn) {
    const Rect area = app->layout().canvas;
    app->canvas.wheelZoomAt(area.x + area.width / 2, area.y + area.height / 2, 1.0);
    ASSERT_TRUE(app->canvas.scenePending());
    const auto job = app->canvasState.sceneJob;
    const std::uint64_t paints = app->scenePaints;
    // Points across the view, so every segment shows.
    const Vec2 low = app->canvas.screenToWorld(area.x + 40, area.bottom() - 40);
    const Vec2 high = app->canvas.screenToWorld(area.right() - 40, area.y + 40);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const auto point = [&] {
        return std::to_string(low.x + (high.x - low.x) * u(rng)) + "," +
               std::to_string(low.y + (high.y - low.y) * u(rng));
    };
    submit("LINE");
    submit(point());
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        const std::uint64_t damages = app->canvasState.sceneDamages, additions = app->canvasState.sceneAdditions;
        submit(point());
        ASSERT_EQ(app->scenePaints, paints) << "the scene was painted whole";
        EXPECT_EQ(app->canvasState.sceneDamages - damages, 1u);
        EXPECT_EQ(app->canvasState.sceneAdditions - additions, 1u) << "tiles were painted with what crosses them";
        ASSERT_EQ(app->canvasState.sceneJob, job) << "the exact scene started over";
    }
    app->canvas.finishScene();
    app->draw(true);
    ASSERT_FALSE(app->canvas.scenePending());
    EXPECT_EQ(app->scenePaints, paints) << "the finished scene was painted whole";
    expectShownAsWhole("the exact scene");
}

// An entity the exact scene under way paints, moved meanwhile: the move goes over the preview and the scene
// starts over (an addition it does not paint lets it go on), so it never shows the entity where it was.
TEST_F(ScenePatch, AnEntityMovedDuringTheExactSceneStartsItOver) {
    const Rect area = app->layout().canvas;
    app->canvas.wheelZoomAt(area.x + area.width / 2, area.y + area.height / 2, 1.0);
    ASSERT_TRUE(app->canvas.scenePending());
    sliceCutShort();
    ASSERT_TRUE(app->canvas.scenePending());
    const auto job = app->canvasState.sceneJob;
    const std::uint64_t paints = app->scenePaints;
    app->document.geometry.transform(app->document.geometry.entityIds().front(), Mat3::translation(3, 0));
    app->canvas.markDrawingEdited();
    app->draw(false);
    EXPECT_EQ(app->scenePaints, paints) << "the scene was painted whole";
    ASSERT_TRUE(app->canvas.scenePending());
    EXPECT_NE(app->canvasState.sceneJob, job) << "the scene went on with the entity where it was";
    app->canvas.finishScene();
    app->draw(true);
    EXPECT_EQ(app->scenePaints, paints) << "the finished scene was painted whole";
    expectShownAsWhole("the exact scene");
}

// A drawing opened is shown at once with its scene painted between events, not before the window takes input;
// a line drawn meanwhile goes over what is shown, and the finished scene looks as the drawing painted whole.
TEST_F(ScenePatch, AnOpenedDrawingIsPaintedBetweenEvents) {
    const ov::testing::TempDir dir{"orv-scene-open"};
    const std::filesystem::path file = dir.path() / "tangle.ovbin";
    std::string error;
    ASSERT_TRUE(BinaryFormat::save(app->document, file, &error)) << error;
    app->flows.openDocumentPath(file);
    ASSERT_EQ(app->document.geometry.entityIds().size(), 642u) << app->statusText;
    ASSERT_TRUE(app->canvas.scenePending()) << "the scene was painted before the window took input";
    const std::uint64_t paints = app->scenePaints;
    submit("LINE");
    submit("20,30");
    submit("380,370");
    submit("");
    EXPECT_EQ(app->scenePaints, paints) << "the scene was painted whole for the line";
    ASSERT_TRUE(app->canvas.scenePending());
    app->canvas.finishScene();
    app->draw(true);
    ASSERT_FALSE(app->canvas.scenePending());
    EXPECT_EQ(app->scenePaints, paints);
    expectShownAsWhole("the opened drawing");
}

// Ctrl+Z after lines drawn one after another puts back the pixels that lay under each, newest first, without
// painting a tile: each step shows what a whole painting of the drawing at that step shows.
TEST_F(ScenePatch, LinesTakenBackPutBackWhatLayUnderThem) {
    const std::vector<std::pair<const char*, const char*>> lines = {
        {"20,30", "380,370"}, {"190,190", "204,199"}, {"150,250", "900,-400"}};
    const auto draw = [&](const std::pair<const char*, const char*>& line) {
        submit("LINE");
        submit(line.first);
        submit(line.second);
        submit("");
    };
    // What a whole painting shows with the first i lines drawn and nothing selected, as after Ctrl+Z; then the
    // drawing as it was.
    std::vector<Snapshot> whole{canvas()};
    for (const auto& line : lines) {
        draw(line);
        app->document.clearSelection();
        app->document.lineContinuationPoint.reset();
        app->sceneCacheValid = false;
        app->draw(false);
        whole.push_back(canvas());
    }
    for (std::size_t i = 0; i < lines.size(); ++i) app->commands.undo();
    app->sceneCacheValid = false;
    app->draw(false);
    ASSERT_TRUE(canvas().rgb == whole[0].rgb);

    const std::uint64_t paints = app->scenePaints;
    for (const auto& line : lines) draw(line);
    for (std::size_t i = lines.size(); i-- > 0;) {
        SCOPED_TRACE("line " + std::to_string(i));
        const std::uint64_t restores = app->canvasState.sceneRestores;
        app->commands.undo();
        EXPECT_EQ(app->canvasState.sceneRestores, restores + 1) << "the tiles were painted again";
        const Snapshot now = canvas();
        ASSERT_EQ(now.rgb.size(), whole[i].rgb.size());
        std::size_t differ = 0;
        for (std::size_t k = 0; k < now.rgb.size(); ++k) differ += now.rgb[k] != whole[i].rgb[k];
        EXPECT_EQ(differ, 0u) << "pixels that differ from the scene painted whole";
    }
    EXPECT_EQ(app->scenePaints, paints) << "the scene was painted whole";
}

// A drawn line gone again puts back what lay under it only when nothing else changed since: another entity
// added, moved, selected or erased there is painted as a whole painting shows it.
TEST_F(ScenePatch, ALineGoneAgainPutsBackItsTilesOnlyWhenNothingElseChanged) {
    Document& d = app->document;
    const std::uint64_t crossing = d.geometry.addLine({195, 150}, {195, 250}, d.currentEntityStyle());
    app->sceneCacheValid = false;
    app->draw(false);
    struct Case {
        const char* what;
        std::function<void()> edit;
        bool restored;
    };
    const Case cases[] = {
        {"the line alone", [] {}, true},
        {"a line added there",
         [&] {
             d.geometry.addLine({200, 160}, {200, 240}, d.currentEntityStyle());
         },
         false},
        {"a line moved there", [&] { d.geometry.transform(crossing, Mat3::translation(4, 0)); }, false},
        {"a line selected there", [&] { d.selectedEntities = {crossing}; }, false},
        {"a line erased there", [&] { d.geometry.erase(crossing); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        submit("LINE");
        submit("150,200");
        submit("250,204");
        submit("");
        const std::uint64_t drawn = d.geometry.entityIds().back();
        const std::uint64_t paints = app->scenePaints, damages = app->canvasState.sceneDamages,
                            restores = app->canvasState.sceneRestores;
        ASSERT_TRUE(d.geometry.erase(drawn));
        c.edit();
        app->canvas.markDrawingEdited();
        app->draw(false);
        EXPECT_EQ(app->canvasState.sceneRestores, restores + (c.restored ? 1 : 0));
        expectPatchedAsWhole(c.what, paints, damages);
        d.clearSelection();
        app->sceneCacheValid = false;
        app->draw(false);
    }
}

// Texts painted again in part when a change's tiles cut through their lettering, wherever the lettering lies
// from the insertion point: turned, aligned right, hanging from it or centred above it. Each
// short line goes over the text's ink farthest from its insertion point.
TEST_F(ScenePatch, TextCutByChangedTilesLooksAsTheScenePaintedWhole) {
    Document& d = app->document;
    EntityStyle style = d.currentEntityStyle();
    style.flags = 0;
    TextAlignment right;
    right.horizontal = text_align::kRight;
    TextAlignment hanging;
    hanging.vertical = text_align::kTop;
    TextAlignment centredBottom;
    centredBottom.horizontal = text_align::kCenter;
    centredBottom.vertical = text_align::kBottom;
    struct Case {
        const char* what;
        Vec2 at;
        const char* text;
        double rotation;
        TextAlignment alignment;
        std::uint32_t colour;
    };
    // Tall enough that their lettering reaches well past the pad of the tiles around the lines.
    const Case cases[] = {{"a long text", {40, 250}, "LONG TEXT", 0.0, {}, 0xFF8000},
                          {"a right-aligned text", {380, 240}, "RIGHT", 0.0, right, 0x00FFFF},
                          {"a hanging text", {40, 150}, "Hgyp", 0.0, hanging, 0xFF00FF},
                          {"a turned text", {300, 110}, "TURNED", 2.2, {}, 0xC0FF80},
                          {"an upright text", {200, 110}, "UP", 1.5707963, centredBottom, 0xFFC0C0}};
    for (const Case& c : cases) {
        style.color = c.colour;
        d.geometry.addText(c.at, c.text, 20.0, c.rotation, style, {}, false, 0.0, 1.2, c.alignment);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app->sceneCacheValid = false;
        app->draw(false);
        const Snapshot shown = canvas();
        const auto [ax, ay] = app->canvas.worldToScreen(c.at);
        int fx = 0, fy = 0;
        long farthest = -1;
        for (int y = shown.area.y; y < shown.area.y + shown.area.height; ++y)
            for (int x = shown.area.x; x < shown.area.x + shown.area.width; ++x) {
                const long dist = long(x - ax) * (x - ax) + long(y - ay) * (y - ay);
                if (shown.at(x, y) == c.colour && dist > farthest) {
                    farthest = dist;
                    fx = x;
                    fy = y;
                }
            }
        ASSERT_GT(farthest, 100) << "no lettering away from the insertion point";
        const Vec2 from = app->canvas.screenToWorld(fx, fy);
        std::uint64_t paints = app->scenePaints, damages = app->canvasState.sceneDamages;
        submit("LINE");
        submit(std::to_string(from.x) + "," + std::to_string(from.y));
        submit(std::to_string(from.x + 1.0) + "," + std::to_string(from.y + 0.5));
        submit("");
        expectPatchedAsWhole(std::string(c.what) + ": drawn", paints, damages);
        paints = app->scenePaints;
        damages = app->canvasState.sceneDamages;
        app->commands.undo();
        expectPatchedAsWhole(std::string(c.what) + ": undone", paints, damages);
    }
}

}  // namespace
}  // namespace ov::app_test
