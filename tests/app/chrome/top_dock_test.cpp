// The top dock: the flyouts that open on hover with their items where the scale puts them, the buttons that
// arm and run on the release, the NOTICE mark, the quick actions a narrow window leaves out, and the second
// product mark of an empty dock.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/kit/chrome_decor.h"
#include "app_fixture.h"
#include "pixel_probe.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {
namespace {

int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

class ChromeTopDock : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        app->reducedMotion = true;  // controls jump to their hover and press sizes
    }
    int L(double n) const { return scaled(n, app->paintState.metrics.scale); }
    void moveTo(int x, int y) {
        app->lastPointerX = x;
        app->lastPointerY = y;
        app->pointerInside = true;
        app->input.onMotion();
    }
    void moveToCentre(const Rect& r) { moveTo(r.x + r.width / 2, r.y + r.height / 2); }
    void click(int x, int y) {
        button(ButtonPress, Button1, x, y);
        button(ButtonRelease, Button1, x, y);
    }
    std::vector<std::string> flyoutLabels() const {
        std::vector<std::string> labels;
        for (const ButtonRect& b : app->chromeState.topFlyoutButtons) labels.push_back(b.label);
        return labels;
    }
    void resize(int width) {
        app->windowWidth = width;
        app->rebuildLayout();
        app->draw(true);
    }
    // A frame with the pointer outside the window, so no control is lit.
    void drawUnlit() {
        app->pointerInside = false;
        app->draw(true);
    }
    // The bounding box of what is painted over the dock band in the rectangle grown by 3 pixels.
    Rect faceBox(const Rect& r) {
        return inkBox(grab(*app, Rect{r.x - 3, r.y - 3, r.width + 6, r.height + 6}),
                      rgbOf(*app, app->paintState.panelPixel));
    }
};

const std::vector<std::vector<std::string>> kFlyoutLabels = {
    {"OPEN", "SAVE", "DWG IN", "NEW", "SAVE AS", "RECENT"},
    {"REFRESH", "GRID", "RULER", "SNAP", "OSNAP", "ORTHO"},
    {"DISPLAY", "THEME", "CTB"},
};
const std::vector<std::vector<std::string>> kFlyoutCommands = {
    {"OPEN", "SAVE", "IMPORTDWG", "NEW", "SAVEAS", "RECENT"},
    {"$REFRESH", "GRID", "$RULER", "$SNAP", "$OSNAP", "$ORTHO"},
    {"$DISPLAYUI", "$THEME", "CTBTOGGLE"},
};

TEST_F(ChromeTopDock, EachDockButtonOpensItsItemsWhereTheScalePutsThem) {
    struct Case {
        float uiSize, buttonScale, uiSpacing;
    } cases[] = {{1.0f, 1.0f, 1.0f}, {1.4f, 1.3f, 1.2f}, {0.8f, 0.75f, 0.7f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uiSize);
        app->paintState.displaySettings.uiSize = c.uiSize;
        app->paintState.displaySettings.buttonScale = c.buttonScale;
        app->paintState.displaySettings.uiSpacing = c.uiSpacing;
        app->rebuildLayout();
        const double s = app->paintState.metrics.scale;  // the UI size at the server's (near 96) dpi
        ASSERT_NEAR(s, c.uiSize, 0.01);
        const int width = roundHalfAway(s * c.buttonScale * 110), height = roundHalfAway(s * c.buttonScale * 34);
        const int gap = roundHalfAway(5 * c.uiSpacing * s);
        for (int id = 0; id < 3; ++id) {
            SCOPED_TRACE(id);
            const Rect dock = app->layout().groupButtons[static_cast<std::size_t>(id)];
            moveToCentre(dock);
            ASSERT_EQ(app->chromeState.topFlyoutOpen, id);
            const auto& items = app->chromeState.topFlyoutButtons;
            ASSERT_EQ(flyoutLabels(), kFlyoutLabels[static_cast<std::size_t>(id)]);
            int y = roundHalfAway(46 * s) + roundHalfAway(3 * s);
            for (std::size_t i = 0; i < items.size(); ++i) {
                EXPECT_EQ(items[i].command, kFlyoutCommands[static_cast<std::size_t>(id)][i]);
                EXPECT_EQ(items[i].rect, (Rect{dock.x, y, width, height})) << items[i].label;
                y += height + gap;
            }
            EXPECT_EQ(app->chromeState.topFlyoutBox, (Rect{dock.x, dock.bottom(), width, y - dock.bottom()}));
        }
    }
    // At scale 1 and button scale 1: items of 110 × 34 under dock buttons 56, 56 and 48 wide.
    app->paintState.displaySettings = {};
    app->rebuildLayout();
    moveToCentre(app->layout().groupButtons[0]);
    EXPECT_EQ(app->chromeState.topFlyoutButtons[0].rect, (Rect{52, 49, 110, 34}));
    EXPECT_EQ(app->chromeState.topFlyoutBox, (Rect{52, 38, 110, 49 + 6 * 39 - 38}));
    EXPECT_EQ(app->layout().groupButtons[0].width, 56);
    EXPECT_EQ(app->layout().groupButtons[1].width, 56);
    EXPECT_EQ(app->layout().groupButtons[2].width, 48);
    // A relayout (a new window size) rebuilds the open flyout with the new rectangles.
    app->paintState.displaySettings.buttonScale = 1.2f;
    app->rebuildLayout();
    EXPECT_EQ(app->chromeState.topFlyoutButtons[0].rect.width, 132);
}

TEST_F(ChromeTopDock, TheFlyoutStaysOpenInItsBoxAndSwitchesOnAnotherButton) {
    const Rect file = app->layout().groupButtons[0];
    const Rect view = app->layout().groupButtons[1];
    moveToCentre(file);
    ASSERT_EQ(app->chromeState.topFlyoutOpen, 0);
    const Rect box = app->chromeState.topFlyoutBox;
    // Straight down from FILE: through the gap above the first item, over the items, to the box's bottom edge
    // and across to its right edge, which lies under VIEW.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{file.x + 10, file.bottom() + 2},
                                                               {file.x + 10, box.y + box.height / 2},
                                                               {file.x + 10, box.bottom()},
                                                               {box.right(), box.y + 40}}) {
        moveTo(x, y);
        EXPECT_EQ(app->chromeState.topFlyoutOpen, 0) << x << "," << y;
        EXPECT_EQ(flyoutLabels(), kFlyoutLabels[0]);
    }
    // Over the canvas the open flyout has the pointer, not the drawing.
    const Rect canvas = app->layout().canvas;
    moveTo(canvas.x + 20, box.bottom() - 5);
    EXPECT_FALSE(app->canvas.canvasPointerState());
    // Onto VIEW: its own list, under it.
    moveToCentre(view);
    EXPECT_EQ(app->chromeState.topFlyoutOpen, 1);
    EXPECT_EQ(flyoutLabels(), kFlyoutLabels[1]);
    EXPECT_EQ(app->chromeState.topFlyoutButtons[0].rect.x, view.x);
    // Where FILE's box was but VIEW's is not: closed, nothing left to hit.
    moveTo(file.x + 2, box.y + 60);
    EXPECT_EQ(app->chromeState.topFlyoutOpen, -1);
    EXPECT_TRUE(app->chromeState.topFlyoutButtons.empty());
    EXPECT_TRUE(app->chromeState.topFlyoutBox.empty());
    // (Away from the cards, whose flyouts open on the way there.)
    moveTo(canvas.x + canvas.width / 2, box.bottom() - 5);
    EXPECT_TRUE(app->canvas.canvasPointerState());
    // A press where an item was arms nothing.
    button(ButtonPress, Button1, file.x + 10, box.y + 20);
    EXPECT_TRUE(app->chromeState.armedCommand.empty());
    button(ButtonRelease, Button1, file.x + 10, box.y + 20);
    // A middle-button pan is a drag: crossing SET opens nothing.
    app->canvasState.middlePanActive = true;
    moveToCentre(app->layout().groupButtons[2]);
    EXPECT_EQ(app->chromeState.topFlyoutOpen, -1);
    app->canvasState.middlePanActive = false;
    moveToCentre(app->layout().groupButtons[2]);
    EXPECT_EQ(app->chromeState.topFlyoutOpen, 2);
}

TEST_F(ChromeTopDock, BothDwgInButtonsShowPressedWhileArmedAndRunOnlyOnTheirRelease) {
    moveToCentre(app->layout().groupButtons[0]);
    const ButtonRect quick = app->layout().quickActions[1];
    const ButtonRect save = app->layout().quickActions[0];
    ASSERT_EQ(quick.command, "IMPORTDWG");
    const ButtonRect item = app->chromeState.topFlyoutButtons[2];
    const ButtonRect other = app->chromeState.topFlyoutButtons[1];
    ASSERT_EQ(item.command, "IMPORTDWG");
    const std::uint32_t pressed = rgbOf(*app, app->paintState.controlPixel);
    const std::uint32_t panel = rgbOf(*app, app->paintState.panelPixel);
    auto itemFace = [&](const ButtonRect& b) { return probe(*app, b.rect.x + 8, b.rect.y + b.rect.height / 2); };

    button(ButtonPress, Button1, quick.rect.x + quick.rect.width / 2, quick.rect.y + quick.rect.height / 2);
    EXPECT_EQ(app->chromeState.armedCommand, "IMPORTDWG");
    EXPECT_EQ(app->chromeState.armedRect, quick.rect);
    // The quick action shrinks to 96.5 % about its centre; the flyout item takes the pressed colour.
    const int w = roundHalfAway(quick.rect.width * 0.965), h = roundHalfAway(quick.rect.height * 0.965);
    EXPECT_EQ(faceBox(quick.rect),
              (Rect{quick.rect.x + (quick.rect.width - w) / 2, quick.rect.y + (quick.rect.height - h) / 2, w, h}));
    EXPECT_EQ(faceBox(save.rect), save.rect);
    EXPECT_EQ(itemFace(item), pressed);
    EXPECT_EQ(itemFace(other), panel);

    // Released beyond the hit margin: nothing runs and both come back.
    const std::string before = app->statusText;
    button(ButtonRelease, Button1, quick.rect.right() + 10, quick.rect.y + 5);
    EXPECT_EQ(app->statusText, before);
    EXPECT_TRUE(app->chromeState.armedCommand.empty());
    drawUnlit();
    EXPECT_EQ(faceBox(quick.rect), quick.rect);
    EXPECT_EQ(itemFace(item), panel);

    // The flyout item arms the same way and runs inside its rectangle.
    button(ButtonPress, Button1, item.rect.x + 5, item.rect.y + 5);
    EXPECT_EQ(app->chromeState.armedRect, item.rect);
    button(ButtonRelease, Button1, item.rect.right() - 5, item.rect.bottom() - 5);
    EXPECT_EQ(app->statusText, "Select file in Ubuntu system dialog");
    EXPECT_EQ(app->flowsState.fileChooser.action, ov::linux_ui::PendingFileAction::DwgImport);
}

TEST_F(ChromeTopDock, TheBrandBoxRunsAtOnceOrvaGitAndNoticeOnlyInsideTheirRectangles) {
    const WindowLayout& L = app->layout();
    // The brand box takes the control margin.
    button(ButtonPress, Button1, L.brandBox.right() + 2, L.brandBox.y + 4);
    EXPECT_EQ(app->statusText, "Top view / world plane");
    EXPECT_TRUE(app->chromeState.armedCommand.empty());
    // OrvaGit and NOTICE have no margin: just left of each runs nothing.
    app->statusText = "Ready";
    click(L.versionButton.x - 2, L.versionButton.y + 10);
    click(L.noticeButton.x - 2, L.noticeButton.y + 10);
    EXPECT_EQ(app->statusText, "Ready");
    EXPECT_FALSE(app->panelsState.noticePopupOpen);
    // Their edges count.
    click(L.versionButton.right(), L.versionButton.bottom());
    EXPECT_EQ(app->statusText, "OrvaGit / Drawing Set History");
    EXPECT_TRUE(app->canvasState.versionStoreMode);
    click(L.noticeButton.x, L.noticeButton.y);
    EXPECT_TRUE(app->panelsState.noticePopupOpen);
    click(L.noticeButton.x + 10, L.noticeButton.y + 10);
    EXPECT_FALSE(app->panelsState.noticePopupOpen);
}

TEST_F(ChromeTopDock, TheFacesOfReportOrvaGitAndNotice) {
    const WindowLayout& L = app->layout();
    auto face = [&](const Rect& r) { return probe(*app, r.x + 6, r.y + r.height / 2); };
    drawUnlit();
    EXPECT_EQ(face(L.reportButton), rgbOf(*app, app->paintState.highlightPixel));
    EXPECT_EQ(face(L.versionButton), rgbOf(*app, app->paintState.panelPixel));
    EXPECT_EQ(face(L.noticeButton), rgbOf(*app, app->paintState.controlPixel));
    // While the version-store sidebar is open OrvaGit has its own face.
    app->canvasState.versionStoreMode = true;
    drawUnlit();
    EXPECT_EQ(face(L.versionButton), 0x4F5682u);
}

TEST_F(ChromeTopDock, NoticeIsMarkedWhileANoticeWaitsAndNotAfterThePopupOpened) {
    const Rect notice = app->layout().noticeButton;
    const std::uint32_t accent = rgbOf(*app, app->paintState.accentPixel);
    const std::uint32_t pressed = rgbOf(*app, app->paintState.controlPixel);
    // The label's ink inside the face, away from its outline and frame.
    auto labelWidth = [&](std::uint32_t surface) {
        return inkBox(grab(*app, Rect{notice.x + 8, notice.y + 8, notice.width - 16, notice.height - 16}), surface)
            .width;
    };
    auto face = [&] { return probe(*app, notice.x + 6, notice.y + notice.height / 2); };
    drawUnlit();
    ASSERT_EQ(face(), pressed);
    const int plain = labelWidth(pressed);
    EXPECT_NEAR(plain, app->painter.textW("NOTICE", true), 2);

    app->panelsState.noticeFeed.setSystemNotice("update-ready", "Update", "A new version", {});
    drawUnlit();
    EXPECT_EQ(face(), accent);
    EXPECT_NEAR(labelWidth(accent), app->painter.textW("NOTICE !", true), 2);
    EXPECT_GT(labelWidth(accent), plain + 2);

    // Opening the popup sees the notice; closing it leaves the plain button.
    click(notice.x + 10, notice.y + 10);
    ASSERT_TRUE(app->panelsState.noticePopupOpen);
    click(notice.x + 10, notice.y + 10);
    ASSERT_FALSE(app->panelsState.noticePopupOpen);
    drawUnlit();
    EXPECT_EQ(face(), pressed);
    EXPECT_EQ(labelWidth(pressed), plain);
}

TEST_F(ChromeTopDock, ANarrowWindowLeavesOutQuickActionsFromTheRightEnd) {
    const WindowLayout wide = app->layout();
    resize(900);
    const WindowLayout& L = app->layout();
    const bool shown[7] = {true, true, true, true, false, false, false};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(!L.quickActions[i].rect.empty(), shown[i]) << i;
    // Nothing is painted where MVIEW would be, and a press there arms nothing.
    drawUnlit();
    const Snapshot gap =
        grab(*app, Rect{L.quickActions[3].rect.right() + 3, 2,
                        L.versionButton.x - 3 - L.quickActions[3].rect.right() - 3, L.topDock.height - 4});
    EXPECT_EQ(inkBox(gap, rgbOf(*app, app->paintState.panelPixel)), Rect{});
    const Rect mview = wide.quickActions[4].rect;
    button(ButtonPress, Button1, mview.x + mview.width / 2 - 10, mview.y + 5);
    EXPECT_TRUE(app->chromeState.armedCommand.empty());
    button(ButtonRelease, Button1, mview.x + mview.width / 2 - 10, mview.y + 5);
    // Widened again, every one is back and hit.
    resize(1500);
    for (const ButtonRect& b : app->layout().quickActions) EXPECT_FALSE(b.rect.empty()) << b.label;
    button(ButtonPress, Button1, mview.x + mview.width / 2 - 10, mview.y + 5);
    EXPECT_EQ(app->chromeState.armedCommand, "$MULTIVIEW");
    button(ButtonRelease, Button1, 700, 600);
}

TEST_F(ChromeTopDock, AnEmptyDockShowsASecondProductMarkWhenItFits) {
    const std::uint32_t background = app->paintState.palette[ov::ui_common::slot(ov::ui_common::ThemeSlot::Window)];
    // 610 pixels: no room for Save, room for the mark (right of REPORT + 15 + 35 < OrvaGit).
    resize(610);
    drawUnlit();
    ASSERT_TRUE(app->layout().quickActions[0].rect.empty());
    const Rect mark{app->layout().reportButton.right() + L(15), L(6), L(28), L(28)};
    const Snapshot shown = grab(*app, mark);
    for (int row = 0; row < mark.height; ++row)
        for (int column = 0; column < mark.width; ++column)
            ASSERT_EQ(shown.at(mark.x + column, mark.y + row),
                      ov::ui_common::brandIconPixel(column, row, mark.height, background))
                << column << "," << row;
    // 585 pixels: OrvaGit comes too close, the space stays empty.
    resize(585);
    drawUnlit();
    EXPECT_EQ(inkBox(grab(*app, mark), rgbOf(*app, app->paintState.panelPixel)), Rect{});
    // While a quick action shows, no mark.
    resize(700);
    drawUnlit();
    ASSERT_FALSE(app->layout().quickActions[0].rect.empty());
    EXPECT_NE(grab(*app, mark), shown);
}

}  // namespace
}  // namespace ov::app_test
