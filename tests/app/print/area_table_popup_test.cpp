// The area table popup in the window: AREACSV opens it on the current layer, the list scrolls to keep the
// highlight in view, the summary is the highlighted layer's area table, and SAVE CSV confirms only a layer
// with regions.

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "pixel_probe.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

int midX(const Rect& r) { return r.x + r.width / 2; }
int midY(const Rect& r) { return r.y + r.height / 2; }

class AreaCsvPopup : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        ASSERT_NEAR(app->paintState.metrics.scale, 1.0f, 0.001f);  // design sizes at 96 dpi
    }
    ov::app::AreaCsvState& st() { return app->areaCsvState; }
    std::uint32_t addLayer(const std::string& name) { return *app->document.layers.create(name); }
    void square(std::uint32_t layer, double x, double side) {
        EntityStyle style;
        style.layer = layer;
        const std::vector<Vec2> p{{x, 0}, {x + side, 0}, {x + side, side}, {x, side}};
        app->document.geometry.addPath(p, true, EntityType::Polyline, style);
    }
    void click(const Rect& r) {
        button(ButtonPress, 1, midX(r), midY(r));
        button(ButtonRelease, 1, midX(r), midY(r));
    }
    void openPopup() {
        submit("AREACSV");
        app->draw(true);
    }
};

TEST_F(AreaCsvPopup, OpensOnTheCurrentLayerWithItsSummary) {
    const std::uint32_t walls = addLayer("walls");
    square(walls, 0, 1000);
    square(walls, 5000, 2000);
    // Four lines that close, and one that does not.
    EntityStyle style;
    style.layer = walls;
    const std::vector<Vec2> c{{0, 9000}, {100, 9000}, {100, 9100}, {0, 9100}};
    for (int i = 0; i < 4; ++i) app->document.geometry.addLine(c[i], c[(i + 1) % 4], style);
    app->document.geometry.addLine({0, -50}, {80, -50}, style);
    app->document.layers.setCurrent(walls);
    openPopup();
    ASSERT_TRUE(st().areaCsvVisible);
    EXPECT_EQ(app->statusText, "Area CSV: select a layer first");
    EXPECT_EQ(st().areaCsvSelected, 1u);
    EXPECT_EQ(st().areaCsvFirstRow, 0u);
    EXPECT_FALSE(app->flowsState.areaCsvLayerChosen);
    EXPECT_EQ(st().summary, "Regions: 3   Area: 5.010 m2   Open edges: 1");
    ASSERT_EQ(st().rowLabels.size(), 2u);
    EXPECT_EQ(st().rowLabels[0], "   0");
    EXPECT_EQ(st().rowLabels[1], "\xE2\x97\x8F walls");
    // Centred in the window, 560 x 520; nine rows fit; the highlighted row is an accent surface.
    EXPECT_EQ(st().popup, (Rect{(app->windowWidth - 560) / 2, (app->windowHeight - 520) / 2, 560, 520}));
    EXPECT_EQ(st().areaCsvVisibleRows, 9u);
    EXPECT_EQ(st().rows[1], (Rect{st().popup.x + 22, st().popup.y + 76 + 33, 560 - 44, 30}));
    EXPECT_EQ(probe(*app, st().rows[1].x + 4, midY(st().rows[1])), rgbOf(*app, app->paintState.accentPixel));
    EXPECT_NE(probe(*app, st().rows[0].x + 4, midY(st().rows[0])), rgbOf(*app, app->paintState.accentPixel));
    // The pointer over the canvas is over the popup, not the drawing.
    app->pointerInside = true;
    app->lastPointerX = app->layout().canvas.x + 5;
    app->lastPointerY = app->layout().canvas.y + 5;
    EXPECT_FALSE(app->canvas.canvasPointerState());

    // The highlight moves to layer 0 and the summary follows: nothing there.
    click(st().rows[0]);
    EXPECT_EQ(st().areaCsvSelected, 0u);
    EXPECT_EQ(st().summary, "Regions: 0   Area: 0.000 m2   Open edges: 0");
}

TEST_F(AreaCsvPopup, TheTenthLayerOpensWithTheSixthOnTop) {
    std::vector<std::uint32_t> ids{0};
    for (int i = 1; i < 20; ++i) ids.push_back(addLayer("L" + std::to_string(i)));
    app->document.layers.setCurrent(ids[9]);
    openPopup();
    EXPECT_EQ(st().areaCsvSelected, 9u);
    EXPECT_EQ(st().areaCsvFirstRow, 5u);
    EXPECT_EQ(st().rowLabels.front(), "   L5");

    // Down from the ninth shown row scrolls by one; Up at the top pulls the list back.
    st().areaCsvSelected = 13;
    app->draw(true);
    EXPECT_EQ(st().areaCsvFirstRow, 5u);
    press(XK_Down);
    EXPECT_EQ(st().areaCsvSelected, 14u);
    EXPECT_EQ(st().areaCsvFirstRow, 6u);
    for (int i = 0; i < 30; ++i) press(XK_Down);
    EXPECT_EQ(st().areaCsvSelected, 19u);  // never past the last layer
    EXPECT_EQ(st().areaCsvFirstRow, 11u);
    for (int i = 0; i < 30; ++i) button(ButtonPress, 4, midX(st().popup), midY(st().popup));
    EXPECT_EQ(st().areaCsvSelected, 0u);
    EXPECT_EQ(st().areaCsvFirstRow, 0u);
    click(st().down);
    click(st().down);
    EXPECT_EQ(st().areaCsvSelected, 2u);
    click(st().up);
    EXPECT_EQ(st().areaCsvSelected, 1u);
    EXPECT_EQ(app->commandLineState.commandText, "");  // the keys never reached the command line
}

TEST_F(AreaCsvPopup, OneLayerMarksAndUpDownAtTheEnds) {
    const std::uint32_t hidden = addLayer("hidden");
    const std::uint32_t frozen = addLayer("frozen");
    app->document.layers.setOn(hidden, false);
    app->document.layers.setFrozen(frozen, true);
    square(frozen, 0, 1000);
    openPopup();
    EXPECT_EQ(st().rowLabels[1], "   hidden  [hidden/frozen]");
    EXPECT_EQ(st().rowLabels[2], "   frozen  [hidden/frozen]");
    press(XK_Down);
    press(XK_Down);
    EXPECT_EQ(st().summary, "Regions: 0   Area: 0.000 m2   Open edges: 0");  // frozen layers count nothing

    // A drawing of layer 0 alone: one row, and UP and DOWN do nothing.
    app->document.layers.erase(hidden);
    app->document.layers.erase(frozen);
    st().areaCsvSelected = 0;
    app->draw(true);
    ASSERT_EQ(st().rowLabels.size(), 1u);
    click(st().up);
    click(st().down);
    EXPECT_EQ(st().areaCsvSelected, 0u);
    EXPECT_TRUE(st().areaCsvVisible);
}

TEST_F(AreaCsvPopup, ConfirmNeedsRegionsAndCancelCloses) {
    const std::uint32_t walls = addLayer("walls");
    square(walls, 0, 1000);
    openPopup();
    press(XK_Return);  // layer 0 has nothing
    EXPECT_TRUE(st().areaCsvVisible);
    EXPECT_EQ(app->statusText, "Area CSV: selected layer has no valid closed regions");
    EXPECT_FALSE(app->flowsState.areaCsvLayerChosen);
    press(XK_Down);
    click(st().save);
    EXPECT_FALSE(st().areaCsvVisible);
    EXPECT_TRUE(app->flowsState.areaCsvLayerChosen);
    EXPECT_EQ(app->flowsState.areaCsvLayerId, walls);
    // The destination is asked for next, in the file dialog.
    EXPECT_EQ(app->statusText, "Select file in Ubuntu system dialog");
    EXPECT_EQ(app->flowsState.fileChooser.action, ov::linux_ui::PendingFileAction::AreaCsv);
    settleFileDialog();

    openPopup();
    EXPECT_FALSE(app->flowsState.areaCsvLayerChosen);
    press(XK_Escape);
    EXPECT_FALSE(st().areaCsvVisible);
    EXPECT_EQ(app->statusText, "Area CSV cancelled");
    openPopup();
    click(st().cancel);
    EXPECT_FALSE(st().areaCsvVisible);
    EXPECT_EQ(app->statusText, "Area CSV cancelled");
    // A right press and a press outside the popup do nothing while it is shown.
    openPopup();
    button(ButtonPress, 3, midX(app->layout().canvas), midY(app->layout().canvas));
    button(ButtonPress, 1, 2, 2);
    EXPECT_TRUE(st().areaCsvVisible);
}

TEST_F(AreaCsvPopup, ASmallWindowHidesItButKeysStillAct) {
    addLayer("walls");
    app->windowWidth = 600;
    app->windowHeight = 360;
    app->rebuildLayout();
    openPopup();
    EXPECT_TRUE(st().areaCsvVisible);
    EXPECT_TRUE(st().popup.empty());
    EXPECT_TRUE(st().rows.empty());
    press(XK_Down);
    EXPECT_EQ(st().areaCsvSelected, 1u);
    press(XK_Escape);
    EXPECT_FALSE(st().areaCsvVisible);
}

}  // namespace
}  // namespace ov::app_test
