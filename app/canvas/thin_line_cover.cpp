#include "thin_line_cover.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ov::app {

namespace {

// ⌈a / b⌉ for b > 0.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

}  // namespace

void ThinLineCover::reset(const Rect& area) {
    area_ = area.empty() ? Rect{} : area;
    covered_.assign(static_cast<std::size_t>(area_.width) * static_cast<std::size_t>(area_.height), 0);
    tileColumns_ = (area_.width + kTile - 1) / kTile;
    open_.clear();
    tiles_.assign(static_cast<std::size_t>(tileColumns_) * static_cast<std::size_t>((area_.height + kTile - 1) / kTile),
                  0);
    // A tile cut by the area's right or bottom edge is full with fewer pixels: its missing ones count covered.
    for (int ty = 0; ty * kTile < area_.height; ++ty)
        for (int tx = 0; tx < tileColumns_; ++tx) {
            const int w = std::min(kTile, area_.width - tx * kTile), h = std::min(kTile, area_.height - ty * kTile);
            tiles_[static_cast<std::size_t>(ty) * static_cast<std::size_t>(tileColumns_) +
                   static_cast<std::size_t>(tx)] = static_cast<std::uint8_t>(kTile * kTile - w * h);
        }
}

void ThinLineCover::mark(std::uint8_t* pixel, int x, int y) {
    *pixel = 1;
    // From the pixel's column and row, not its index: a division by the row's width a pixel is dear.
    ++tiles_[static_cast<std::size_t>(y / kTile) * static_cast<std::size_t>(tileColumns_) +
             static_cast<std::size_t>(x / kTile)];
}

bool ThinLineCover::tilesFull(int x0, int y0, int x1, int y1) const {
    const int tx0 = (x0 - area_.x) / kTile, tx1 = (x1 - area_.x) / kTile;
    const int ty0 = (y0 - area_.y) / kTile, ty1 = (y1 - area_.y) / kTile;
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx)
            if (tiles_[static_cast<std::size_t>(ty) * static_cast<std::size_t>(tileColumns_) +
                       static_cast<std::size_t>(tx)] < kTile * kTile)
                return false;
    return true;
}

bool ThinLineCover::paint(int x0, int y0, int x1, int y1, int rowBegin, int rowEnd) {
    rowBegin = std::max(rowBegin, area_.y);
    rowEnd = std::min(rowEnd, area_.bottom());
    if (rowBegin >= rowEnd || std::max(y0, y1) < rowBegin || std::min(y0, y1) >= rowEnd || std::max(x0, x1) < area_.x ||
        std::min(x0, x1) >= area_.right())
        return false;
    // A line of no length: whether it touches its pixel is the server's choice.
    if (x0 == x1 && y0 == y1) return !covered(x0, y0);
    const int left = std::min(x0, x1), right = std::max(x0, x1), top = std::min(y0, y1), bottom = std::max(y0, y1);
    if (left >= area_.x && right < area_.right() && top >= rowBegin && bottom < rowEnd) {
        // A short line over tiles wholly covered shows nowhere, and most lines under a crowded view are such.
        if (right - left < 2 * kTile && bottom - top < 2 * kTile && tilesFull(left, top, right, bottom)) return false;
        return paintInside(x0, y0, x1, y1);
    }
    const bool xMajor = std::abs(x1 - x0) >= std::abs(y1 - y0);
    // Along the major axis from its lower end: step i (0..n) lies k_i = ⌊(2·m·i + n) / 2n⌋ off the start across,
    // in the direction s; where 2·m·i + n is a multiple of 2n the true line passes between k_i and k_i - 1.
    if (xMajor ? x1 < x0 : y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const std::int64_t n = xMajor ? x1 - x0 : y1 - y0;
    const std::int64_t across = xMajor ? y1 - y0 : x1 - x0;
    const std::int64_t m = std::abs(across);
    const int s = across < 0 ? -1 : 1;
    std::int64_t first = 0, last = n;
    if (xMajor) {
        first = std::max<std::int64_t>(first, area_.x - x0);
        last = std::min<std::int64_t>(last, area_.right() - 1 - x0);
        if (m > 0) {
            // The steps whose pixels (k_i, or k_i - 1 at a tie) may lie in the rows.
            const std::int64_t kLow = s > 0 ? rowBegin - y0 : y0 - rowEnd + 1;
            const std::int64_t kHigh = s > 0 ? rowEnd - y0 : y0 - rowBegin + 1;
            first = std::max(first, ceilDiv(2 * n * kLow - n, 2 * m));
            last = std::min(last, ceilDiv(2 * n * (kHigh + 1) - n, 2 * m) - 1);
        }
    } else {
        first = std::max<std::int64_t>(first, rowBegin - y0);
        last = std::min<std::int64_t>(last, rowEnd - 1 - y0);
    }
    if (first > last) return false;
    const std::int64_t twoN = 2 * n, twoM = 2 * m;
    const std::int64_t t = twoM * first + n;
    std::int64_t r = t % twoN;
    // Across the major axis, the rows of an x-major line or the columns of a y-major one are still to check.
    int minor = static_cast<int>((xMajor ? y0 : x0) + s * (t / twoN));
    const int low = xMajor ? rowBegin : area_.x, high = xMajor ? rowEnd : area_.right();
    const std::ptrdiff_t row = area_.width;
    const std::ptrdiff_t along = xMajor ? 1 : row, side = (xMajor ? row : 1) * s;
    const int major = static_cast<int>((xMajor ? x0 : y0) + first);
    // The index of the step's pixel, outside the rows or columns too (then not read).
    std::ptrdiff_t at =
        xMajor ? (minor - area_.y) * row + (major - area_.x) : (major - area_.y) * row + (minor - area_.x);
    bool shows = false;
    const auto open = [&](std::ptrdiff_t i) { return covered_[static_cast<std::size_t>(i)] == 0; };
    for (std::int64_t i = first; i <= last; ++i, at += along) {
        if (r == 0) {
            if (minor >= low && minor < high && open(at)) shows = true;
            if (minor - s >= low && minor - s < high && open(at - side)) shows = true;
        } else if (minor >= low && minor < high && open(at)) {
            const int step = static_cast<int>(major + (i - first));
            mark(&covered_[static_cast<std::size_t>(at)], (xMajor ? step : minor) - area_.x,
                 (xMajor ? minor : step) - area_.y);
            shows = true;
        }
        r += twoM;
        if (r >= twoN) {
            r -= twoN;
            minor += s;
            at += side;
        }
    }
    return shows;
}

bool ThinLineCover::paintInside(int x0, int y0, int x1, int y1) {
    // As paint, for a line whose pixels all lie in the rows and the area: no bounds to check, and the walk
    // starts at the line's end, where the error term needs no division.
    const bool xMajor = std::abs(x1 - x0) >= std::abs(y1 - y0);
    if (xMajor ? x1 < x0 : y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int n = xMajor ? x1 - x0 : y1 - y0;
    const int across = xMajor ? y1 - y0 : x1 - x0;
    const int m = std::abs(across);
    const std::ptrdiff_t row = area_.width;
    // One step along the major axis, and one across it (towards the line's other end).
    const std::ptrdiff_t along = xMajor ? 1 : row;
    const std::ptrdiff_t side = (xMajor ? row : 1) * (across < 0 ? -1 : 1);
    std::uint8_t* p = &covered_[static_cast<std::size_t>(y0 - area_.y) * static_cast<std::size_t>(row) +
                                static_cast<std::size_t>(x0 - area_.x)];
    // The step's column and row in the area, kept beside p for the tile counts.
    int x = x0 - area_.x, y = y0 - area_.y;
    int& major = xMajor ? x : y;
    int& minor = xMajor ? y : x;
    const int sideStep = across < 0 ? -1 : 1;
    const int twoN = 2 * n, twoM = 2 * m;
    bool shows = false;
    int r = n;
    for (int i = 0; i <= n; ++i, p += along, ++major) {
        if (r == 0) {
            shows = shows || !p[0] || !p[-side];
        } else if (!*p) {
            mark(p, x, y);
            shows = true;
        }
        r += twoM;
        if (r >= twoN) {
            r -= twoN;
            p += side;
            minor += sideStep;
        }
    }
    return shows;
}

bool ThinLineCover::shows(int x0, int y0, int x1, int y1, int rowBegin, int rowEnd) const {
    x0 = std::max(x0, area_.x);
    x1 = std::min(x1, area_.right() - 1);
    y0 = std::max({y0, rowBegin, area_.y});
    y1 = std::min({y1, rowEnd - 1, area_.bottom() - 1});
    return x0 <= x1 && y0 <= y1 && !tilesFull(x0, y0, x1, y1);
}

void ThinLineCover::summarize() {
    const std::size_t columns = static_cast<std::size_t>(tileColumns_),
                      rows = tiles_.size() / std::max<std::size_t>(columns, 1);
    open_.assign((columns + 1) * (rows + 1), 0);
    for (std::size_t ty = 0; ty < rows; ++ty)
        for (std::size_t tx = 0; tx < columns; ++tx)
            open_[(ty + 1) * (columns + 1) + tx + 1] =
                open_[ty * (columns + 1) + tx + 1] + open_[(ty + 1) * (columns + 1) + tx] -
                open_[ty * (columns + 1) + tx] + (tiles_[ty * columns + tx] < kTile * kTile ? 1u : 0u);
}

bool ThinLineCover::summarizedCovered(int x0, int y0, int x1, int y1) const {
    x0 = std::max(x0, area_.x);
    y0 = std::max(y0, area_.y);
    x1 = std::min(x1, area_.right() - 1);
    y1 = std::min(y1, area_.bottom() - 1);
    if (x0 > x1 || y0 > y1) return true;
    if (open_.empty()) return false;
    const std::size_t stride = static_cast<std::size_t>(tileColumns_) + 1;
    const std::size_t tx0 = static_cast<std::size_t>((x0 - area_.x) / kTile),
                      tx1 = static_cast<std::size_t>((x1 - area_.x) / kTile) + 1;
    const std::size_t ty0 = static_cast<std::size_t>((y0 - area_.y) / kTile),
                      ty1 = static_cast<std::size_t>((y1 - area_.y) / kTile) + 1;
    return open_[ty1 * stride + tx1] + open_[ty0 * stride + tx0] ==
           open_[ty0 * stride + tx1] + open_[ty1 * stride + tx0];
}

bool ThinLineCover::covered(int x, int y) const {
    if (x < area_.x || x >= area_.right() || y < area_.y || y >= area_.bottom()) return true;
    return covered_[static_cast<std::size_t>(y - area_.y) * static_cast<std::size_t>(area_.width) +
                    static_cast<std::size_t>(x - area_.x)] != 0;
}

bool serverDrawsThinLinesSo(Display* display, Drawable drawable) {
    // Lines of every direction and length, short ones and ones reaching far past their cell, each drawn alone
    // in a cell of its own under the cell's clip, then read back: every pixel the cover marks must be drawn, and
    // every pixel drawn must be one the line may touch.
    constexpr int kCell = 40, kSide = 8;
    constexpr int side = kCell * kSide;
    const int screen = DefaultScreen(display);
    const Pixmap pixmap =
        XCreatePixmap(display, drawable, side, side, static_cast<unsigned>(DefaultDepth(display, screen)));
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    const unsigned long white = WhitePixel(display, screen), black = BlackPixel(display, screen);
    XSetForeground(display, gc, black);
    XFillRectangle(display, pixmap, gc, 0, 0, side, side);
    XSetForeground(display, gc, white);
    XSetLineAttributes(display, gc, 0, LineSolid, CapButt, JoinMiter);
    struct Line {
        int x0, y0, x1, y1;
    };
    std::vector<Line> lines;
    std::uint32_t seed = 96;
    const auto next = [&](int span) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(span));
    };
    for (int cell = 0; cell < kSide * kSide; ++cell) {
        const int cx = (cell % kSide) * kCell, cy = (cell / kSide) * kCell;
        const int reach = cell % 4 == 0 ? 400 : cell % 4 == 1 ? 2 * kCell : 0;
        Line l{cx - reach + next(kCell + 2 * reach), cy - reach + next(kCell + 2 * reach), 0, 0};
        // Every fourth a short one near the diagonals and axes, where ties are most common.
        if (cell % 4 == 3) {
            l.x1 = l.x0 + next(13) - 6;
            l.y1 = l.y0 + next(13) - 6;
        } else {
            l.x1 = cx - reach + next(kCell + 2 * reach);
            l.y1 = cy - reach + next(kCell + 2 * reach);
        }
        lines.push_back(l);
        XRectangle clip{static_cast<short>(cx + 1), static_cast<short>(cy + 1), kCell - 2, kCell - 2};
        XSetClipRectangles(display, gc, 0, 0, &clip, 1, Unsorted);
        XDrawLine(display, pixmap, gc, l.x0, l.y0, l.x1, l.y1);
    }
    XImage* image = XGetImage(display, pixmap, 0, 0, side, side, AllPlanes, ZPixmap);
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    if (!image) return false;
    bool agrees = true;
    for (int cell = 0; cell < kSide * kSide && agrees; ++cell) {
        const int cx = (cell % kSide) * kCell, cy = (cell / kSide) * kCell;
        const Rect inner{cx + 1, cy + 1, kCell - 2, kCell - 2};
        const Line& l = lines[static_cast<std::size_t>(cell)];
        ThinLineCover sure;
        sure.reset(inner);
        sure.paint(l.x0, l.y0, l.x1, l.y1, inner.y, inner.bottom());
        for (int y = inner.y; y < inner.bottom() && agrees; ++y)
            for (int x = inner.x; x < inner.right() && agrees; ++x) {
                const bool drawn = XGetPixel(image, x, y) == white;
                if (sure.covered(x, y)) {
                    agrees = drawn;
                } else if (drawn) {
                    // Drawn, though not surely: the line must show in a cover open at this pixel alone.
                    ThinLineCover one;
                    one.reset(Rect{x, y, 1, 1});
                    agrees = one.paint(l.x0, l.y0, l.x1, l.y1, y, y + 1);
                }
            }
    }
    XDestroyImage(image);
    return agrees;
}

}  // namespace ov::app
