// Plot preflight at drawing scale. A floor plan of 10,000 rooms and 1,000,000 strokes (double-line walls as
// closed outlines, floor hatch, furniture outlines, doors, dimensions and centre lines, with a few
// deliberate faults) through analyzePlotPreflight, with the print panel's budgets and with the budgets
// lifted; 10,000 outlines of 4,096 points with 1,000,000 strokes through runPlotPreflight (as a document
// those outlines alone would be 41 million strokes); and the simple-ring test beside Boost.Geometry on the
// same 4,096-point rings: is_simple of the closed line string (the named peer) and is_valid of the polygon.
#include <benchmark/benchmark.h>

// Boost 1.74's rescale policy trips g++ 12's uninitialised-use guess in is_valid.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#pragma GCC diagnostic pop
#include <cmath>
#include <random>
#include <vector>

#include "core/document/document.h"
#include "export/plot/plot_preflight.h"
#include "export/plot/simple_ring.h"

namespace {

using namespace ov;
namespace bg = boost::geometry;

constexpr double kPi = 3.141592653589793;
constexpr int kRoomsPerSide = 100;
constexpr double kScale = 50.0;  // 1:50, millimetres

EntityStyle pen(std::uint32_t layer, std::uint8_t aci) {
    EntityStyle s;
    s.layer = layer;
    s.color = PlotStyleTable::aciRgb(aci);
    s.flags = style_flags::kLinetypeByLayer;
    return s;
}

std::vector<Vec2> rectangle(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// 100 strokes a room: 2 wall outlines (8), 40 hatch lines, 10 furniture outlines (40), a door swing of 8
// pieces, 2 dimensions, 1 centre line and 1 wall-to-wall line. Every 50th room has a dimension that plots too
// heavy and a wall stroke drawn twice with another pen.
Document floorPlan() {
    Document doc;
    const std::uint32_t wall = *doc.layers.create("A-WALL"), hatch = *doc.layers.create("A-HATCH"),
                        furniture = *doc.layers.create("A-FURN"), door = *doc.layers.create("A-DOOR"),
                        dim = *doc.layers.create("A-DIM"), axis = *doc.layers.create("A-CENTER");
    doc.layers.setLinetype(axis, "CENTER");
    const double weights[] = {0, 0.5, 0.13, 0.25, 0.13, 0.09, 0.18, 0.25, 0.35};
    for (int aci = 1; aci <= 8; ++aci) doc.plotStyles.at(static_cast<std::uint8_t>(aci)).lineweightMm = weights[aci];
    for (int row = 0; row < kRoomsPerSide; ++row)
        for (int col = 0; col < kRoomsPerSide; ++col) {
            const double x = col * 5400.0, y = row * 4400.0;
            doc.geometry.addPath(rectangle(x, y, x + 5000, y + 4000), true, EntityType::Polyline, pen(wall, 1));
            doc.geometry.addPath(rectangle(x + 200, y + 200, x + 4800, y + 3800), true, EntityType::Polyline,
                                 pen(wall, 8));
            for (int h = 0; h < 40; ++h) {
                const double hy = y + 300 + h * 85.0;
                doc.geometry.addLine({x + 300, hy}, {x + 2500, hy}, pen(hatch, 2));
            }
            for (int f = 0; f < 10; ++f) {
                const double fx = x + 2700 + (f % 5) * 400.0, fy = y + 400 + (f / 5) * 1600.0;
                doc.geometry.addPath(rectangle(fx, fy, fx + 300, fy + 900), true, EntityType::Polyline,
                                     pen(furniture, 3));
            }
            std::vector<Vec2> swing;
            for (int k = 0; k <= 8; ++k) {
                const double t = kPi / 2 * k / 8;
                swing.push_back({x + 300 + 800 * std::cos(t), y + 3700 - 800 * std::sin(t)});
            }
            doc.geometry.addPath(swing, false, EntityType::Polyline, pen(door, 6));
            const bool faulty = (row * kRoomsPerSide + col) % 50 == 0;
            doc.geometry.addLine({x, y - 100}, {x + 5000, y - 100}, pen(dim, faulty ? 7 : 4));
            doc.geometry.addLine({x - 100, y}, {x - 100, y + 4000}, pen(dim, 4));
            doc.geometry.addLine({x + 2500, y + 250}, {x + 2500, y + 3750}, pen(axis, 5));
            doc.geometry.addLine(faulty ? Vec2{x, y} : Vec2{x + 2600, y + 200},
                                 faulty ? Vec2{x + 5000, y} : Vec2{x + 2600, y + 3800},
                                 pen(faulty ? wall : furniture, 3));
        }
    return doc;
}

const Document& floorPlanOnce() {
    static const Document doc = floorPlan();
    return doc;
}

void report(benchmark::State& state, const PlotPreflightReport& r) {
    state.counters["strokes"] = static_cast<double>(r.segmentsScanned);
    state.counters["pair_checks"] = static_cast<double>(r.pairChecks);
    state.counters["findings"] = static_cast<double>(r.findings.size());
    state.counters["incomplete"] = r.incomplete ? 1 : 0;
    state.SetLabel(r.note);
}

void BM_AnalyzeFloorPlan(benchmark::State& state) {
    const Document& doc = floorPlanOnce();
    const std::vector<PlotPreflightRule> rules = defaultPlotPreflightRules();
    PlotPreflightSettings settings;
    settings.unitsPerPaperMm = kScale;
    if (state.range(0) == 1) {
        settings.maxPairChecks = settings.maxFindings = settings.maxHierarchyCandidates = 1ull << 40;
    }
    PlotPreflightReport r;
    for (auto _ : state) {
        r = analyzePlotPreflight(doc, settings, rules);
        benchmark::DoNotOptimize(r);
    }
    report(state, r);
}
BENCHMARK(BM_AnalyzeFloorPlan)->Arg(0)->Arg(1)->ArgName("budgets_lifted")->Unit(benchmark::kMillisecond);

// A wavy closed ring of n points around c, as a sampled curve: simple, and a trace of noise keeps any three
// neighbouring points off one line.
std::vector<Vec2> wavyRing(Vec2 c, double radius, std::size_t n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> wobble(-1e-6, 1e-6);
    std::vector<Vec2> ring;
    ring.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2 * kPi * static_cast<double>(i) / static_cast<double>(n);
        const double r = radius * (1 + 0.15 * std::sin(9 * t) + wobble(rng));
        ring.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
    }
    return ring;
}

struct OutlineSet {
    std::vector<PlotPreflightSegment> strokes;
    std::vector<PlotPreflightContour> outlines;
};

// 10,000 outlines of 4,096 points on a grid, each with the first stroke of its own edge (its weight) and 99
// strokes inside it, heavier than the outline on every third outline.
const OutlineSet& outlineSetOnce() {
    static const OutlineSet set = [] {
        OutlineSet s;
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> inner(-500, 500);
        for (int i = 0; i < 10000; ++i) {
            const Vec2 c{(i % 100) * 2500.0, (i / 100) * 2500.0};
            PlotPreflightContour outline{static_cast<std::uint64_t>(2 * i + 1), wavyRing(c, 1000, 4096, rng)};
            PlotPreflightSegment edge;
            edge.start = outline.points[0];
            edge.end = outline.points[1];
            edge.entityId = outline.entityId;
            edge.layerName = "A-WALL";
            edge.weightMm = 0.35;
            s.strokes.push_back(edge);
            for (int k = 0; k < 99; ++k) {
                PlotPreflightSegment in;
                in.start = c + Vec2{inner(rng), inner(rng)};
                in.end = in.start + Vec2{40, 15};
                in.entityId = static_cast<std::uint64_t>(2 * i + 2);
                in.layerName = "A-FURN";
                in.weightMm = i % 3 == 0 ? 0.5 : 0.25;
                s.strokes.push_back(in);
            }
            s.outlines.push_back(std::move(outline));
        }
        return s;
    }();
    return set;
}

void BM_RunOutlines(benchmark::State& state) {
    const OutlineSet& set = outlineSetOnce();
    const std::vector<PlotPreflightRule> rules = defaultPlotPreflightRules();
    PlotPreflightSettings settings;
    settings.maxHierarchyCandidates = 1ull << 40;
    // Every third outline holds heavier strokes: some 3,300 inversions, past the panel's 2,500 findings.
    if (state.range(0) == 1) settings.maxFindings = 1ull << 40;
    PlotPreflightReport r;
    for (auto _ : state) {
        r = runPlotPreflight(set.strokes, set.outlines, settings, rules);
        benchmark::DoNotOptimize(r);
    }
    report(state, r);
}
BENCHMARK(BM_RunOutlines)->Arg(0)->Arg(1)->ArgName("findings_lifted")->Unit(benchmark::kMillisecond);

using BPoint = bg::model::d2::point_xy<double>;
using BLine = bg::model::linestring<BPoint>;
using BPolygon = bg::model::polygon<BPoint>;

constexpr int kRings = 64;

const std::vector<std::vector<Vec2>>& ringsOnce() {
    static const std::vector<std::vector<Vec2>> rings = [] {
        std::mt19937_64 rng(2);
        std::vector<std::vector<Vec2>> out;
        for (int i = 0; i < kRings; ++i) {
            std::vector<Vec2> ring = wavyRing({0, 0}, 1000, 4096, rng);
            if (i % 2) ring[100] = ring[2100];  // a touch: half of the rings are not simple
            out.push_back(std::move(ring));
        }
        return out;
    }();
    return rings;
}

void BM_RingSimple_Orvaline(benchmark::State& state) {
    const auto& rings = ringsOnce();
    int invalid = 0;
    for (auto _ : state) {
        invalid = 0;
        for (const auto& ring : rings) invalid += area_csv_detail::hasInvalidIntersections(ring);
        benchmark::DoNotOptimize(invalid);
    }
    state.counters["invalid"] = invalid;
    state.SetItemsProcessed(state.iterations() * kRings);
}
BENCHMARK(BM_RingSimple_Orvaline)->Unit(benchmark::kMillisecond);

void BM_RingSimple_BoostIsSimple(benchmark::State& state) {
    std::vector<BLine> lines;
    for (const auto& ring : ringsOnce()) {
        BLine line;
        for (const Vec2& p : ring) line.push_back({p.x, p.y});
        line.push_back(line.front());
        lines.push_back(std::move(line));
    }
    int invalid = 0;
    for (auto _ : state) {
        invalid = 0;
        for (const BLine& line : lines) invalid += !bg::is_simple(line);
        benchmark::DoNotOptimize(invalid);
    }
    state.counters["invalid"] = invalid;  // Boost 1.74 also calls the simple rings of this size not simple
    state.SetItemsProcessed(state.iterations() * kRings);
}
BENCHMARK(BM_RingSimple_BoostIsSimple)->Unit(benchmark::kMillisecond);

void BM_RingSimple_BoostIsValid(benchmark::State& state) {
    std::vector<BPolygon> polygons;
    for (const auto& ring : ringsOnce()) {
        BPolygon poly;
        for (const Vec2& p : ring) poly.outer().push_back({p.x, p.y});
        bg::correct(poly);
        polygons.push_back(std::move(poly));
    }
    int invalid = 0;
    for (auto _ : state) {
        invalid = 0;
        for (const BPolygon& poly : polygons) invalid += !bg::is_valid(poly);
        benchmark::DoNotOptimize(invalid);
    }
    state.counters["invalid"] = invalid;
    state.SetItemsProcessed(state.iterations() * kRings);
}
BENCHMARK(BM_RingSimple_BoostIsValid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
