// The recent drawings panel in process: the thumbnail boxes computed when a drawing is remembered (a large
// drawing's on an idle turn), the panel's box, rows, titles, subtitles and position text as painted, the wheel,
// what a click on a row does, and the keys and the word that open and close it.

#include <gtest/gtest.h>

#include "app/flows/recent_preview.h"
#include "app_fixture.h"
#include "chrome/window_text.h"
#include "core/document/binary_format.h"
#include "pixel_probe.h"
#include "test_support/temp_dir.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using Box = RecentDrawing::PreviewBox;

void addLine(ov::Document& d, Vec2 a, Vec2 b) { d.geometry.addLine(a, b, d.currentEntityStyle()); }

TEST(RecentPreview, BoxesRunFromTheTopLeftOfTheBoundsInThousandths) {
    ov::Document empty;
    EXPECT_TRUE(ov::app::recentPreview(empty).empty());

    // A single horizontal line: one box from the line pass and the same from the entity pass, both 0 high.
    ov::Document flat;
    addLine(flat, {0, 0}, {10, 0});
    EXPECT_EQ(ov::app::recentPreview(flat), (std::vector<Box>{{0, 0, 1000, 0}, {0, 0, 1000, 0}}));

    // Bounds 0..100 by 0..50: y counts down from the top edge; halves round away from zero.
    ov::Document d;
    addLine(d, {0, 0}, {100, 50});
    addLine(d, {30, 40}, {10, 10});
    addLine(d, {0.25, 49.875}, {0.25, 49.875});  // 2.5 units from the left edge and from the top
    const std::vector<Box> boxes = ov::app::recentPreview(d);
    ASSERT_EQ(boxes.size(), 6u);
    EXPECT_EQ(boxes[0], (Box{0, 0, 1000, 1000}));
    EXPECT_EQ(boxes[1], (Box{100, 200, 200, 600}));
    EXPECT_EQ(boxes[2], (Box{3, 3, 0, 0}));
    EXPECT_EQ(std::vector<Box>(boxes.begin() + 3, boxes.end()), std::vector<Box>(boxes.begin(), boxes.begin() + 3));
}

TEST(RecentPreview, LargeDrawingsAreSampled) {
    // 300 lines: every 3rd line gives 100 boxes, then every 2nd entity 60 more.
    ov::Document d;
    for (int i = 0; i < 300; ++i) addLine(d, {0, 0}, {1.0 + i, 1.0 + i});
    const std::vector<Box> boxes = ov::app::recentPreview(d);
    ASSERT_EQ(boxes.size(), 160u);
    auto diagonal = [](int i) {
        const int side = static_cast<int>(std::lround((1.0 + i) * 1000.0 / 300.0));
        return Box{0, 1000 - side, side, side};
    };
    for (int k = 0; k < 100; ++k) EXPECT_EQ(boxes[k], diagonal(3 * k)) << k;
    for (int k = 0; k < 60; ++k) EXPECT_EQ(boxes[100 + k], diagonal(2 * k)) << k;

    // Erased records count in the line pass's step and give no box.
    ov::Document holes;
    for (int i = 0; i < 240; ++i) addLine(holes, {0, 0}, {1.0 + i, 1.0 + i});
    ASSERT_TRUE(holes.geometry.erase(holes.geometry.lines[2].id));
    const std::vector<Box> sampled = ov::app::recentPreview(holes);
    ASSERT_EQ(sampled.size(), 160u);  // 119 line boxes (step 2), then 41 of the 239 entities (step 2)
    EXPECT_EQ(sampled[0].width, 4);
    EXPECT_EQ(sampled[1].width, std::lround(5 * 1000.0 / 240.0));

    // Above 20,000 live entities only lines are sampled.
    ov::Document big;
    for (int i = 0; i < 20001; ++i) addLine(big, {0, 0}, {1.0 + i, 1.0});
    EXPECT_EQ(ov::app::recentPreview(big).size(), 120u);
    ASSERT_TRUE(big.geometry.erase(big.geometry.lines[5].id));
    EXPECT_EQ(ov::app::recentPreview(big).size(), 160u);
}

class RecentPanel : public AppOnXvfb {
protected:
    int L(double n) const { return scaled(n, app->paintState.metrics.scale); }
    std::vector<RecentDrawing>& list() { return app->flowsState.recentDrawings; }
    void open() {
        app->commands.invoke("RECENT");
        ASSERT_TRUE(app->panelsState.recentPanelOpen);
    }
    void click(int x, int y, unsigned number = Button1) {
        button(ButtonPress, number, x, y);
        button(ButtonRelease, number, x, y);
    }
    void clickRow(std::size_t i) {
        ASSERT_LT(i, app->panelsState.recentHits.size());
        const Rect r = app->panelsState.recentHits[i].row;
        click(r.x + r.width / 2, r.y + r.height / 2);
    }
    Rect titleRect(std::size_t i) {
        const Rect r = app->panelsState.recentHits.at(i).row;
        return Rect{r.x + L(115), r.y + L(10), r.width - L(121), L(22)};
    }
    Rect subtitleRect(std::size_t i) {
        const Rect r = app->panelsState.recentHits.at(i).row;
        return Rect{r.x + L(115), r.y + L(36), r.width - L(121), L(22)};
    }
    // The panel's colour shows just inside its top edge.
    bool panelShown() {
        const Rect P = app->panelsState.recentPanelRect;
        return probe(*app, P.x + P.width / 2, P.y + L(4)) == rgbOf(*app, app->paintState.panelPixel);
    }
    void fill(std::size_t n) {
        list().clear();
        for (std::size_t i = 0; i < n; ++i)
            list().push_back({0, "d" + std::to_string(i) + ".ovbin", "/d/d" + std::to_string(i) + ".ovbin", {}});
    }
};

TEST_F(RecentPanel, TheBoxGrowsARowPerEntryWithinTheCanvas) {
    const Rect canvas = app->layout().canvas;
    const float s = app->paintState.metrics.scale;
    for (std::size_t n : {0, 1, 3, 10}) {
        SCOPED_TRACE(n);
        fill(n);
        app->panelsState.recentPanelOpen = true;
        app->draw(true);
        const int PW = std::min(L(490), canvas.width - L(28));
        const int PH = std::min(scaled(68 + 79.0 * std::max<std::size_t>(n, 1), s), canvas.height - L(28));
        EXPECT_EQ(app->panelsState.recentPanelRect,
                  (Rect{canvas.x + (canvas.width - PW) / 2, canvas.y + (canvas.height - PH) / 2, PW, PH}));
        EXPECT_TRUE(panelShown());
        const std::size_t rows = app->panelsState.recentHits.size();
        EXPECT_EQ(rows, std::min<std::size_t>(n, (PH - L(60)) / L(79)));
        for (std::size_t i = 0; i < rows; ++i) {
            EXPECT_EQ(app->panelsState.recentHits[i].entry, i);
            EXPECT_EQ(
                app->panelsState.recentHits[i].row,
                (Rect{app->panelsState.recentPanelRect.x + L(12),
                      app->panelsState.recentPanelRect.y + L(52) + static_cast<int>(i) * L(79), PW - L(24), L(74)}));
        }
    }
    // Ten entries do not fit the default window: the box stops L(28) short of the canvas height.
    EXPECT_EQ(app->panelsState.recentPanelRect.height, canvas.height - L(28));

    const Rect P = app->panelsState.recentPanelRect;
    EXPECT_TRUE(reads(readText(*app, Rect{P.x + L(12), P.y + L(10), P.width - L(24), L(30)}),
                      "RECENT DRAWINGS - reopen or switch"));
    fill(0);
    app->draw(true);
    EXPECT_TRUE(app->panelsState.recentHits.empty());
    const Rect E = app->panelsState.recentPanelRect;
    EXPECT_TRUE(
        reads(readText(*app, Rect{E.x + L(20), E.y + L(52), E.width - L(40), L(30)}), "No recent drawings yet"));
}

TEST_F(RecentPanel, ALargeDrawingsThumbnailWaitsForAnIdleTurnOrThePanel) {
    for (int i = 0; i < 20001; ++i) addLine(app->document, {0, 0}, {1.0 + i, 1.0 + 0.5 * i});
    const std::vector<Box> expected = ov::app::recentPreview(app->document);
    ASSERT_EQ(expected.size(), 120u);
    const std::uint64_t tab = app->activeTabId();
    ASSERT_NE(tab, 0u);

    // Made on an idle turn of the loop, not when remembered.
    app->flows.rememberRecent(tab, "big.ovbin", "/d/big.ovbin");
    ASSERT_TRUE(list().front().previewPending);
    EXPECT_TRUE(list().front().preview.empty());
    for (int turn = 0; turn < 50 && list().front().previewPending; ++turn) app->loopTurn();
    EXPECT_FALSE(list().front().previewPending);
    EXPECT_EQ(list().front().preview, expected);

    // Or once the panel is painted; a tab not in front keeps its thumbnail waiting.
    app->flows.rememberRecent(tab, "big.ovbin", "/d/big.ovbin");
    list().push_back({tab + 1000, "other.ovbin", "/d/other.ovbin", {}, true});
    open();
    EXPECT_FALSE(list().front().previewPending);
    EXPECT_EQ(list().front().preview, expected);
    EXPECT_TRUE(list().back().previewPending);
    EXPECT_FALSE(app->flows.finishRecentPreviews());
}

TEST_F(RecentPanel, AHorizontalLineDrawsItsThumbnailOnePixelHigh) {
    addLine(app->document, {0, 0}, {10, 0});
    app->flows.rememberRecent(0, "flat.ovbin", "/d/flat.ovbin");
    ASSERT_EQ(list().front().preview, (std::vector<Box>{{0, 0, 1000, 0}, {0, 0, 1000, 0}}));
    open();
    const Rect row = app->panelsState.recentHits.at(0).row;
    const Rect thumb{row.x + L(5), row.y + L(5), L(103), L(74) - L(10)};
    const Snapshot shot = grab(*app, Rect{thumb.x, thumb.y, thumb.width, thumb.height});
    const std::uint32_t muted = rgbOf(*app, app->paintState.mutedPixel);
    for (int x = thumb.x; x < thumb.right(); ++x) {
        EXPECT_EQ(shot.at(x, thumb.y), muted) << x;
        EXPECT_EQ(shot.at(x, thumb.y + 1), 0x232323u) << x;
    }
    EXPECT_EQ(inkBox(Snapshot{Rect{thumb.x, thumb.y + 1, thumb.width, thumb.height - 1},
                              std::vector<std::uint32_t>(shot.rgb.begin() + thumb.width, shot.rgb.end())},
                     0x232323u),
              Rect{});
}

TEST_F(RecentPanel, LongTitlesKeepTheirFirst32BytesAndDots) {
    const std::string e = "\xC3\xA9";  // é
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const struct {
        std::string title, shown;
        bool same;
    } cases[] = {
        {std::string(36, 'a'), std::string(32, 'a') + "...", true},
        {std::string(35, 'a'), std::string(32, 'a') + "...", false},
        {times(e, 18), times(e, 16) + "...", true},              // 36 bytes, 18 characters
        {times(e, 17), times(e, 17), true},                      // 34 bytes: whole
        {"a" + times(e, 18), "a" + times(e, 15) + "...", true},  // the character the cut splits goes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        list() = {{0, c.title, {}, {}}, {0, c.shown, {}, {}}};
        app->panelsState.recentPanelOpen = true;
        app->draw(true);
        const Snapshot a = grab(*app, titleRect(0)), b = grab(*app, titleRect(1));
        EXPECT_EQ(a.rgb == b.rgb, c.same);
        EXPECT_NE(inkBox(a, a.rgb.front()), Rect{});
    }
}

TEST_F(RecentPanel, SubtitlesTellWhatAClickDoes) {
    list() = {{app->activeTabId(), "open.ovbin", "/d/open.ovbin", {}},
              {999, "closed.ovbin", "/d/closed.ovbin", {}},
              {0, "Untitled", {}, {}}};
    open();
    EXPECT_TRUE(reads(readText(*app, subtitleRect(0)), "Click to switch document"));
    EXPECT_TRUE(reads(readText(*app, subtitleRect(1)), "Click to reopen from disk"));
    EXPECT_TRUE(reads(readText(*app, subtitleRect(2)), "Unsaved session preview"));
    EXPECT_TRUE(reads(readText(*app, titleRect(1)), "closed.ovbin"));
}

TEST_F(RecentPanel, TheWheelScrollsTwelveEntriesFourAtATime) {
    // A window whose canvas holds four rows.
    const float s = app->paintState.metrics.scale;
    for (int h = 400; h < 900; ++h) {
        app->windowHeight = h;
        app->rebuildLayout();
        const int PH = std::min(scaled(68 + 79 * 12, s), app->layout().canvas.height - L(28));
        if ((PH - L(60)) / L(79) == 4) break;
    }
    fill(12);
    open();
    ASSERT_EQ(app->panelsState.recentHits.size(), 4u);
    const Rect P = app->panelsState.recentPanelRect;
    const Rect position{P.x + P.width - L(142), P.y + L(13), L(125), L(24)};
    EXPECT_TRUE(reads(readText(*app, position), "1 / 12 (wheel)"));
    click(P.x - 50, P.y, Button4);  // the wheel counts anywhere; up at the top stays
    EXPECT_EQ(app->panelsState.recentScroll, 0u);
    for (int i = 0; i < 12; ++i) click(P.x + 5, P.y + 5, Button5);
    EXPECT_EQ(app->panelsState.recentScroll, 8u);
    EXPECT_TRUE(reads(readText(*app, position), "9 / 12 (wheel)"));
    EXPECT_EQ(app->panelsState.recentHits.front().entry, 8u);
    EXPECT_EQ(app->panelsState.recentHits.back().entry, 11u);
    click(P.x + 5, P.y + 5, Button4);
    EXPECT_EQ(app->panelsState.recentHits.front().entry, 7u);
    // A list that shrank while scrolled shows its last page.
    fill(6);
    app->draw(true);
    EXPECT_EQ(app->panelsState.recentScroll, 2u);
    EXPECT_TRUE(app->panelsState.recentPanelOpen);
}

TEST_F(RecentPanel, AClickOnARowSwitchesReopensOrExplains) {
    ov::testing::TempDir work{"orv-recent-work"};
    const fs::path saved = work / "saved.ovbin";
    {
        ov::Document d;
        addLine(d, {0, 0}, {4, 4});
        ASSERT_TRUE(ov::BinaryFormat::save(d, saved));
    }
    const std::uint64_t first = app->activeTabId();
    app->flows.newDocumentTab();
    const std::uint64_t second = app->activeTabId();
    ASSERT_NE(first, second);
    const std::vector<RecentDrawing> entries{{first, "first", {}, {}},
                                             {4242, "saved.ovbin", saved, {}},
                                             {0, "Untitled", {}, {}},
                                             {second, "second", {}, {}}};

    // The tab still open comes forward.
    list() = entries;
    open();
    clickRow(0);
    EXPECT_FALSE(app->panelsState.recentPanelOpen);
    EXPECT_EQ(app->activeTabId(), first);

    // A closed tab's file opens again in a tab of its own, which takes the entry over.
    list() = entries;
    open();
    clickRow(1);
    EXPECT_FALSE(app->panelsState.recentPanelOpen);
    EXPECT_EQ(app->statusText, "Opened saved.ovbin");
    EXPECT_EQ(app->document.geometry.liveCount(), 1u);
    EXPECT_EQ(list().front().tabId, app->activeTabId());
    EXPECT_EQ(list().front().path, saved);
    EXPECT_EQ(list().front().preview.size(), 2u);

    // Neither tab nor file: only the status.
    list() = entries;
    const std::uint64_t active = app->activeTabId();
    open();
    const Rect row = app->panelsState.recentHits.at(2).row;
    click(row.right(), row.bottom());  // the edge counts as inside
    EXPECT_FALSE(app->panelsState.recentPanelOpen);
    EXPECT_EQ(app->statusText, "Recent preview has no saved source; use OPEN");
    EXPECT_EQ(app->activeTabId(), active);
    EXPECT_FALSE(panelShown());

    // A vanished file goes to the opener, which reports it.
    fs::remove(saved);
    list() = entries;
    open();
    clickRow(1);
    EXPECT_EQ(app->statusText, "OPEN: source is not a regular file: " + saved.string());
    EXPECT_EQ(app->activeTabId(), active);
}

TEST_F(RecentPanel, OtherPressesCloseOrAreIgnored) {
    fill(3);
    open();
    const Rect P = app->panelsState.recentPanelRect;
    const std::string status = app->statusText;
    // The right and middle buttons do nothing.
    click(P.x + P.width / 2, P.y + L(60), Button3);
    click(P.x + P.width / 2, P.y + L(60), Button2);
    EXPECT_TRUE(app->panelsState.recentPanelOpen);
    // A left press on the heading, or outside the panel, only closes it.
    click(P.x + L(20), P.y + L(20));
    EXPECT_FALSE(app->panelsState.recentPanelOpen);
    EXPECT_FALSE(panelShown());
    open();
    const Rect dock = app->layout().topDock;
    click(dock.x + 5, dock.y + dock.height / 2);  // the brand box under a press would change the view
    EXPECT_FALSE(app->panelsState.recentPanelOpen);
    EXPECT_EQ(app->statusText, status);
    // A row for the tab in front closes the panel and stays there.
    list() = {{app->activeTabId(), "here", {}, {}}};
    const std::uint64_t active = app->activeTabId();
    open();
    clickRow(0);
    EXPECT_FALSE(app->panelsState.recentPanelOpen);
    EXPECT_EQ(app->activeTabId(), active);
    EXPECT_FALSE(panelShown());
}

TEST_F(RecentPanel, CtrlRTheWordAndEscapeOpenAndCloseIt) {
    fill(2);
    press(XK_r, ControlMask);
    ASSERT_TRUE(app->panelsState.recentPanelOpen);
    EXPECT_TRUE(panelShown());
    // Keys other than Escape are ignored while it is open.
    press(XK_a);
    press(XK_r, ControlMask);
    EXPECT_TRUE(app->commandLineState.commandText.empty());
    EXPECT_TRUE(app->panelsState.recentPanelOpen);
    press(XK_Escape);
    EXPECT_FALSE(app->panelsState.recentPanelOpen);
    EXPECT_FALSE(panelShown());
    // The typed word toggles it and leaves the status alone.
    const std::string status = app->statusText;
    submit("recent");
    EXPECT_TRUE(app->panelsState.recentPanelOpen);
    EXPECT_TRUE(panelShown());
    EXPECT_TRUE(app->commandLineState.commandText.empty());
    EXPECT_EQ(app->statusText, status);
    app->commands.invoke("RECENT");
    EXPECT_FALSE(app->panelsState.recentPanelOpen);
    press(XK_r, ControlMask);
    EXPECT_TRUE(app->panelsState.recentPanelOpen);
}

}  // namespace
}  // namespace ov::app_test
