/*
 * Turns a sidebar rectangle, a page and a UI scale into row positions and press results, and keeps
 * the rules for the field's text. hitSidebar takes its rows from navigationRow, so a change to the
 * row formula moves the hit test with it. The functions work only from their arguments and the
 * header's constants, so they can be called in any order.
 */
#include "app/versions/orvagit_ui.h"

#include <algorithm>
#include <cmath>

namespace ov::ui_common::orvagit {

bool pageHasField(int page) { return page == 1 || page == 2 || page == kBinderPage; }

std::string_view placeholder(int page) {
    switch (page) {
        case 1: return "Commit message...";
        case 2: return "New branch name...";
        case kBinderPage: return "Revision | title...";
        default: return {};
    }
}

std::span<const GlyphSegment> glyphOf(int page) {
    switch (page) {
        case 0: return kRepositoryGlyph;
        case 1: return kHistoryGlyph;
        case 2: return kBranchGlyph;
        case 3: return kCompareGlyph;
        case 4: return kBinderGlyph;
        case 5: return kRestoreGlyph;
        default: return {};
    }
}

std::int32_t px(float k, float scale) { return static_cast<std::int32_t>(std::lroundf(k * scale)); }

// At scale 1 a sidebar at y 0 and 800 high has top 63, pitch 38 and rows 33 high. At 200 high, top
// drops to 33 and the 75 pixels left above the field give pitch 12 and rows 8 high.
Rect navigationRow(const Rect& r, int i, float s) {
    const std::int32_t bottom = r.y + r.height;
    const std::int32_t top = r.y + std::min(px(63, s), r.height >= 30 ? r.height / 6 : 4);
    const std::int32_t pitch =
        std::min(px(38, s), std::max(6, bottom - px(41, s) - px(43, s) - std::max(2, px(8, s)) - top) / 6);
    if (pitch <= 1) return Rect{r.x, top + i, r.width, 1};
    return Rect{r.x, top + i * pitch, r.width, std::max(1, std::min(pitch - std::max(1, px(4, s)), px(33, s)))};
}

SidebarHit hitSidebar(const Rect& r, int x, int y, int page, float s) {
    if (r.width <= 0 || r.height <= 0 || x < r.x || x >= r.x + r.width || y < r.y || y >= r.y + r.height)
        return SidebarHit{SidebarHitKind::None, -1};
    const std::int32_t bottom = r.y + r.height;
    const std::int32_t action = bottom - px(41, s);
    // Only y matters from here on. The button is tested first, then the field, so they win over
    // rows that overlap them in a very short sidebar.
    if (y >= action && y < action + std::max(1, px(33, s))) return SidebarHit{SidebarHitKind::Action, page};
    const std::int32_t field = action - px(43, s);
    if (pageHasField(page) && y >= field && y < field + std::max(1, px(34, s)))
        return SidebarHit{SidebarHitKind::Field, page};
    for (int i = 0; i < kPageCount; ++i) {
        const Rect row = navigationRow(r, i, s);
        if (y >= row.y && y < row.y + row.height) return SidebarHit{SidebarHitKind::Navigation, i};
    }
    return SidebarHit{SidebarHitKind::Panel, page};
}

namespace {

std::string_view trimBlanks(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

}  // namespace

SealText splitSealText(std::string_view text) {
    const std::size_t bar = text.find('|');
    if (bar == std::string_view::npos) return SealText{std::string(trimBlanks(text)), "Drawing Set"};
    // Only the first bar splits: "B | Plan | West" gives "B" and "Plan | West". A text ending in
    // its bar gives an empty title, not the default.
    return SealText{std::string(trimBlanks(text.substr(0, bar))), std::string(trimBlanks(text.substr(bar + 1)))};
}

bool fieldAccepts(std::string_view current, std::string_view typed) {
    if (typed.empty() || current.size() + typed.size() > kFieldLimit) return false;
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would
    // be refused.
    return std::none_of(typed.begin(), typed.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string firstBytes(std::string_view text, std::size_t n) {
    if (text.size() <= n) return std::string(text);
    // Never half a character: the cut moves back to the start of the character it would split.
    std::size_t end = n;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

}  // namespace ov::ui_common::orvagit
