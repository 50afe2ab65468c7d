// The plot-style editor popup in the window: opened by its words, laid out full or compact by the canvas
// size, its pens painted where their rows are, and its clicks, wheel and keys acting on the working table
// only, never on the drawing's.

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "pixel_probe.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

using ov::app::CtbLayout;

int midX(const Rect& r) { return r.x + r.width / 2; }
int midY(const Rect& r) { return r.y + r.height / 2; }

TEST(CtbPopupFit, LayoutBySizeAndScale) {
    struct Case {
        Rect canvas;
        float scale;
        CtbLayout layout;
    };
    const Case cases[] = {
        {{0, 0, 1200, 800}, 1.0f, CtbLayout::Full},    {{0, 0, 700, 500}, 1.0f, CtbLayout::Compact},
        {{0, 0, 250, 500}, 1.0f, CtbLayout::TooSmall}, {{0, 0, 610, 565}, 1.0f, CtbLayout::Full},
        {{0, 0, 609, 565}, 1.0f, CtbLayout::Compact},  {{0, 0, 305, 280}, 1.0f, CtbLayout::Compact},
        {{0, 0, 304, 280}, 1.0f, CtbLayout::TooSmall}, {{0, 0, 1200, 800}, 1.5f, CtbLayout::Compact},
    };
    for (const Case& c : cases) EXPECT_EQ(ov::app::ctbPopupFit(c.canvas, c.scale).layout, c.layout) << c.canvas.width;
    // min(812, width - 20) by min(555, height - 20), centred on the canvas.
    EXPECT_EQ(ov::app::ctbPopupFit({100, 50, 1200, 800}, 1.0f).popup, (Rect{294, 172, 812, 555}));
    EXPECT_EQ(ov::app::ctbPopupFit({0, 0, 700, 500}, 1.0f).popup, (Rect{10, 10, 680, 480}));
}

class CtbEditor : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        // At 96 dpi every design size below rounds to itself.
        ASSERT_NEAR(app->paintState.metrics.scale, 1.0f, 0.001f);
    }
    ov::app::CtbEditorState& st() { return app->ctbEditorState; }
    ov::ui_common::CtbEditSession& session() { return *st().ctbSession; }
    void click(const Rect& r) {
        button(ButtonPress, 1, midX(r), midY(r));
        button(ButtonRelease, 1, midX(r), midY(r));
    }
    void open(const char* word) {
        submit(word);
        app->draw(true);
    }
    int L(double n) const { return scaled(n, app->paintState.metrics.scale); }
};

TEST_F(CtbEditor, CtbcreateShowsTheFullLayoutWithThePensOfTheFirstPage) {
    ASSERT_GE(app->layout().canvas.width, 832);
    ASSERT_GE(app->layout().canvas.height, 575);
    open("CTBCREATE");
    ASSERT_TRUE(app->ctbEditor.shown());
    EXPECT_EQ(app->commandLineState.commandText, "");
    EXPECT_FALSE(st().compactLayout);
    EXPECT_EQ(st().popup, ov::app::ctbPopupFit(app->layout().canvas, app->paintState.metrics.scale).popup);
    EXPECT_TRUE(app->surfaces.modalOpen());
    for (int aci = 1; aci <= 255; ++aci) ASSERT_DOUBLE_EQ(session().table.entries[aci].lineweightMm, 0.25);

    // Row 0 is ACI 1, the selected one: accent behind the number, its DRAW swatch red.
    const Rect row0 = st().aciRows[0];
    const Rect P = st().popup;
    EXPECT_EQ(row0, (Rect{P.x + 16, P.y + 129, 220, std::max((P.height - 185) / 16, 16) - 1}));
    EXPECT_EQ(probe(*app, row0.x + 1, row0.y + 1), rgbOf(*app, app->paintState.accentPixel));
    EXPECT_EQ(probe(*app, row0.x + 52, row0.y + 8), 0xFF0000u);
    // ACI 3 plots in its own green; after MONO every pen plots black.
    EXPECT_EQ(probe(*app, st().aciRows[2].x + 90, st().aciRows[2].y + 8), 0x00FF00u);
    click(st().presets[1]);
    EXPECT_EQ(probe(*app, st().aciRows[2].x + 90, st().aciRows[2].y + 8), 0x000000u);
    EXPECT_EQ(probe(*app, st().aciRows[2].x + 52, st().aciRows[2].y + 8), 0x00FF00u);  // DRAW keeps the ACI colour
    // The swatches show their colours.
    EXPECT_EQ(probe(*app, midX(st().swatches[4]), st().swatches[4].y + 8), 0xFF0000u);
    EXPECT_EQ(probe(*app, midX(st().swatches[8]), st().swatches[8].y + 8), 0x0000FFu);
}

TEST_F(CtbEditor, ClicksPickRowsPagesTogglesSwatchesAndPresets) {
    open("CTBCREATE");
    click(st().aciRows[9]);
    EXPECT_EQ(session().selectedAci, 10);
    click(st().swatches[4]);
    EXPECT_EQ(session().selected().color, 0xFF0000u);
    EXPECT_FALSE(session().selected().useObjectColor);
    // Its PLOT swatch follows: red at 40 % screening.
    click(st().fieldValues[2]);
    for (int i = 0; i < 3; ++i) press(XK_BackSpace);
    typeText("40");
    press(XK_Return);
    app->draw(true);
    EXPECT_EQ(probe(*app, st().aciRows[9].x + 90, st().aciRows[9].y + 8), 0xFF9999u);
    click(st().objectColor);
    EXPECT_TRUE(session().selected().useObjectColor);
    click(st().gray);
    EXPECT_TRUE(session().selected().grayscale);
    click(st().dither);
    EXPECT_FALSE(session().selected().dithering);

    click(st().pageUp);
    EXPECT_EQ(session().selectedAci, 26);
    click(st().pageDown);
    click(st().pageDown);
    EXPECT_EQ(session().selectedAci, 1);  // clamped
    for (int i = 0; i < 20; ++i) click(st().pageUp);
    EXPECT_EQ(session().selectedAci, 255);
    // The last page runs 241..255: its sixteenth row is empty and a click on it changes nothing.
    click(st().aciRows[15]);
    EXPECT_EQ(session().selectedAci, 255);
    click(st().aciRows[0]);
    EXPECT_EQ(session().selectedAci, 241);

    click(st().presets[3]);
    EXPECT_DOUBLE_EQ(session().table.entries[6].lineweightMm, 0.70);
    EXPECT_EQ(session().selectedAci, 241);
}

TEST_F(CtbEditor, TypedFieldsApplyOnReturnAndRefusalsKeepTheFieldOpen) {
    open("CTBCREATE");
    click(st().aciRows[9]);
    click(st().fieldValues[0]);
    EXPECT_EQ(st().ctbTextField, 1);
    EXPECT_EQ(st().ctbTextBuffer, "000000");
    for (int i = 0; i < 6; ++i) press(XK_BackSpace);
    typeText("ff8000");
    st().ctbTextBuffer.insert(0, "#");  // the test server's keymap types no number sign without Shift
    press(XK_Return);
    EXPECT_EQ(app->statusText, "CTB: Invalid field value or range");
    EXPECT_EQ(st().ctbTextField, 1);
    press(XK_BackSpace);
    EXPECT_EQ(st().ctbTextBuffer, "#ff800");
    st().ctbTextBuffer = "ff8000";
    press(XK_Return);
    EXPECT_EQ(app->statusText, "CTB entry updated (not saved)");
    EXPECT_EQ(st().ctbTextField, 0);
    EXPECT_EQ(session().selected().color, 0xFF8000u);

    // The box of the field being typed shows the buffer with a caret mark; a click discards it.
    press('w');
    EXPECT_EQ(st().ctbTextBuffer, "0.250000");
    typeText("9");
    click(st().popup);
    EXPECT_EQ(st().ctbTextField, 0);
    EXPECT_DOUBLE_EQ(session().selected().lineweightMm, 0.25);

    // COPY TO ACI from ACI 10 to 1..7; a reversed range says why and keeps the field.
    press('c');
    EXPECT_EQ(st().ctbTextBuffer, "1-7");
    press(XK_Return);
    for (int aci = 1; aci <= 7; ++aci) EXPECT_EQ(session().table.entries[aci], session().table.entries[10]) << aci;
    press('C');
    st().ctbTextBuffer = "7-3";
    press(XK_Return);
    EXPECT_EQ(app->statusText, "CTB: Invalid ACI range: start must be <= end (1..255).");
    EXPECT_EQ(st().ctbTextField, 4);
    press(XK_Escape);
    EXPECT_EQ(st().ctbTextField, 0);
    EXPECT_TRUE(app->ctbEditor.shown());  // Escape ended the field only

    // At most 64 bytes; control bytes and Ctrl or Alt keys add nothing.
    press('s');
    st().ctbTextBuffer.clear();
    for (int i = 0; i < 70; ++i) press('1');
    EXPECT_EQ(st().ctbTextBuffer, std::string(64, '1'));
    st().ctbTextBuffer.clear();
    press('2', ControlMask);
    press(XK_Tab);
    EXPECT_EQ(st().ctbTextBuffer, "");
}

TEST_F(CtbEditor, KeysWithoutAFieldMoveTheAciAndFlipThePen) {
    open("CTBCREATE");
    press(XK_Right);
    press(XK_Down);
    EXPECT_EQ(session().selectedAci, 3);
    press(XK_Left);
    EXPECT_EQ(session().selectedAci, 2);
    press(XK_Up);
    press(XK_Up);
    EXPECT_EQ(session().selectedAci, 1);
    session().selectedAci = 250;
    press(XK_Next);
    EXPECT_EQ(session().selectedAci, 255);
    session().selectedAci = 5;
    press(XK_Prior);
    EXPECT_EQ(session().selectedAci, 1);
    press('g');
    press('D');
    press('o');
    EXPECT_TRUE(session().selected().grayscale);
    EXPECT_FALSE(session().selected().dithering);
    EXPECT_FALSE(session().selected().useObjectColor);
    press('r');
    EXPECT_EQ(st().ctbTextField, 1);
    press(XK_Escape);
    press('x');  // no meaning: nothing changes
    EXPECT_EQ(st().ctbTextField, 0);
    EXPECT_EQ(app->commandLineState.commandText, "");  // the command line got none of the keys
}

TEST_F(CtbEditor, CancelLeavesTheDrawingAloneAndCtbeditStartsFromIt) {
    app->document.plotStyles.entries[3].screening = 40;
    app->document.plotStyles.name = "site.ctb";
    const ov::PlotStyleTable before = app->document.plotStyles;
    open("CTBEDIT");
    EXPECT_EQ(session().table, before);
    click(st().presets[1]);
    click(st().swatches[0]);
    click(st().cancel);
    EXPECT_FALSE(app->ctbEditor.shown());
    EXPECT_FALSE(st().ctbSession.has_value());
    EXPECT_EQ(app->document.plotStyles, before);
    open("CTBEDIT");
    EXPECT_EQ(session().table.entries[3].screening, 40);
    EXPECT_EQ(session().table.name, "site.ctb");
    press(XK_Escape);
    EXPECT_FALSE(st().ctbSession.has_value());
    EXPECT_EQ(app->document.plotStyles, before);
}

TEST_F(CtbEditor, SaveHandsACopyToTheSaveActionAndOpenAsksForAFile) {
    open("CTBCREATE");
    click(st().presets[3]);
    click(st().save);
    EXPECT_FALSE(app->ctbEditor.shown());
    ASSERT_TRUE(st().ctbSaveTable.has_value());
    EXPECT_EQ(*st().ctbSaveTable, session().table);  // the session stays, hidden
    EXPECT_EQ(app->statusText, "Select file in Ubuntu system dialog");
    settleFileDialog();
    EXPECT_NE(app->document.plotStyles, *st().ctbSaveTable);

    // A hidden session takes no clicks or keys; the next word opens a new one.
    open("CTBCREATE");
    press(XK_Return);
    EXPECT_FALSE(app->ctbEditor.shown());
    settleFileDialog();
    EXPECT_EQ(st().ctbSaveTable->entries[6].lineweightMm, 0.25);
    open("CTBCREATE");
    click(st().open);
    EXPECT_FALSE(app->ctbEditor.shown());
    EXPECT_EQ(app->statusText, "Select file in Ubuntu system dialog");
    settleFileDialog();
}

TEST_F(CtbEditor, TheToolCardsNewCtbButtonOpensIt) {
    app->commands.invoke("CTBCREATE");
    EXPECT_TRUE(app->ctbEditor.shown());
    press(XK_Escape);
    app->commands.invoke("CTBEDIT");
    EXPECT_TRUE(app->ctbEditor.shown());
}

TEST_F(CtbEditor, ASmallCanvasGetsTheCompactLayoutAndItsWheel) {
    // Shrink the window until the canvas is under 810 x 565 but over 305 x 280.
    app->windowWidth = 1100;
    app->windowHeight = 640;
    app->rebuildLayout();
    const Rect canvas = app->layout().canvas;
    ASSERT_EQ(ov::app::ctbPopupFit(canvas, app->paintState.metrics.scale).layout, CtbLayout::Compact)
        << canvas.width << "x" << canvas.height;
    open("CTBCREATE");
    EXPECT_TRUE(st().compactLayout);
    for (const Rect& r : st().aciRows) EXPECT_TRUE(r.empty());
    for (const Rect& r : st().swatches) EXPECT_TRUE(r.empty());
    EXPECT_TRUE(st().gray.empty());
    const int rows = std::clamp((st().popup.height - 214) / 29, 1, 8);
    int shown = 0;
    for (const Rect& r : st().fieldValues) shown += !r.empty();
    EXPECT_EQ(shown, rows);
    EXPECT_FALSE(st().fieldValues[0].empty());
    // The wheel shows the later fields; the painter keeps the scroll within what fits.
    for (int i = 0; i < 10; ++i) button(ButtonPress, 5, midX(st().popup), midY(st().popup));
    EXPECT_EQ(st().ctbCompactScroll, 8 - rows);
    EXPECT_FALSE(st().fieldValues[7].empty());
    EXPECT_TRUE(st().fieldValues[0].empty());
    button(ButtonPress, 4, midX(st().popup), midY(st().popup));
    EXPECT_EQ(st().ctbCompactScroll, 7 - rows);
    // Keys still reach the parts it does not show.
    press('g');
    EXPECT_TRUE(session().selected().grayscale);
    click(st().pageUp);
    EXPECT_EQ(session().selectedAci, 17);
}

TEST_F(CtbEditor, ATooSmallCanvasShowsOnlyTheStatusMessage) {
    app->windowWidth = 560;
    app->windowHeight = 640;
    app->rebuildLayout();
    ASSERT_EQ(ov::app::ctbPopupFit(app->layout().canvas, app->paintState.metrics.scale).layout, CtbLayout::TooSmall)
        << app->layout().canvas.width;
    open("CTBCREATE");
    EXPECT_EQ(app->statusText, "CTB: enlarge the window slightly to edit plot styles");
    EXPECT_TRUE(st().popup.empty());
    EXPECT_TRUE(st().cancel.empty());
    // The popup stays logically open and takes keys.
    press(XK_Right);
    EXPECT_EQ(session().selectedAci, 2);
    press(XK_Escape);
    EXPECT_FALSE(app->ctbEditor.shown());
}

}  // namespace
}  // namespace ov::app_test
