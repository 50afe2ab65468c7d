// Section properties of a polygon of 10^6 vertices and 10^5 point-in-polygon queries, beside Boost.Geometry
// on the same points in the same run. Boost has no second moments: its area and centroid are the peer of
// our full section (area, centroid, three moments and the principal axes), and its area alone the peer of
// our area.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <cmath>
#include <random>
#include <vector>

#include "core/commands/ops_measure.h"
#include "core/commands/region.h"
#include "core/geometry/geometry_store.h"

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>;

namespace {

// A star-shaped outline about the origin: simple, with radii between 500 and 1000.
std::vector<ov::Vec2> star(std::size_t n) {
    // The fixed seed gives the same radii on every call with the same n, so separate benchmarks
    // work on identical outlines.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> radius(500, 1000);
    std::vector<ov::Vec2> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The angle grows from 0 and stops one step short of a full turn, so the ring runs
        // counter-clockwise and its last point does not repeat the first. With n = 64, i = 16
        // gives a quarter turn and i = 63 gives 63/64 of a turn.
        const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        const double r = radius(rng);
        out.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return out;
}

BPolygon toBoost(const std::vector<ov::Vec2>& pts) {
    BPolygon poly;
    // One more than the input, for the closing point that bg::correct appends.
    poly.outer().reserve(pts.size() + 1);
    for (const ov::Vec2 p : pts) bg::append(poly.outer(), BPoint(p.x, p.y));
    // Boost's default polygon is clockwise and closed, while the outline comes in
    // counter-clockwise and open. This reverses the ring and repeats its first point at the end;
    // without it the area would come out negative.
    bg::correct(poly);
    return poly;
}

struct Section {
    ov::GeometryStore store;
    std::uint64_t id = 0;
    BPolygon boost;
    Section() {
        const std::vector<ov::Vec2> pts = star(1000000);
        id = store.addPath(pts, true, ov::EntityType::Curve, {});
        boost = toBoost(store.pathPoints(id));  // the stored (lattice-snapped) points
    }
};

Section& section() {
    // Built on the first call and shared by the section and area benchmarks. Each fetches it
    // before its timing loop, so the million-vertex setup is not measured.
    static Section s;
    return s;
}

void BM_SectionProperties_Ours(benchmark::State& state) {
    Section& s = section();
    for (auto _ : state) benchmark::DoNotOptimize(ov::ops::entitySectionProperties(s.store, s.id));
    // An item is one vertex, so the count must stay equal to the size passed to star() in Section.
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_SectionProperties_Ours)->Unit(benchmark::kMillisecond);

void BM_AreaAndCentroid_Boost(benchmark::State& state) {
    Section& s = section();
    for (auto _ : state) {
        BPoint c;
        // Centroid and area are separate calls, so each iteration walks the ring twice.
        bg::centroid(s.boost, c);
        benchmark::DoNotOptimize(bg::area(s.boost));
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_AreaAndCentroid_Boost)->Unit(benchmark::kMillisecond);

void BM_Area_Ours(benchmark::State& state) {
    Section& s = section();
    for (auto _ : state) benchmark::DoNotOptimize(ov::ops::entityArea(s.store, s.id));
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_Area_Ours)->Unit(benchmark::kMillisecond);

void BM_Area_Boost(benchmark::State& state) {
    Section& s = section();
    for (auto _ : state) benchmark::DoNotOptimize(bg::area(s.boost));
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_Area_Boost)->Unit(benchmark::kMillisecond);

// 10^5 query points over the polygon's box, against polygons of state.range(0) vertices.
struct Queries {
    std::vector<ov::Vec2> polygon;
    BPolygon boost;
    std::vector<ov::Vec2> points;
    // Members initialise in declaration order, so polygon must stay declared before boost, which
    // is built from it.
    explicit Queries(std::size_t n) : polygon(star(n)), boost(toBoost(polygon)) {
        std::mt19937_64 rng(5);
        // All radii are below 1000, so this square encloses the outline; points near its corners,
        // up to about 1414 from the origin, always fall outside.
        std::uniform_real_distribution<double> coord(-1000, 1000);
        points.reserve(100000);
        for (int i = 0; i < 100000; ++i) points.push_back({coord(rng), coord(rng)});
    }
};

void BM_PointInPolygon_Ours(benchmark::State& state) {
    const Queries q(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t inside = 0;
        for (const ov::Vec2 p : q.points) inside += ov::region::pointInPolygonEvenOdd(q.polygon, p) ? 1 : 0;
        benchmark::DoNotOptimize(inside);
    }
    // An item here is one query, whatever the vertex count, and must match the number of points
    // Queries generates.
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PointInPolygon_Ours)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_PointInPolygon_Boost(benchmark::State& state) {
    const Queries q(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t inside = 0;
        // bg::within does not count a point lying exactly on the boundary as inside.
        for (const ov::Vec2 p : q.points) inside += bg::within(BPoint(p.x, p.y), q.boost) ? 1 : 0;
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PointInPolygon_Boost)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
