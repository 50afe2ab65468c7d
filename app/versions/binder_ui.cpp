/*
 * Works out where the binder panel's title, buttons, sheet rows and paging controls lie, and which
 * of them a point hits. Everything is computed from the panel's rectangle and the list's counts,
 * with no state kept, so painter and hit test agree as long as both pass the same values. The
 * scrolling functions return a new first row and leave storing it to the caller.
 */
#include "app/versions/binder_ui.h"

#include <algorithm>

namespace ov::ui_common::orvagit::binder_ui {

namespace {

bool within(const Rect& r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

}  // namespace

std::size_t visibleRows(std::int32_t h) {
    if (h < 277) return 0;
    // Height 352 is the first to give a row, (352 - 314) / 38 = 1, and from 770 on the count stays
    // at 12.
    const std::int32_t rows = std::min(12, (h - 314) / 38);
    return rows > 0 ? static_cast<std::size_t>(rows) : 0;
}

Rect titleRect(const Rect& p, float s) {
    return Rect{p.x + px(20, s), p.y + px(16, s), std::max(10, p.width - px(40, s)), px(42, s)};
}

Rect infoRect(const Rect& p, float s) {
    return Rect{p.x + px(20, s), p.y + px(209, s), std::max(10, p.width - px(40, s)), px(30, s)};
}

Rect buttonRect(const Rect& p, std::size_t j) {
    const std::int32_t column = static_cast<std::int32_t>(j % 4);
    const std::int32_t y = p.y + 71 + 44 * static_cast<std::int32_t>(j / 4);
    const std::int32_t w = p.width;
    if (w >= 500) {
        const std::int32_t gap = w >= 720 ? std::min(9, w / 180) : 4;
        const std::int32_t b = (w - 3 * gap - 40) / 4;
        return Rect{p.x + 20 + column * (b + gap), y, b, 35};
    }
    const std::int32_t margin = w > 224 ? w / 25 : 8;
    // Leaves three gaps of 4 between four buttons: width 300 gives margin 12, inner 264, buttons
    // of 66 at a pitch of 70, and the last ends at 288.
    const std::int32_t inner = w - 12 - 2 * margin;
    const std::int32_t b = inner > 7 ? inner / 4 : 1;
    const std::int32_t pitch = inner > 7 ? b + 4 : 5;
    return Rect{p.x + margin + column * pitch, y, b, 35};
}

Rect rowRect(const Rect& p, std::size_t k) {
    const std::int32_t inset = std::max(8, p.width >= 500 ? 20 : p.width / 25);
    return Rect{p.x + inset, p.y + 243 + 38 * static_cast<std::int32_t>(k), std::max(1, p.width - 2 * inset), 33};
}

namespace {

std::int32_t pagingWidth(const Rect& p) { return p.width > 314 ? std::min(104, p.width / 5) : 62; }

}  // namespace

Rect previousRect(const Rect& p) { return Rect{p.x + 20, p.y + p.height - 45, pagingWidth(p), 32}; }

Rect nextRect(const Rect& p) {
    const std::int32_t w = pagingWidth(p);
    return Rect{p.x + p.width - 20 - w, p.y + p.height - 45, w, 32};
}

// Buttons are tested before rows and rows before paging, so the earlier kind wins where they
// overlap in a small panel.
Hit hit(const Rect& p, int x, int y, std::size_t n, std::size_t first) {
    if (p.width <= 0 || p.height <= 0 || !within(p, x, y)) return {};
    for (std::size_t j = 0; j < kControls.size(); ++j)
        if (within(buttonRect(p, j), x, y)) return Hit{kControls[j], 0};
    if (p.height >= 352) {
        const std::size_t rows = visibleRows(p.height);
        for (std::size_t k = 0; k < rows && first + k < n; ++k)
            if (within(rowRect(p, k), x, y)) return Hit{Control::SelectSheet, first + k};
    }
    if (within(previousRect(p), x, y)) return Hit{Control::PreviousPage, 0};
    if (within(nextRect(p), x, y)) return Hit{Control::NextPage, 0};
    return {};
}

std::size_t clampFirstRow(std::size_t n, std::size_t rows, std::size_t first) {
    if (rows == 0 || rows >= n) return 0;
    return std::min(first, n - rows);
}

std::size_t refitFirstRow(std::size_t n, std::size_t rows, std::size_t selected, std::size_t first) {
    if (n == 0 || rows == 0 || rows >= n) return 0;
    const std::size_t s = std::min(selected, n - 1);
    const std::size_t top = n - rows;
    const std::size_t f = std::min(first, top);
    if (s < f) return s;
    if (s - f < rows) return f;
    // The selection lies below the page, so it becomes the last row: 10 sheets, 4 rows, first 2
    // and selected 7 give 4, a page of 4 to 7.
    return std::min(top, s - rows + 1);
}

}  // namespace ov::ui_common::orvagit::binder_ui
