#pragma once
// A whole view of a large drawing paints each pixel of the canvas hundreds of times over, and most of its
// thin lines end up wholly under lines painted after them. Walked from the last line to the first, the cover
// tells which lines still show, so only those go to the X server and the picture stays the same.
//
// A thin (zero-width) X line touches, at each step along its longer axis, the pixel nearest to the true line;
// where the true line passes exactly between two pixels, the server picks one by a rule of its own. Only the
// pixels every such line touches count as covered, and a line counts as hidden only when every pixel it may
// touch is covered, so the server's choice never matters. `serverDrawsThinLinesSo` checks that the server
// draws thin lines that way at all.

#include <cstdint>
#include <utility>
#include <vector>

#include "app/kit/window_layout.h"

struct _XDisplay;

namespace ov::app {

class ThinLineCover {
public:
    // Starts over an area, the clip the painting is under: nothing outside it shows.
    void reset(const Rect& area);
    const Rect& area() const { return area_; }

    // Pixels are counted in tiles of kTile rows and columns from the area's corner: calls on rows of different
    // tiles (rows from the area's top, a multiple of kTile apart) may run at once.
    static constexpr int kTile = 8;

    // Within rows [rowBegin, rowEnd) of the window: marks the pixels the line from (x0, y0) to (x1, y1) surely
    // touches, and says whether a pixel it may touch was not covered yet (the line shows there).
    bool paint(int x0, int y0, int x1, int y1, int rowBegin, int rowEnd);
    // Whether a pixel of the box from (x0, y0) to (x1, y1) within rows [rowBegin, rowEnd) may still be
    // uncovered, told by whole tiles: rows are to start on a band's first row.
    bool shows(int x0, int y0, int x1, int y1, int rowBegin, int rowEnd) const;
    // A summary of the tiles as they are now, for `summarizedCovered`: walks after it do not change it.
    void summarize();
    // Whether every tile that meets the box from (x0, y0) to (x1, y1) was whole at the last summary, told at
    // once however large the box (outside the area counts as covered).
    bool summarizedCovered(int x0, int y0, int x1, int y1) const;
    // Whether the pixel is covered (outside the area it counts as covered).
    bool covered(int x, int y) const;

private:
    bool paintInside(int x0, int y0, int x1, int y1);
    // Marks the pixel at column x, row y of the area.
    void mark(std::uint8_t* pixel, int x, int y);
    bool tilesFull(int x0, int y0, int x1, int y1) const;

    Rect area_;
    std::vector<std::uint8_t> covered_;  // a byte a pixel, row by row
    // The covered pixels of each kTile × kTile tile, row by row from the area's corner (the full count when
    // all are).
    std::vector<std::uint8_t> tiles_;
    int tileColumns_ = 0;
    // The count of tiles not whole above and left of each tile corner, a row of tileColumns_ + 1 a corner row.
    std::vector<std::uint32_t> open_;
};

// Whether the X server draws thin lines as the cover reads them: lines of every direction, clipped and not,
// drawn into a pixmap of the drawable's screen and read back.
bool serverDrawsThinLinesSo(_XDisplay* display, unsigned long drawable);

}  // namespace ov::app
