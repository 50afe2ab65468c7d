// The document tab strip: where the layout puts tabs and buttons, the strip and its overflow list as painted
// in a real window and the presses on them.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/chrome/document_tabs.h"
#include "app_fixture.h"
#include "core/document/binary_format.h"
#include "pixel_probe.h"
#include "window_text.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {
namespace {

namespace tabs = ov::ui_common::document_tabs;
using tabs::Span;
using tabs::VisibleTab;

struct LayoutCase {
    const char* name;
    std::uint64_t count, active;
    float left, right;
    std::vector<VisibleTab> visible;
    Span add, more;
    bool overflow;
    std::uint64_t hidden;
};

// A 1000-pixel strip at scale 1 runs from 7 to 993; tabs at most 190 wide, "+" 28, gaps 4.
TEST(ChromeTabLayout, Table) {
    const LayoutCase cases[] = {
        {"one tab", 1, 0, 7, 993, {{0, 7, 197}}, {201, 229}, {}, false, 0},
        {"five tabs fit",
         5,
         2,
         7,
         993,
         {{0, 7, 197}, {1, 197, 387}, {2, 387, 577}, {3, 577, 767}, {4, 767, 957}},
         {961, 989},
         {},
         false,
         0},
        {"ten tabs, the eighth active: it is the last shown",
         10,
         7,
         7,
         993,
         {{4, 7, 197}, {5, 197, 387}, {6, 387, 577}, {7, 577, 767}},
         {771, 799},
         {965, 993},
         true,
         6},
        {"ten tabs, the first active",
         10,
         0,
         7,
         993,
         {{0, 7, 197}, {1, 197, 387}, {2, 387, 577}, {3, 577, 767}},
         {771, 799},
         {965, 993},
         true,
         6},
        {"ten tabs, the last active",
         10,
         9,
         7,
         993,
         {{6, 7, 197}, {7, 197, 387}, {8, 387, 577}, {9, 577, 767}},
         {771, 799},
         {965, 993},
         true,
         6},
        {"six tabs just overflow",
         6,
         3,
         7,
         993,
         {{0, 7, 197}, {1, 197, 387}, {2, 387, 577}, {3, 577, 767}},
         {771, 799},
         {965, 993},
         true,
         2},
        {"an active index past the end counts as the last tab",
         3,
         7,
         7,
         993,
         {{0, 7, 197}, {1, 197, 387}, {2, 387, 577}},
         {581, 609},
         {},
         false,
         0},
        // 30 wide: "+" 12, gap 1, 17 left for tabs, below 22: the active tab alone, cut at the limit 4.
        {"a strip too narrow for a tab holds the active one with \"...\"",
         3,
         2,
         0,
         30,
         {{2, 0, 4}},
         {5, 17},
         {18, 30},
         true,
         2},
        {"even when it is the only tab (the list is then empty)", 1, 0, 0, 30, {{0, 0, 4}}, {5, 17}, {18, 30}, true, 0},
        // A strip narrower than "+": the tab's right edge lies left of its left one.
        {"narrower than a button", 2, 1, 0, 10, {{1, 0, -16}}, {-15, -3}, {-2, 10}, true, 1},
        {"a 400-pixel strip shows the active tab alone",
         3,
         2,
         100,
         500,
         {{2, 100, 290}},
         {294, 322},
         {472, 500},
         true,
         2},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const tabs::Layout got = tabs::layout(c.count, c.active, c.left, c.right, 190, 28, 4);
        EXPECT_EQ(got.visible, c.visible);
        EXPECT_EQ(got.addButton, c.add);
        EXPECT_EQ(got.overflowButton, c.more);
        EXPECT_EQ(got.overflow, c.overflow);
        EXPECT_EQ(got.hiddenCount, c.hidden);
    }
}

TEST(ChromeTabLayout, NoTabsOrNoRoomGiveAnEmptyLayout) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::uint64_t count;
        float left, right, maxTab, maxAdd, maxGap;
    } cases[] = {
        {0, 7, 993, 190, 28, 4},   {3, 500, 500, 190, 28, 4}, {3, 600, 500, 190, 28, 4},
        {3, nan, 993, 190, 28, 4}, {3, 7, inf, 190, 28, 4},   {3, 7, 993, 0, 28, 4},
        {3, 7, 993, 190, -1, 4},   {3, 7, 993, 190, 28, nan}, {3, -inf, 993, 190, 28, 4},
    };
    for (const Case& c : cases) {
        const tabs::Layout got = tabs::layout(c.count, 0, c.left, c.right, c.maxTab, c.maxAdd, c.maxGap);
        EXPECT_TRUE(got.visible.empty()) << c.count << " " << c.left << " " << c.right;
        EXPECT_EQ(got.addButton, Span{});
        EXPECT_EQ(got.overflowButton, Span{});
        EXPECT_FALSE(got.overflow);
        EXPECT_EQ(got.hiddenCount, 0u);
    }
}

// Over many strips and tab counts: the active tab always shows, the shown tabs run on in list order from
// the left edge, and "+" never runs into "..." nor past the right end.
TEST(ChromeTabLayout, TheActiveTabAlwaysShowsAndTheButtonsStayInside) {
    for (const float width : {20.0f, 60.0f, 230.0f, 420.0f, 1000.0f, 1900.0f, 4000.0f})
        for (std::uint64_t count = 1; count <= 40; ++count)
            for (std::uint64_t active = 0; active < count; ++active) {
                const float left = 12.0f, right = left + width;
                const tabs::Layout got = tabs::layout(count, active, left, right, 190, 28, 4);
                SCOPED_TRACE(::testing::Message() << width << " " << count << " " << active);
                ASSERT_FALSE(got.visible.empty());
                bool shown = false;
                for (std::size_t k = 0; k < got.visible.size(); ++k) {
                    shown = shown || got.visible[k].index == active;
                    EXPECT_EQ(got.visible[k].index, got.visible[0].index + k);
                    if (k > 0) {
                        EXPECT_FLOAT_EQ(got.visible[k].x0, got.visible[k - 1].x1);
                    }
                }
                EXPECT_TRUE(shown);
                EXPECT_FLOAT_EQ(got.visible[0].x0, left);
                EXPECT_EQ(got.hiddenCount, count - got.visible.size());
                EXPECT_EQ(got.overflow, got.overflowButton.x1 != 0.0f);
                EXPECT_LE(got.addButton.x1, right);
                if (got.overflow) {
                    EXPECT_LE(got.addButton.x1, got.overflowButton.x0);
                    EXPECT_FLOAT_EQ(got.overflowButton.x1, right);
                }
                // With more tabs than shown the active one is the last shown once it lies beyond the first n.
                if (got.visible.size() > 1 && active >= got.visible.size()) {
                    EXPECT_EQ(got.visible.back().index, active);
                }
            }
}

TEST(ChromeTabLayout, StripTitles) {
    const std::string eightThreeByte = "図面図面図面図面";  // eight 3-byte characters, 24 bytes
    struct Case {
        std::string title, shown;
    } cases[] = {
        {"Ground floor plan v22", "Ground floor plan v22"},  // 21 bytes: whole
        {
            "Ground floor plan v2.2",
            "Ground floor plan ...",
        },
        {eightThreeByte, "図面図面図面..."},
        {std::string(16, 'a') + "\xF0\x9F\x98\x80" + "bb", std::string(16, 'a') + "..."},  // a 4-byte character
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(tabs::stripTitle(c.title), c.shown) << c.title;
}

}  // namespace
}  // namespace ov::app_test

namespace ov::app_test {
namespace {

// Default window, 1500 × 920 at scale 1: the strip is {12, 58, 1187, 26}, its layout runs from 19 to 1192.
class ChromeTabStrip : public AppOnXvfb {
protected:
    // More tabs after the start-up one, titled "plan01.ovbin", "plan02.ovbin", ...; the last opened is active.
    void openTabs(int n) {
        for (int i = 1; i <= n; ++i) {
            const std::string name = std::string("plan") + (i < 10 ? "0" : "") + std::to_string(i) + ".ovbin";
            ASSERT_TRUE(app->flows.adoptDocument(ov::Document{}, config.path() / name, false, std::nullopt));
        }
    }
    std::uint64_t idAt(std::size_t index) const { return app->sessions.tabs.records.at(index).id; }
    // A fresh window with nine drawings opened after the start-up tab, nothing pressed yet.
    void restart() {
        app->shutDown();
        app = std::make_unique<App>();
        ASSERT_EQ(app->startUp(std::nullopt), 0);
        openTabs(9);
        app->pointerInside = false;
        frame();
    }
    void frame() { app->draw(true); }
    void click(int x, int y) { button(ButtonPress, Button1, x, y); }
    // Pointer motion as the event loop hands it on: a tab under the pointer lights up by itself.
    void pointAt(int x, int y) {
        app->pointerInside = true;
        app->lastPointerX = x;
        app->lastPointerY = y;
        app->input.onMotion();
    }
};

TEST_F(ChromeTabStrip, TenTabsLieWhereTheLayoutPutsThem) {
    ASSERT_EQ(app->layout().tabStrip, (Rect{12, 58, 1187, 26}));
    openTabs(9);
    frame();
    const auto& hits = app->chromeState.tabHits;
    ASSERT_EQ(hits.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(hits[k].tabId, idAt(5 + k));
        EXPECT_EQ(hits[k].rect, (Rect{19 + 190 * static_cast<int>(k), 58, 190, 26}));
    }
    EXPECT_EQ(app->chromeState.tabAddButton, (Rect{973, 58, 28, 26}));
    EXPECT_EQ(app->chromeState.tabOverflowButton, (Rect{1164, 58, 28, 26}));

    // The active tab in the hover colour, the others in the pressed colour; left of the first tab the window.
    const std::uint32_t hover = rgbOf(*app, app->paintState.surfacePixel);
    const std::uint32_t pressed = rgbOf(*app, app->paintState.controlPixel);
    app->pointerInside = false;
    frame();
    EXPECT_EQ(probe(*app, 19 + 4 * 190 + 20, 58 + 13), hover);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(probe(*app, 19 + k * 190 + 20, 58 + 13), pressed) << k;

    // One tab: no "..." and the list cannot stay open.
    app->chromeState.tabOverflowOpen = true;
    while (app->sessions.tabs.records.size() > 1) {
        std::string error;
        ASSERT_TRUE(app->sessions.close(app->activeTabId(), {}, nullptr, nullptr, &error)) << error;
    }
    frame();
    ASSERT_EQ(app->chromeState.tabHits.size(), 1u);
    EXPECT_EQ(app->chromeState.tabHits[0].rect, (Rect{19, 58, 190, 26}));
    EXPECT_EQ(app->chromeState.tabAddButton, (Rect{213, 58, 28, 26}));
    EXPECT_EQ(app->chromeState.tabOverflowButton, Rect{});
    EXPECT_FALSE(app->chromeState.tabOverflowOpen);
}

TEST_F(ChromeTabStrip, PressesOnTheStrip) {
    // Each press from the same start: tabs 5 to 9 shown, 9 active at [779, 969); every tab clean.
    enum class Effect { Nothing, New, SwitchTo, Close };
    struct Case {
        const char* name;
        int x;
        Effect effect;
        std::size_t tab;     // index of the tab switched to or closed
        const char* status;  // nullptr: the status stays
        bool listOpens;
    } cases[] = {
        {"\"+\"", 973 + 14, Effect::New, 0, "New drawing tab", false},
        {"another tab", 19 + 40, Effect::SwitchTo, 5, "Active tab: plan05.ovbin", false},
        {"another tab's mark area", 19 + 190 - 26, Effect::Close, 5, "Tab closed", false},
        {"the left edge of the next tab is not the mark area", 209, Effect::SwitchTo, 6, "Active tab: plan06.ovbin",
         false},
        {"the active tab's mark area", 969 - 3, Effect::Close, 9, "Tab closed", false},
        {"the active tab itself", 779 + 40, Effect::Nothing, 0, nullptr, false},
        {"\"...\"", 1164 + 14, Effect::Nothing, 0, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        app->statusText = "Ready";
        const std::uint64_t active = app->activeTabId();
        const std::uint64_t target = idAt(c.tab);
        click(c.x, 58 + 13);
        EXPECT_EQ(app->statusText, c.status ? c.status : "Ready");
        EXPECT_EQ(app->chromeState.tabOverflowOpen, c.listOpens);
        EXPECT_FALSE(app->flowsState.quitPromptOpen);
        const std::size_t count = app->sessions.tabs.records.size();
        switch (c.effect) {
            case Effect::New:
                EXPECT_EQ(count, 11u);
                EXPECT_EQ(app->activeTabId(), idAt(10));
                break;
            case Effect::SwitchTo:
                EXPECT_EQ(count, 10u);
                EXPECT_EQ(app->activeTabId(), target);
                break;
            case Effect::Close:
                EXPECT_EQ(count, 9u);
                EXPECT_EQ(app->sessions.tabs.record(target), nullptr);
                // Closing the tab in front brings the one used before it forward.
                EXPECT_EQ(app->activeTabId(), target == active ? idAt(8) : active);
                break;
            case Effect::Nothing:
                EXPECT_EQ(count, 10u);
                EXPECT_EQ(app->activeTabId(), active);
                break;
        }
    }
}

TEST_F(ChromeTabStrip, TheOverflowListShowsTheTabsLeftOutAndAnswersItsRows) {
    openTabs(9);
    frame();
    EXPECT_EQ(probe(*app, 1164 + 4, 58 + 13), rgbOf(*app, app->paintState.panelPixel));
    click(1164 + 14, 58 + 13);
    ASSERT_TRUE(app->chromeState.tabOverflowOpen);
    // Below "...", right-aligned with it: 290 wide, rows of 30 from y 89, one per hidden tab (0 to 4).
    const auto& rows = app->chromeState.tabOverflowRows;
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(rows[k].tabId, idAt(k));
        EXPECT_EQ(rows[k].rect, (Rect{902, 89 + 30 * static_cast<int>(k), 290, 30}));
    }
    EXPECT_EQ(app->chromeState.tabOverflowPanel, (Rect{898, 85, 298, 158}));
    // The list lies over the canvas: the pointer there is no drawing pointer while it is open.
    app->pointerInside = true;
    app->lastPointerX = 1000;
    app->lastPointerY = 150;
    EXPECT_FALSE(app->canvas.canvasPointerState());
    const std::uint32_t panel = rgbOf(*app, app->paintState.panelPixel);
    EXPECT_EQ(probe(*app, 900, 150), panel);
    // The "..." button shows the list open: the hover colour.
    EXPECT_EQ(probe(*app, 1164 + 4, 58 + 13), rgbOf(*app, app->paintState.surfacePixel));

    struct Case {
        const char* name;
        int x, y;
        const char* status;
        std::size_t count;  // tabs afterwards
    } cases[] = {
        {"a row's title", 910, 89 + 30 + 15, "Active tab: plan01.ovbin", 10},
        {"a row's mark area", 1192 - 10, 89 + 15, "Tab closed", 9},
        {"the first pixel of the mark area", 1192 - 28, 89 + 4 * 30 + 15, "Tab closed", 9},
        {"the canvas beside the list", 700, 300, nullptr, 10},
        {"a tab on the strip", 19 + 40, 58 + 13, nullptr, 10},
        {"the panel's margin below the rows", 1000, 89 + 5 * 30 + 2, nullptr, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        app->chromeState.tabOverflowOpen = true;
        frame();
        app->statusText = "Ready";
        click(c.x, c.y);
        EXPECT_FALSE(app->chromeState.tabOverflowOpen);
        EXPECT_EQ(app->statusText, c.status ? c.status : "Ready");
        EXPECT_EQ(app->sessions.tabs.records.size(), c.count);
        EXPECT_FALSE(app->canvasState.windowSelecting);  // the press went no further
        frame();
        EXPECT_TRUE(app->chromeState.tabOverflowRows.empty());
        EXPECT_NE(probe(*app, 900, 150), panel);
    }
}

TEST_F(ChromeTabStrip, TheWheelScrollsTheListByOneRowWithinTheHiddenTabs) {
    openTabs(18);  // 19 tabs: 5 shown, 14 left out
    frame();
    click(1164 + 14, 58 + 13);
    auto listed = [this] {
        frame();
        std::vector<std::uint64_t> ids;
        for (const auto& row : app->chromeState.tabOverflowRows) ids.push_back(row.tabId);
        return ids;
    };
    auto hiddenFrom = [this](std::size_t first) {
        std::vector<std::uint64_t> ids;
        for (std::size_t i = first; i < first + 10; ++i) ids.push_back(idAt(i));
        return ids;
    };
    EXPECT_EQ(listed(), hiddenFrom(0));
    button(ButtonPress, Button4, 910, 100);
    EXPECT_EQ(app->chromeState.tabOverflowScroll, 0u);
    for (int i = 0; i < 6; ++i) button(ButtonPress, Button5, 910, 100);
    EXPECT_EQ(app->chromeState.tabOverflowScroll, 4u);
    EXPECT_EQ(listed(), hiddenFrom(4));
    EXPECT_TRUE(app->chromeState.tabOverflowOpen);
    button(ButtonPress, Button4, 910, 100);
    EXPECT_EQ(listed(), hiddenFrom(3));
    // The wheel away from the rows closes the list and does not zoom the canvas.
    const double zoom = app->canvasState.zoom;
    button(ButtonPress, Button5, 700, 500);
    EXPECT_FALSE(app->chromeState.tabOverflowOpen);
    EXPECT_EQ(app->canvasState.zoom, zoom);
}

TEST_F(ChromeTabStrip, TitlesAsTheyRead) {
    openTabs(9);
    app->flowsState.tabTitles.erase(idAt(0));  // left out: listed
    app->flowsState.tabTitles.erase(idAt(9));  // active: shown
    app->flowsState.tabTitles[idAt(8)] = "Ground floor plan v2.2 final";
    app->pointerInside = false;
    frame();
    // One tab at a time, inside its outline.
    std::vector<std::string> shown;
    for (const auto& tab : app->chromeState.tabHits) shown.push_back(readInside(*app, tab.rect));
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_TRUE(reads(shown[0], "plan05.ovbin")) << shown[0];
    EXPECT_TRUE(reads(shown[2], "plan07.ovbin")) << shown[2];
    EXPECT_TRUE(reads(shown[3], "Ground floor plan")) << shown[3];
    EXPECT_FALSE(reads(shown[3], "final")) << shown[3];
    EXPECT_TRUE(reads(shown[4], "Drawing")) << shown[4];

    click(1164 + 14, 58 + 13);
    const std::string list = readText(*app, app->chromeState.tabOverflowPanel);
    EXPECT_TRUE(reads(list, "Untitled")) << list;
    for (const char* title : {"plan01.ovbin", "plan02.ovbin", "plan03.ovbin", "plan04.ovbin"})
        EXPECT_TRUE(reads(list, title)) << list;
    EXPECT_FALSE(reads(list, "Drawing")) << list;
}

TEST_F(ChromeTabStrip, MarksShowUnderThePointerAndForUnsavedChanges) {
    openTabs(2);  // three tabs, all shown: [19, 209), [209, 399), [399, 589), the last active
    const Rect mark{209 + 190 - 26, 58, 26, 26};
    auto markInk = [&](const Rect& area) {
        // Inside the bevel that outlines the tab.
        const Snapshot s = grab(*app, Rect{area.x + 5, area.y + 5, area.width - 10, area.height - 10});
        return inkBox(s, s.at(s.area.x, s.area.y));
    };
    app->pointerInside = false;
    frame();
    EXPECT_EQ(markInk(mark), Rect{});
    pointAt(209 + 50, 58 + 13);  // over the tab, away from its mark area: "×" shows anyway
    EXPECT_FALSE(markInk(mark).empty());
    pointAt(700, 500);
    EXPECT_EQ(markInk(mark), Rect{});

    // An edit in the active tab marks it unsaved.
    const Rect activeMark{589 - 26, 58, 26, 26};
    EXPECT_EQ(markInk(activeMark), Rect{});
    app->document.geometry.addLine({0, 0}, {10, 0}, ov::EntityStyle{});
    std::string error;
    ASSERT_TRUE(app->sessions.commitIfChanged("LINE", &error)) << error;
    frame();
    EXPECT_FALSE(markInk(activeMark).empty());
}

}  // namespace
}  // namespace ov::app_test
