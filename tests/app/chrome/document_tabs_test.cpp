// The document tab strip: where the layout puts tabs and buttons, the strip and its overflow list as painted
// in a real window, the presses on them, and the view a tab brings back.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/chrome/document_tabs.h"
#include "app_fixture.h"
#include "core/document/binary_format.h"
#include "pixel_probe.h"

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
