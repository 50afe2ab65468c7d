// The area table the area CSV popup rebuilds on every repaint, over a drawing of 100,000 closed polylines
// (12-point outlines of rooms and fittings) and 25,000 squares drawn as 100,000 separate lines with ends a
// little apart (stitched within the 1e-4 snapping distance), all on the one layer the popup highlights;
// beside it the same outlines through Boost.Geometry: is_simple of each closed line string and area of each
// polygon (Boost has no stitching, so its squares come assembled).
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <vector>

#include "app/flows/area_table.h"
#include "core/document/document.h"

namespace {

using namespace ov;
namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BLine = bg::model::linestring<BPoint>;
using BPolygon = bg::model::polygon<BPoint>;

constexpr int kPolylines = 100000;
constexpr int kSquares = 25000;

struct Drawing {
    Document document;
    std::vector<std::vector<Vec2>> outlines;  // every outline, the squares' too
};

const Drawing& drawing() {
    static const Drawing d = [] {
        Drawing out;
        EntityStyle style;
        for (int i = 0; i < kPolylines; ++i) {
            const double cx = (i % 400) * 1000.0, cy = (i / 400) * 1000.0;
            std::vector<Vec2> ring;
            for (int k = 0; k < 12; ++k) {
                const double a = k * 3.141592653589793 / 6, r = k % 2 == 0 ? 400.0 : 330.0;
                ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
            }
            out.document.geometry.addPath(ring, true, EntityType::Polyline, style);
            out.outlines.push_back(std::move(ring));
        }
        for (int i = 0; i < kSquares; ++i) {
            const double x = (i % 200) * 1000.0, y = -1000.0 - (i / 200) * 1000.0;
            const std::vector<Vec2> c{{x, y}, {x + 600, y}, {x + 600, y + 600}, {x, y + 600}};
            for (int k = 0; k < 4; ++k) out.document.geometry.addLine(c[k] + Vec2{0.00003, 0.0}, c[(k + 1) % 4], style);
            out.outlines.push_back(c);
        }
        return out;
    }();
    return d;
}

void BM_BuildAreaTable(benchmark::State& state) {
    const Drawing& d = drawing();
    AreaTableOptions options;
    options.layerOnly = true;
    options.stitchLines = true;
    for (auto _ : state) {
        const AreaTableReport report = buildAreaTable(d.document, options);
        if (report.rows.size() != kPolylines + kSquares) state.SkipWithError("regions missing");
        benchmark::DoNotOptimize(report.totalArea);
    }
    state.SetItemsProcessed(state.iterations() * (kPolylines + kSquares));
}
BENCHMARK(BM_BuildAreaTable)->Unit(benchmark::kMillisecond);

void BM_BoostSimpleAndArea(benchmark::State& state) {
    const Drawing& d = drawing();
    for (auto _ : state) {
        double total = 0;
        std::size_t simple = 0;
        for (const std::vector<Vec2>& ring : d.outlines) {
            BLine line;
            BPolygon polygon;
            for (const Vec2& p : ring) {
                line.push_back({p.x, p.y});
                polygon.outer().push_back({p.x, p.y});
            }
            line.push_back(line.front());
            bg::correct(polygon);
            simple += bg::is_simple(line);
            total += std::fabs(bg::area(polygon));
        }
        if (simple != d.outlines.size()) state.SkipWithError("Boost found a crossing");
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(d.outlines.size()));
}
BENCHMARK(BM_BoostSimpleAndArea)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
