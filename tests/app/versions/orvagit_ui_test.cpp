// The version-store sidebar's and binder panel's geometry without a window: where presses land on the
// sidebar and the panel, which binder rows show and which comes first, the seal text and the field's rule.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/window_layout.h"
#include "app/versions/binder_ui.h"
#include "app/versions/orvagit_ui.h"

namespace ov::app_test {
namespace {

namespace gitui = ov::ui_common::orvagit;
namespace binder_ui = ov::ui_common::orvagit::binder_ui;
using binder_ui::Control;
using gitui::SidebarHit;
using gitui::SidebarHitKind;

TEST(OrvaGitSidebarHit, EveryBandOfTheSidebarAtTwoScales) {
    struct Case {
        float scale;
        int page, x, y;
        SidebarHit hit;
    };
    const Rect sb{20, 100, 250, 700};  // bottom 800
    // Scale 1: rows from 100 + min(63, 116) = 163, pitch min(38, (800-41-43-8-163)/6 = 90) = 38, height 33.
    // Scale 1.5: rows from 100 + 95, pitch min(57, (800-62-65-12-195)/6 = 77) = 57, height min(51, 50) = 50.
    const std::vector<Case> cases{
        {1.0f, 0, 19, 500, {SidebarHitKind::None, -1}},   // left of the sidebar
        {1.0f, 0, 270, 500, {SidebarHitKind::None, -1}},  // the right edge is outside
        {1.0f, 0, 100, 800, {SidebarHitKind::None, -1}},  // the bottom edge too
        {1.0f, 2, 20, 759, {SidebarHitKind::Action, 2}},  // button 759..791
        {1.0f, 2, 269, 791, {SidebarHitKind::Action, 2}},
        {1.0f, 2, 100, 792, {SidebarHitKind::Panel, 2}},  // under the button
        {1.0f, 1, 100, 716, {SidebarHitKind::Field, 1}},  // field 716..749
        {1.0f, 4, 100, 749, {SidebarHitKind::Field, 4}},
        {1.0f, 1, 100, 750, {SidebarHitKind::Panel, 1}},
        {1.0f, 0, 100, 716, {SidebarHitKind::Panel, 0}},  // no field on the repository page
        {1.0f, 3, 100, 730, {SidebarHitKind::Panel, 3}},
        {1.0f, 0, 100, 163, {SidebarHitKind::Navigation, 0}},
        {1.0f, 0, 100, 195, {SidebarHitKind::Navigation, 0}},
        {1.0f, 0, 100, 196, {SidebarHitKind::Panel, 0}},  // the gap between rows
        {1.0f, 5, 100, 163 + 5 * 38 + 32, {SidebarHitKind::Navigation, 5}},
        {1.0f, 0, 100, 162, {SidebarHitKind::Panel, 0}},  // the title
        {1.5f, 0, 100, 195 + 57 + 49, {SidebarHitKind::Navigation, 1}},
        {1.5f, 0, 100, 195 + 57 + 50, {SidebarHitKind::Panel, 0}},
        {1.5f, 1, 100, 800 - 62 - 65, {SidebarHitKind::Field, 1}},
        {1.5f, 1, 100, 800 - 62, {SidebarHitKind::Action, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " page " + std::to_string(c.page) + " at " + std::to_string(c.x) + "," +
                     std::to_string(c.y));
        EXPECT_EQ(gitui::hitSidebar(sb, c.x, c.y, c.page, c.scale), c.hit);
    }
    EXPECT_EQ(gitui::hitSidebar(Rect{20, 100, 0, 700}, 20, 500, 0, 1.0f), (SidebarHit{SidebarHitKind::None, -1}));
}

TEST(OrvaGitSidebarHit, TheHitRowsAreTheRowsTheLayoutGivesAndShortSidebarsStackThemPixelByPixel) {
    for (const auto& [w, h, ui] :
         {std::tuple{1500, 920, 1.0f}, std::tuple{1100, 700, 1.3f}, std::tuple{900, 420, 0.8f}}) {
        LayoutInputs in;
        in.width = w;
        in.height = h;
        in.settings.uiSize = ui;
        in.versionStoreMode = true;
        const WindowLayout L = computeWindowLayout(in);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(gitui::navigationRow(L.versionSidebar, i, L.metrics.scale), L.versionNavRows[i]) << w << "x" << h;
    }
    // A sidebar under 30 pixels starts its rows 4 pixels down; a pitch of at most one pixel stacks them.
    const Rect tiny{0, 0, 40, 20};
    EXPECT_EQ(gitui::navigationRow(tiny, 0, 1.0f).y, 4);
    EXPECT_EQ(gitui::navigationRow(Rect{0, 0, 40, 100}, 3, 0.02f), (Rect{0, 4, 40, 1}));
}

TEST(OrvaGitSidebarText, SealTextFieldRuleAndCuts) {
    struct Seal {
        const char* text;
        const char* revision;
        const char* title;
    };
    for (const Seal& s : std::vector<Seal>{{"A1 | Drawing Set", "A1", "Drawing Set"},
                                           {" \tB2\t|  Tower  | west ", "B2", "Tower  | west"},
                                           {"C3", "C3", "Drawing Set"},
                                           {"  C3  ", "C3", "Drawing Set"},
                                           {"|only title", "", "only title"}}) {
        const gitui::SealText split = gitui::splitSealText(s.text);
        EXPECT_EQ(split.revision, s.revision) << s.text;
        EXPECT_EQ(split.title, s.title) << s.text;
    }
    const std::string full(255, 'x');
    EXPECT_TRUE(gitui::fieldAccepts(full, "y"));
    EXPECT_FALSE(gitui::fieldAccepts(full + "y", "z"));
    EXPECT_FALSE(gitui::fieldAccepts(full, "\xC3\xA9"));  // two bytes would pass 256
    EXPECT_FALSE(gitui::fieldAccepts("", "\t"));
    EXPECT_FALSE(gitui::fieldAccepts("", "a\x1b"));
    EXPECT_FALSE(gitui::fieldAccepts("", ""));
    EXPECT_TRUE(gitui::fieldAccepts("", "\xEA\xB0\x80"));
    // Cuts end on a character boundary.
    EXPECT_EQ(gitui::firstBytes("abcdef", 4), "abcd");
    EXPECT_EQ(gitui::firstBytes("ab", 4), "ab");
    EXPECT_EQ(gitui::firstBytes("a\xEA\xB0\x80z", 3), "a");
    EXPECT_EQ(gitui::firstBytes("a\xEA\xB0\x80z", 4), "a\xEA\xB0\x80");
    EXPECT_EQ(gitui::placeholder(4), "Revision | title...");
    EXPECT_TRUE(gitui::placeholder(3).empty());
    EXPECT_TRUE(gitui::glyphOf(6).empty());
}

TEST(BinderPanelGeometry, RowsFitFrom352PixelsAndTwelveAtMost) {
    const std::vector<std::pair<int, std::size_t>> heights{{0, 0},   {276, 0}, {277, 0}, {313, 0},  {351, 0},
                                                           {352, 1}, {389, 1}, {390, 2}, {770, 12}, {2000, 12}};
    for (const auto& [h, rows] : heights) EXPECT_EQ(binder_ui::visibleRows(h), rows) << h;
}

TEST(BinderPanelGeometry, ButtonsRowsAndPagingAreHitWhereTheyLie) {
    const Rect wide{100, 50, 900, 770};  // G = 5, B = (900 - 15 - 40) / 4 = 211
    EXPECT_EQ(binder_ui::buttonRect(wide, 0), (Rect{120, 121, 211, 35}));
    EXPECT_EQ(binder_ui::buttonRect(wide, 5), (Rect{120 + 216, 165, 211, 35}));
    EXPECT_EQ(binder_ui::buttonRect(wide, 8), (Rect{120, 209, 211, 35}));
    EXPECT_EQ(binder_ui::buttonRect(Rect{0, 0, 600, 400}, 1).x, 20 + 137 + 4);  // G = 4 under 720
    EXPECT_EQ(binder_ui::hit(wide, 120, 121, 0, 0), (binder_ui::Hit{Control::PinActive, 0}));
    EXPECT_EQ(binder_ui::hit(wide, 120 + 216 * 3 + 210, 155, 0, 0), (binder_ui::Hit{Control::Remove, 0}));
    EXPECT_EQ(binder_ui::hit(wide, 120 + 211, 121, 0, 0), binder_ui::Hit{});  // the gap
    EXPECT_EQ(binder_ui::hit(wide, 120, 209, 0, 0), (binder_ui::Hit{Control::PinAll, 0}));
    EXPECT_EQ(binder_ui::hit(wide, 120 + 216, 209, 0, 0), binder_ui::Hit{});  // the third grid row has one button
    // Rows: inset 20, from y + 243, 38 apart, 33 high; only as many as there are sheets after the first row.
    EXPECT_EQ(binder_ui::rowRect(wide, 2), (Rect{120, 50 + 243 + 76, 860, 33}));
    EXPECT_EQ(binder_ui::hit(wide, 500, 50 + 243 + 76, 13, 1), (binder_ui::Hit{Control::SelectSheet, 3}));
    EXPECT_EQ(binder_ui::hit(wide, 500, 50 + 243 + 76, 3, 1), binder_ui::Hit{});
    EXPECT_EQ(binder_ui::hit(wide, 500, 50 + 243 + 33, 13, 0), binder_ui::Hit{});  // between rows
    // Paging: P = min(104, 180), bottom − 45 .. bottom − 13.
    EXPECT_EQ(binder_ui::previousRect(wide), (Rect{120, 775, 104, 32}));
    EXPECT_EQ(binder_ui::nextRect(wide), (Rect{100 + 900 - 20 - 104, 775, 104, 32}));
    EXPECT_EQ(binder_ui::hit(wide, 120, 775, 0, 0).control, Control::PreviousPage);
    EXPECT_EQ(binder_ui::hit(wide, 975, 806, 0, 0).control, Control::NextPage);
    EXPECT_EQ(binder_ui::hit(wide, 975, 807, 0, 0).control, Control::None);
    EXPECT_EQ(binder_ui::hit(wide, 1000, 500, 13, 0).control, Control::None);  // the right edge is outside
    // A panel 351 high shows no row and hits none where one would be.
    const Rect low{0, 0, 900, 351};
    EXPECT_EQ(binder_ui::hit(low, 300, 250, 13, 0).control, Control::None);
    EXPECT_EQ(binder_ui::hit(Rect{0, 0, 900, 352}, 300, 250, 13, 0), (binder_ui::Hit{Control::SelectSheet, 0}));
}

TEST(BinderPanelGeometry, NarrowGridMarginsAndPagingWidth) {
    // 499 wide: M = 19, I = 449, B = 112, pitch 116.
    EXPECT_EQ(binder_ui::buttonRect(Rect{0, 0, 499, 400}, 3), (Rect{19 + 3 * 116, 71, 112, 35}));
    // 224 wide: M = 8, I = 196, B = 49.
    EXPECT_EQ(binder_ui::buttonRect(Rect{0, 0, 224, 400}, 1), (Rect{8 + 53, 71, 49, 35}));
    // Too narrow for buttons: width 1, pitch 5.
    EXPECT_EQ(binder_ui::buttonRect(Rect{0, 0, 30, 400}, 2), (Rect{8 + 10, 71, 1, 35}));
    EXPECT_EQ(binder_ui::rowRect(Rect{0, 0, 400, 400}, 0), (Rect{16, 243, 368, 33}));
    EXPECT_EQ(binder_ui::rowRect(Rect{0, 0, 100, 400}, 0).x, 8);
    EXPECT_EQ(binder_ui::previousRect(Rect{0, 0, 314, 400}).width, 62);
    EXPECT_EQ(binder_ui::previousRect(Rect{0, 0, 315, 400}).width, 63);
}

TEST(BinderPanelGeometry, TheFirstRowKeepsTheSelectionInView) {
    struct Refit {
        std::size_t n, rows, selected, first, expected;
    };
    for (const Refit& r : std::vector<Refit>{{0, 12, 0, 5, 0},
                                             {13, 0, 4, 3, 0},
                                             {12, 12, 11, 3, 0},
                                             {13, 12, 12, 0, 1},
                                             {13, 12, 0, 1, 0},
                                             {13, 12, 5, 1, 1},
                                             {30, 12, 20, 2, 9},
                                             {30, 12, 99, 2, 18},  // the selection past the end counts as the last
                                             {30, 12, 3, 25, 3}}) {
        EXPECT_EQ(binder_ui::refitFirstRow(r.n, r.rows, r.selected, r.first), r.expected)
            << r.n << " " << r.rows << " " << r.selected << " " << r.first;
    }
    EXPECT_EQ(binder_ui::clampFirstRow(13, 12, 5), 1u);
    EXPECT_EQ(binder_ui::clampFirstRow(13, 12, 1), 1u);
    EXPECT_EQ(binder_ui::clampFirstRow(5, 12, 3), 0u);
    EXPECT_EQ(binder_ui::clampFirstRow(5, 0, 3), 0u);
}

}  // namespace
}  // namespace ov::app_test
