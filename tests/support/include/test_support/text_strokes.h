#pragma once
// The stroke runs of two layouts of one text compared: measured from a painter's marks in one walk of a line,
// they must land where measuring the line again for every run puts them, but for rounding.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/geometry/text_layout.h"

namespace ov::testing {

// The same lines with the same runs, each run's ends within `tolerance` drawing units; returns how many runs.
inline std::size_t expectSameStrokeRuns(const TextLayout& got, const TextLayout& want, double tolerance) {
    EXPECT_EQ(got.lines.size(), want.lines.size());
    std::size_t runs = 0;
    for (std::size_t i = 0; i < got.lines.size() && i < want.lines.size(); ++i) {
        const std::vector<TextLayoutStroke>&a = got.lines[i].strokes, &b = want.lines[i].strokes;
        EXPECT_EQ(a.size(), b.size()) << "line " << i;
        for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
            EXPECT_EQ(a[k].kinds, b[k].kinds) << "line " << i << " run " << k;
            EXPECT_NEAR(a[k].from, b[k].from, tolerance) << "line " << i << " run " << k;
            EXPECT_NEAR(a[k].to, b[k].to, tolerance) << "line " << i << " run " << k;
        }
        runs += a.size();
    }
    return runs;
}

// One line of TEXT (its %% codes decoded) laid out with a painter's widths, its runs measured from the marks
// and again for every run, compared; returns how many runs.
inline std::size_t expectMarksMeasureAsPerRun(std::string_view text, std::uint8_t horizontal,
                                              const TextAdvance& advance, const TextMarks& marks) {
    const ShownText shown(text, false);
    TextLayoutInput in;
    in.text = shown.text();
    in.strokes = shown.strokes();
    in.height = 2.0;
    in.alignment.horizontal = horizontal;
    EXPECT_GT(advance(in.text), 0.0);
    const TextLayout marked = layoutText(in, advance, {}, marks);
    EXPECT_EQ(marked.lines.size(), 1u);
    return expectSameStrokeRuns(marked, layoutText(in, advance), 1e-9);
}

}  // namespace ov::testing
