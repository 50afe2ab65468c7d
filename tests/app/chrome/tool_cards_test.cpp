// The tool cards and the flyout of the hovered card: which rows each card shows, where the flyout and its
// buttons go at two UI scales and button scales, hover, the wheel, presses, and what is painted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "app/chrome/tool_cards.h"
#include "app_fixture.h"
#include "pixel_probe.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {
namespace {

using ui_common::CardFlyoutFrame;
using ui_common::CardFlyoutGeometry;
using ui_common::cardFlyoutRows;
using ui_common::layoutCardFlyout;

constexpr const char* kPlannedText =
    "Revit Family (.rfa/.rvt) import/export: planned, not implemented. No file conversion performed.";

TEST(ToolCardRows, TheFlyoutsShowSeventySevenRowsEachCardItsOwnInTableOrder) {
    std::vector<const ui_common::ToolCommand*> shown;
    for (std::int32_t card = 0; card < 9; ++card) {
        const auto rows = cardFlyoutRows(card);
        ASSERT_FALSE(rows.empty()) << card;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->card, card) << rows[i]->label;
            if (i > 0) {
                EXPECT_LT(rows[i - 1], rows[i]) << "table order on card " << card;
            }
        }
        shown.insert(shown.end(), rows.begin(), rows.end());
    }
    EXPECT_EQ(shown.size(), 77u);
    std::set<std::string_view> hidden;
    for (const ui_common::ToolCommand& row : ui_common::kCommands)
        if (std::find(shown.begin(), shown.end(), &row) == shown.end()) hidden.insert(row.command);
    EXPECT_EQ(hidden, (std::set<std::string_view>{"GRID", "$REFRESH"}));
    // Output with its 21 buttons; the two BOUNDARY rows each on its own card.
    EXPECT_EQ(cardFlyoutRows(7).size(), 21u);
    EXPECT_EQ(cardFlyoutRows(2)[4]->command, "HATCHGENERATEBOUNDARY");
    EXPECT_EQ(cardFlyoutRows(7)[2]->command, "$PLOTBOUNDARY");
    EXPECT_EQ(cardFlyoutRows(8)[0]->command, "RUDEZAV");  // stands among the Output rows of the table
    EXPECT_TRUE(cardFlyoutRows(-1).empty());
    EXPECT_TRUE(cardFlyoutRows(9).empty());
}

// The Output card of the default window at scale 1: card {12, 459, 46, 48}, dock band 46, work area down to 804.
const CardFlyoutFrame kOutputFrame{Rect{12, 459, 46, 48}, 46, 804, 1.0f, 1.0f, 1.0f};

TEST(ToolCardFlyoutLayout, OutputRowsWrapAndOverflowAtScaleOne) {
    const CardFlyoutGeometry g = layoutCardFlyout(7, kOutputFrame, 0);
    // The box overlaps the card by 2 pixels; the top is held 220 above the work area's bottom.
    EXPECT_EQ(g.box, (Rect{56, 454, 292, 338}));
    EXPECT_EQ(g.viewport, (Rect{68, 490, 268, 290}));
    EXPECT_EQ(g.maxScroll, 246);
    // Row by row: the labels and the row's top; x from 68, 7 apart, wrapping at 336.
    const std::vector<std::pair<int, std::vector<std::string>>> rows{
        {494, {"PLOT", "SCALE 1:N"}},
        {563, {"BOUNDARY", "PDF"}},
        {624, {"DWG OUT", "SVG IN"}},
        {685, {"SVG OUT", "PDF IN"}},
        {746, {"AI IN", "IMAGE"}},
        {807, {"DWG IN", "LAYERS IN"}},
        {868, {"MAKE2D", "CTB", "NEW CTB"}},
        {923, {"AREA CSV", "RFA IN · LATER", "RFA OUT · LATER"}},
        {978, {"CTB ON/OFF", "3DM IN", "3DM OUT"}},
    };
    std::size_t k = 0;
    for (const auto& [top, labels] : rows) {
        int x = 68;
        for (const std::string& label : labels) {
            ASSERT_LT(k, g.items.size());
            const ButtonRect& item = g.items[k++];
            EXPECT_EQ(item.label, label);
            EXPECT_EQ(item.rect.x, x) << label;
            EXPECT_EQ(item.rect.y, top) << label;
            x += item.rect.width + 7;
        }
    }
    EXPECT_EQ(k, g.items.size());
    EXPECT_EQ(g.items[0].rect, (Rect{68, 494, 118, 62}));
    EXPECT_EQ(g.items[3].rect, (Rect{149, 563, 94, 54}));
    EXPECT_EQ(g.items[20].rect, (Rect{230, 978, 74, 48}));

    // Scrolled: every button moves up by the offset, which stops at the maximum.
    const CardFlyoutGeometry s70 = layoutCardFlyout(7, kOutputFrame, 70);
    EXPECT_EQ(s70.scroll, 70);
    for (std::size_t i = 0; i < g.items.size(); ++i) EXPECT_EQ(s70.items[i].rect.y, g.items[i].rect.y - 70);
    EXPECT_EQ(layoutCardFlyout(7, kOutputFrame, 1000).scroll, 246);
    EXPECT_EQ(layoutCardFlyout(7, kOutputFrame, -5).scroll, 0);
    EXPECT_EQ(layoutCardFlyout(7, kOutputFrame, 70).box, g.box);
}

TEST(ToolCardFlyoutLayout, TheBoxTopStaysBetweenTheDockAndTheWorkAreaBottom) {
    struct Case {
        int cardY, workBottom, top;
    } cases[] = {
        {300, 804, 295},  // card top − 5
        {700, 804, 584},  // work-area bottom − 220
        {30, 804, 58},    // never above the band + 12
        {300, 200, 58},   // a tiny work area: the band rule wins
    };
    for (const Case& c : cases) {
        CardFlyoutFrame frame = kOutputFrame;
        frame.card.y = c.cardY;
        frame.workBottom = c.workBottom;
        const CardFlyoutGeometry g = layoutCardFlyout(6, frame, 0);
        EXPECT_EQ(g.box.y, c.top) << c.cardY;
        EXPECT_EQ(g.items[0].rect.y, c.top + 40) << c.cardY;
        EXPECT_GE(g.box.height, 44) << c.cardY;  // never lower than the title
    }
    // The Layers card fits: its box ends 12 below its last row and it does not scroll.
    const CardFlyoutGeometry layers = layoutCardFlyout(6, kOutputFrame, 50);
    EXPECT_EQ(layers.box.bottom(), layers.items.back().rect.bottom() + 12);
    EXPECT_EQ(layers.maxScroll, 0);
    EXPECT_EQ(layers.scroll, 0);
    EXPECT_TRUE(layoutCardFlyout(9, kOutputFrame, 0).items.empty());
    EXPECT_TRUE(layoutCardFlyout(-1, kOutputFrame, 0).box.empty());
}

TEST(ToolCardFlyoutLayout, AButtonWiderThanTheRowKeepsARowOfItsOwnNarrowedToIt) {
    CardFlyoutFrame frame = kOutputFrame;
    frame.buttonScale = 3.0f;  // tier 0 is 354 wide, the row 336 − 24 = 312
    const CardFlyoutGeometry g = layoutCardFlyout(1, frame, 0);
    ASSERT_GE(g.items.size(), 3u);
    EXPECT_EQ(g.box.width, 336);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(g.items[i].rect.x, g.box.x + 12);
        EXPECT_EQ(g.items[i].rect.width, 312);
    }
    // The next button starts its own row below, counted from its full height plus the gap.
    EXPECT_EQ(g.items[1].rect.y, g.items[0].rect.bottom() + 7);
}

// The App with the given UI size and button scale (the test server has 96 dpi, so the UI size is the scale).
class ToolCards : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        app->reducedMotion = true;
    }
    int L(double n) const { return scaled(n, app->paintState.metrics.scale); }
    void pointAt(int x, int y) {
        app->lastPointerX = x;
        app->lastPointerY = y;
        app->pointerInside = true;
        app->input.onMotion();
    }
    void hoverCard(int i) {
        const Rect c = app->layout().cardSlots[static_cast<std::size_t>(i)];
        pointAt(c.x + c.width / 2, c.y + c.height / 2);
        ASSERT_EQ(app->chromeState.hoveredCard, i);
    }
    const ButtonRect& item(const std::string& command) {
        for (const ButtonRect& b : app->chromeState.cardFlyoutItems)
            if (b.command == command) return b;
        ADD_FAILURE() << command << " not in the flyout";
        static const ButtonRect none;
        return none;
    }
    void click(int x, int y) {
        button(ButtonPress, Button1, x, y);
        button(ButtonRelease, Button1, x, y);
    }
    void wheel(unsigned number, int x, int y) { button(ButtonPress, number, x, y); }
};

TEST_F(ToolCards, EveryCardsFlyoutFollowsTheScaleAndTheButtonScale) {
    struct Case {
        float uiSize, buttonScale;
        int boxWidth;
        int tiers[3][2];
    } cases[] = {
        {1.0f, 1.0f, 292, {{118, 62}, {94, 54}, {74, 48}}},
        {1.4f, 1.0f, 409, {{165, 87}, {132, 76}, {104, 67}}},
        {1.0f, 1.3f, 310, {{153, 81}, {122, 70}, {96, 62}}},
        {1.4f, 0.8f, 392, {{132, 69}, {105, 60}, {83, 54}}},
    };
    for (const Case& c : cases) {
        app->paintState.displaySettings.uiSize = c.uiSize;
        app->paintState.displaySettings.buttonScale = c.buttonScale;
        app->screenDpi = 96.0f;  // the server's size in millimetres rounds it
        app->rebuildLayout();
        ASSERT_FLOAT_EQ(app->paintState.metrics.scale, c.uiSize);
        const std::string at = "UI size " + std::to_string(c.uiSize) + " buttons " + std::to_string(c.buttonScale);
        for (int card = 0; card < 9; ++card) {
            hoverCard(card);
            const Rect slot = app->layout().cardSlots[static_cast<std::size_t>(card)];
            const Rect box = app->chromeState.cardFlyoutBox;
            EXPECT_EQ(box.x, slot.right() - L(2)) << at;
            EXPECT_EQ(box.width, c.boxWidth) << at;
            const auto rows = cardFlyoutRows(card);
            const auto& items = app->chromeState.cardFlyoutItems;
            ASSERT_EQ(items.size(), rows.size()) << at;
            const int left = box.x + L(12), right = box.right() - L(12);
            for (std::size_t i = 0; i < items.size(); ++i) {
                const auto& size = c.tiers[rows[i]->tier];
                EXPECT_EQ(items[i].command, rows[i]->command);
                EXPECT_EQ(items[i].rect.width, size[0]) << at << " " << items[i].label;
                EXPECT_EQ(items[i].rect.height, size[1]) << at << " " << items[i].label;
                EXPECT_LE(items[i].rect.right(), right) << at << " " << items[i].label;
                if (i == 0) {
                    EXPECT_EQ(items[i].rect.x, left);
                } else if (items[i].rect.y == items[i - 1].rect.y) {
                    EXPECT_EQ(items[i].rect.x, items[i - 1].rect.right() + L(7)) << at << " " << items[i].label;
                } else {
                    // A new row only when the button would pass the right limit.
                    EXPECT_GT(items[i - 1].rect.right() + L(7) + size[0], right) << at << " " << items[i].label;
                    EXPECT_EQ(items[i].rect.x, left);
                }
            }
            const Rect vp = app->chromeState.cardFlyoutViewport;
            EXPECT_EQ(vp, (Rect{left, box.y + L(36), box.width - 2 * L(12), std::max(0, box.height - L(36) - L(12))}));
        }
    }
}

TEST_F(ToolCards, HoverOpensTheFlyoutAndKeepsItWhileThePointerMovesIntoIt) {
    const Rect output = app->layout().cardSlots[7];
    hoverCard(7);
    ASSERT_FALSE(app->chromeState.cardFlyoutItems.empty());
    // Straight right from the card into the box: there is no gap to cross.
    const Rect box = app->chromeState.cardFlyoutBox;
    EXPECT_LT(box.x, output.right());
    for (int x = output.right(); x < box.x + 40; x += 3) {
        pointAt(x, output.y + output.height / 2);
        EXPECT_EQ(app->chromeState.hoveredCard, 7) << x;
    }
    // The wheel scrolled it; leaving and coming back opens it at the top again.
    wheel(Button5, box.x + 40, box.y + 60);
    EXPECT_GT(app->chromeState.cardFlyoutScroll, 0);
    pointAt(box.right() + 20, box.y + 60);
    EXPECT_EQ(app->chromeState.hoveredCard, -1);
    EXPECT_TRUE(app->chromeState.cardFlyoutItems.empty());
    EXPECT_TRUE(app->chromeState.cardFlyoutBox.empty());
    hoverCard(7);
    EXPECT_EQ(app->chromeState.cardFlyoutScroll, 0);
    // Another card straight below: its own flyout.
    hoverCard(8);
    EXPECT_EQ(app->chromeState.cardFlyoutItems.front().command, "RUDEZAV");
    // A box holds only its own card open: Output's former place, above the Tools box, closes it.
    ASSERT_LT(box.y + 20, app->chromeState.cardFlyoutBox.y);
    pointAt(box.x + 40, box.y + 20);
    EXPECT_EQ(app->chromeState.hoveredCard, -1);
    // Where the command line lies over a low card (at UI size 1.55) that card does not open.
    app->paintState.displaySettings.uiSize = 1.55f;
    app->rebuildLayout();
    const Rect line = app->layout().commandLine;
    int straddling = -1;
    for (int i = 0; i < 9; ++i) {
        const Rect c = app->layout().cardSlots[static_cast<std::size_t>(i)];
        if (c.y < line.y - 2 && c.bottom() > line.y + 2) straddling = i;
    }
    ASSERT_GE(straddling, 0);
    const int cardX = app->layout().cardSlots[static_cast<std::size_t>(straddling)].x + 5;
    pointAt(cardX, line.y + 2);
    EXPECT_EQ(app->chromeState.hoveredCard, -1);
    pointAt(cardX, line.y - 2);
    EXPECT_EQ(app->chromeState.hoveredCard, straddling);
    app->paintState.displaySettings.uiSize = 1.0f;
    app->rebuildLayout();
    // The pointer leaving the window closes it.
    hoverCard(3);
    app->pointerInside = false;
    EXPECT_TRUE(app->chrome.updateCardHover());
    EXPECT_EQ(app->chromeState.hoveredCard, -1);
    // The version-store workspace has no cards.
    app->canvasState.versionStoreMode = true;
    pointAt(output.x + 5, output.y + 5);
    EXPECT_EQ(app->chromeState.hoveredCard, -1);
}

TEST_F(ToolCards, TheWheelScrollsSeventyPixelsANotchBetweenTopAndMaximum) {
    hoverCard(7);
    const Rect box = app->chromeState.cardFlyoutBox;
    const int maxScroll = app->chromeState.cardFlyoutMaxScroll;
    ASSERT_GT(maxScroll, L(70));
    const int plotY = item("PLOT").rect.y;
    const std::vector<int> down{70, 140, 210, 280, 350};
    for (int expected : down) {
        wheel(Button5, box.x + 20, box.y + 20);
        const int want = std::min(expected, maxScroll);
        EXPECT_EQ(app->chromeState.cardFlyoutScroll, want);
        EXPECT_EQ(item("PLOT").rect.y, plotY - want);
    }
    wheel(Button4, box.x + 20, box.y + 20);
    EXPECT_EQ(app->chromeState.cardFlyoutScroll, maxScroll - 70);
    for (int i = 0; i < 5; ++i) wheel(Button4, box.x + 20, box.y + 20);
    EXPECT_EQ(app->chromeState.cardFlyoutScroll, 0);
    EXPECT_EQ(item("PLOT").rect.y, plotY);
    // A layout that lets everything fit brings the offset back to 0.
    wheel(Button5, box.x + 20, box.y + 20);
    app->windowHeight = 1400;
    app->rebuildLayout();
    EXPECT_EQ(app->chromeState.cardFlyoutMaxScroll, 0);
    EXPECT_EQ(app->chromeState.cardFlyoutScroll, 0);
    // The wheel off the box zooms the canvas as before, not the flyout.
    app->windowHeight = 920;
    app->rebuildLayout();
    const double zoom = app->canvasState.zoom;
    wheel(Button5, box.right() + 50, box.y + 20);
    EXPECT_EQ(app->chromeState.cardFlyoutScroll, 0);
    EXPECT_NE(app->canvasState.zoom, zoom);
}

TEST_F(ToolCards, APressArmsAButtonWhollyInTheViewportAndTheReleaseRunsIt) {
    hoverCard(0);
    const Rect select = item("$SELECT").rect;
    button(ButtonPress, Button1, select.x + 10, select.y + 10);
    EXPECT_EQ(app->chromeState.armedCommand, "$SELECT");
    EXPECT_EQ(app->chromeState.armedRect, select);
    button(ButtonRelease, Button1, select.x + 10, select.y + 10);
    EXPECT_EQ(app->statusText, "Select mode");
    EXPECT_TRUE(app->chromeState.armedCommand.empty());

    // A press on the card itself or on the box between buttons does nothing, and starts no selection window.
    app->statusText = "Ready";
    const Rect card = app->layout().cardSlots[0];
    click(card.x + 5, card.y + 5);
    const Rect box = app->chromeState.cardFlyoutBox;
    click(box.right() - 4, box.y + 4);
    EXPECT_EQ(app->statusText, "Ready");
    EXPECT_TRUE(app->chromeState.armedCommand.empty());
    EXPECT_FALSE(app->canvasState.windowSelecting);
    EXPECT_EQ(app->chromeState.hoveredCard, 0);  // clicks never close it

    // Output, at the top: the row the box's bottom cuts through is not hit, a whole one is.
    hoverCard(7);
    const Rect vp = app->chromeState.cardFlyoutViewport;
    const Rect cut = item("IMPORTAI").rect;
    ASSERT_LT(cut.y, vp.bottom());
    ASSERT_GT(cut.bottom(), vp.bottom());
    button(ButtonPress, Button1, cut.x + 10, cut.y + 10);
    EXPECT_TRUE(app->chromeState.armedCommand.empty());
    button(ButtonRelease, Button1, cut.x + 10, cut.y + 10);
    // Scrolled by a notch the first row lies above the viewport: a press there hits nothing.
    wheel(Button5, vp.x + 5, vp.y + 5);
    const Rect plot = item("PLOT").rect;
    ASSERT_LT(plot.y, vp.y);
    button(ButtonPress, Button1, plot.x + 10, plot.bottom() - 3);
    EXPECT_TRUE(app->chromeState.armedCommand.empty());
    const Rect pdf = item("EXPORTPDF").rect;
    button(ButtonPress, Button1, pdf.x + 10, pdf.y + 10);
    EXPECT_EQ(app->chromeState.armedCommand, "EXPORTPDF");
    button(ButtonRelease, Button1, pdf.right() + 40, pdf.y + 10);  // let go away from it: nothing runs
    EXPECT_TRUE(app->chromeState.armedCommand.empty());
    EXPECT_EQ(app->flowsState.pendingFileAction, 0);
}

TEST_F(ToolCards, APlannedButtonOnlySaysSo) {
    hoverCard(7);
    for (int i = 0; i < 4; ++i)
        wheel(Button5, app->chromeState.cardFlyoutBox.x + 20, app->chromeState.cardFlyoutBox.y + 20);
    for (const char* command : {"$RFA_IMPORT_PLANNED", "$RFA_EXPORT_PLANNED"}) {
        app->statusText = "Ready";
        const Rect r = item(command).rect;
        button(ButtonPress, Button1, r.x + 10, r.y + 10);
        EXPECT_EQ(app->statusText, kPlannedText);
        EXPECT_TRUE(app->chromeState.armedCommand.empty()) << command;
        button(ButtonRelease, Button1, r.x + 10, r.y + 10);
        EXPECT_EQ(app->statusText, kPlannedText);
    }
}

TEST_F(ToolCards, CardsAndFlyoutArePaintedInTheirColours) {
    // Idle cards: panel face with the icon in the muted colour; the hovered one lights up in the accent.
    app->draw(true);
    const std::uint32_t panel = rgbOf(*app, app->paintState.panelPixel);
    const std::uint32_t hover = rgbOf(*app, app->paintState.surfacePixel);
    const std::uint32_t pressed = rgbOf(*app, app->paintState.controlPixel);
    for (std::size_t i = 0; i < 9; ++i) {
        const Rect c = app->layout().cardSlots[i];
        const Snapshot s = grab(*app, Rect{c.x + 4, c.y + 4, c.width - 8, c.height - 8});
        EXPECT_EQ(s.at(c.x + 4, c.y + 4), panel) << i;
        EXPECT_FALSE(inkBox(s, panel).empty()) << "icon of card " << i;
    }
    hoverCard(3);
    app->draw(true);
    const Rect modify = app->layout().cardSlots[3];
    EXPECT_EQ(probe(*app, modify.x + 4, modify.y + 4), hover);
    const Rect box = app->chromeState.cardFlyoutBox;
    EXPECT_EQ(probe(*app, box.right() - 3, box.y + L(33)), panel);  // the box between title and buttons

    // DELETE and EXPLODE are in the warning colours in every theme; the others in the hover colour.
    for (ui_common::ThemeMode theme : {ui_common::ThemeMode::Light, ui_common::ThemeMode::Dark}) {
        app->painter.setTheme(theme);
        app->draw(true);
        for (const char* command : {"DELETE", "EXPLODE"}) {
            const Rect r = item(command).rect;
            EXPECT_EQ(probe(*app, r.x + 6, r.y + r.height / 2), 0xA94D0Au) << command;
        }
        const Rect trim = item("TRIM").rect;
        EXPECT_EQ(probe(*app, trim.x + 6, trim.y + trim.height / 2), rgbOf(*app, app->paintState.surfacePixel));
    }
    app->painter.setTheme(ui_common::ThemeMode::Light);
    // Hovered DELETE, then pressed.
    const Rect del = item("DELETE").rect;
    pointAt(del.x + 10, del.y + 10);
    app->draw(true);
    EXPECT_EQ(probe(*app, del.x + 6, del.y + del.height / 2), 0xC56516u);
    button(ButtonPress, Button1, del.x + 10, del.y + 10);
    EXPECT_EQ(probe(*app, del.x + 6, del.y + del.height / 2), 0x853B08u);
    button(ButtonRelease, Button1, del.right() + 60, del.y + 10);

    // The Output flyout: the scroll hint, planned buttons greyed, cut rows left blank.
    hoverCard(7);
    app->draw(true);
    const Rect out = app->chromeState.cardFlyoutBox;
    const Rect hint{out.right() - L(106), out.y + L(9), L(94), L(20)};
    // Shown whole, not cut with "...", and centred on its place.
    const Rect hintInk = inkBox(grab(*app, Rect{hint.x - 10, hint.y, hint.width + 20, hint.height}), panel);
    EXPECT_GE(hintInk.width, app->painter.textW("WHEEL TO SCROLL", true) - 2);
    EXPECT_NEAR(hintInk.x + hintInk.width / 2.0, hint.x + hint.width / 2.0, 2.0);
    const Rect vp = app->chromeState.cardFlyoutViewport;
    const Rect cut = item("IMPORTAI").rect;
    EXPECT_EQ(probe(*app, cut.x + 6, cut.y + 8), panel);  // inside the viewport, but the button is not whole
    EXPECT_LT(cut.y + 8, vp.bottom());
    for (int i = 0; i < 4; ++i) wheel(Button5, out.x + 20, out.y + 20);
    app->draw(true);
    const Rect rfa = item("$RFA_IMPORT_PLANNED").rect;
    EXPECT_EQ(probe(*app, rfa.x + 4, rfa.y + 4), pressed);
    EXPECT_FALSE(inkBox(grab(*app, Rect{rfa.x + 3, rfa.y + 3, rfa.width - 6, rfa.height - 6}), pressed).empty());

    // A flyout that fits shows no hint.
    hoverCard(6);
    app->draw(true);
    const Rect layers = app->chromeState.cardFlyoutBox;
    EXPECT_TRUE(inkBox(grab(*app, Rect{layers.right() - L(106), layers.y + L(9), L(94), L(20)}), panel).empty());
}

TEST_F(ToolCards, IconsAboveLabelsOrTheLabelAloneCentred) {
    hoverCard(1);
    app->draw(true);
    const std::uint32_t face = rgbOf(*app, app->paintState.surfacePixel);
    auto ink = [&](const std::string& command) {
        const Rect r = item(command).rect;
        return inkBox(grab(*app, Rect{r.x + 4, r.y + 4, r.width - 8, r.height - 8}), face);
    };
    // LINE has a glyph: ink above the label strip; REVCLOUD has none: its label sits mid-face.
    const Rect line = item("LINE").rect;
    const Rect lineInk = ink("LINE");
    EXPECT_LT(lineInk.y, line.bottom() - L(24) - L(4));
    EXPECT_GT(lineInk.bottom(), line.bottom() - L(24));
    const Rect cloud = item("REVCLOUD").rect;
    const Rect cloudInk = ink("REVCLOUD");
    ASSERT_FALSE(cloudInk.empty());
    EXPECT_NEAR(cloudInk.y + cloudInk.height / 2.0, cloud.y + cloud.height / 2.0, 3.0);
}

TEST_F(ToolCards, PopupsHoldTheFacesStillAndTheVersionStoreHidesTheCards) {
    hoverCard(2);
    const Rect card = app->layout().cardSlots[2];
    app->draw(true);
    // Hovered, the face grows by 2 %: one row past the card's own bottom, into the gap below it.
    const std::uint32_t hover = rgbOf(*app, app->paintState.surfacePixel);
    const std::uint32_t gap = probe(*app, card.x + 20, card.bottom() + 2);
    EXPECT_NE(probe(*app, card.x + 20, card.bottom()), gap);
    EXPECT_EQ(probe(*app, card.x + 4, card.y + 4), hover);
    // The shortcut sheet holds surfaces still and leaves the cards in sight (the Display & UI panel would cover
    // the whole window).
    app->panelsState.sheetVisible = true;
    app->draw(true);
    EXPECT_EQ(probe(*app, card.x + 20, card.bottom()), gap);
    EXPECT_EQ(probe(*app, card.x + 4, card.y + 4), hover);
    app->panelsState.sheetVisible = false;

    const Rect box = app->chromeState.cardFlyoutBox;
    const Snapshot shown = grab(*app, box);
    app->canvasState.versionStoreMode = true;
    app->draw(false);
    EXPECT_NE(grab(*app, box), shown);
    EXPECT_NE(probe(*app, card.x + 4, card.y + 4), hover);
    EXPECT_FALSE(app->chrome.toolCardPress(Button1, card.x + 5, card.y + 5));
}

}  // namespace
}  // namespace ov::app_test
