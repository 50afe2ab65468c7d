// World geometry of imported drawings against python3-ezdxf's own resolution of the same files: every
// block reference expanded by ezdxf (ezdxf_world_geometry.py: arrays through multi_insert(), block content
// transformed as Insert.virtual_entities() transforms it, nested references through the composed
// Insert.matrix44() of each level) and every leaf compared with the document's resolved geometry
// (materializeResolvedGeometry) leaf for leaf.
//
// Tolerances, in millimetres:
//  - kExact: what both sides compute from the same closed form (line ends, polyline vertices, spline
//    control points, and every sampled point of an arc, circle or ellipse against c + a cos t + b sin t):
//    two steps of the 1e-6 mm grid the geometry store snaps coordinates to;
//  - kOnCurve: a sampled point of a polyline, spline or hatch loop against ezdxf's flattening of that curve
//    (flattened within 1e-6 drawing units);
//  - kCover: ezdxf's flattening against the import's samples, which are chords of the curve: kTolerance, or
//    1/1000 of the curve's size for larger curves (splines are sampled by parameter, 24 steps a knot span).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/document/resolved_geometry.h"
#include "core/geometry/geometry_store.h"
#include "dxf_import_test_support.h"
#include "import/dwg/dwg_import.h"
#include "import/dxf/dxf_records.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using namespace ov::dwgtest;

constexpr double kExact = 2e-6;
constexpr double kOnCurve = 1e-4;
constexpr double kCoverFraction = 1e-3;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Largest parameter step between two samples of an arc, circle or ellipse (the import steps 2.5 degrees,
// exact ellipse splines 3.75 degrees).
constexpr double kMaxConicStep = 5.0 * std::numbers::pi / 180.0;

const std::string kScript = std::string(ORV_TEST_DATA_DIR) + "/dxf/ezdxf_world_geometry.py";

struct Conic {
    bool closed = false;
    Vec2 c, a, b;
    double t0 = 0.0, t1 = 0.0;
    Vec2 at(double t) const { return c + a * std::cos(t) + b * std::sin(t); }
};

// One leaf entity as ezdxf resolves it, in millimetres.
struct RefLeaf {
    enum Kind { Line, Curve, Polyline, Spline, Hatch } kind = Line;
    Vec2 start, end;
    Conic conic;
    bool closed = false;
    std::vector<PolylineVertex> vertices;
    SplineData spline;
    std::vector<std::vector<Vec2>> dense;  // ezdxf's flattening: one curve, or one per hatch loop
};

struct RefDrawing {
    double unitScale = 1.0;
    std::vector<RefLeaf> leaves;
};

Vec2 readPoint(std::istream& in, double s) {
    Vec2 p;
    in >> p.x >> p.y;
    return p * s;
}

std::vector<Vec2> readDense(std::istream& lines, double s) {
    std::string line, word;
    std::getline(lines, line);
    std::istringstream in(line);
    std::size_t n = 0;
    in >> word >> n;
    if (word != "DENSE") throw std::runtime_error("ezdxf output: DENSE expected");
    std::vector<Vec2> out(n);
    for (Vec2& p : out) p = readPoint(in, s);
    return out;
}

RefDrawing ezdxfWorld(const fs::path& file) {
    std::istringstream lines(runOutput({kPython, kScript, "dump", file.string()}));
    RefDrawing out;
    std::string line;
    const double& s = out.unitScale;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        RefLeaf leaf;
        if (kind == "UNITS") {
            int code = 4;
            in >> code;
            out.unitScale = insUnitsScale(code);
            continue;
        } else if (kind == "LINE") {
            leaf.start = readPoint(in, s);
            leaf.end = readPoint(in, s);
        } else if (kind == "CONIC") {
            leaf.kind = RefLeaf::Curve;
            int closed = 0;
            in >> closed;
            leaf.conic.closed = closed != 0;
            leaf.conic.c = readPoint(in, s);
            leaf.conic.a = readPoint(in, s);
            leaf.conic.b = readPoint(in, s);
            in >> leaf.conic.t0 >> leaf.conic.t1;
        } else if (kind == "POLYLINE") {
            leaf.kind = RefLeaf::Polyline;
            int closed = 0;
            std::size_t n = 0;
            in >> closed >> n;
            leaf.closed = closed != 0;
            leaf.vertices.resize(n);
            for (PolylineVertex& v : leaf.vertices) {
                v.point = readPoint(in, s);
                in >> v.bulge;
            }
            leaf.dense.push_back(readDense(lines, s));
        } else if (kind == "SPLINE") {
            leaf.kind = RefLeaf::Spline;
            int closed = 0;
            std::size_t n = 0, m = 0;
            in >> closed >> leaf.spline.degree >> n;
            leaf.closed = leaf.spline.closed = closed != 0;
            for (std::size_t i = 0; i < n; ++i) {
                leaf.spline.controlPoints.push_back(readPoint(in, s));
                double w = 1.0;
                in >> w;
                leaf.spline.weights.push_back(w);
            }
            in >> m;
            leaf.spline.knots.resize(m);
            for (double& k : leaf.spline.knots) in >> k;
            leaf.dense.push_back(readDense(lines, s));
        } else if (kind == "HATCH") {
            leaf.kind = RefLeaf::Hatch;
            std::size_t loops = 0;
            in >> loops;
            for (std::size_t i = 0; i < loops; ++i) leaf.dense.push_back(readDense(lines, s));
        } else {
            throw std::runtime_error("ezdxf output: unknown line " + kind);
        }
        if (!in) throw std::runtime_error("ezdxf output: short line " + kind);
        out.leaves.push_back(std::move(leaf));
    }
    return out;
}

double segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double len2 = dot(d, d);
    const double t = len2 > 0.0 ? std::clamp(dot(p - a, d) / len2, 0.0, 1.0) : 0.0;
    return length(p - (a + d * t));
}

double polylineDistance(Vec2 p, std::span<const Vec2> path, bool closed) {
    if (path.size() == 1) return length(p - path[0]);
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < path.size(); ++i) best = std::min(best, segmentDistance(p, path[i], path[i + 1]));
    if (closed && path.size() > 2) best = std::min(best, segmentDistance(p, path.back(), path.front()));
    return best;
}

// The largest distance of a point of `points` from the polyline `path`.
double farthest(std::span<const Vec2> points, std::span<const Vec2> path, bool closed) {
    double worst = 0.0;
    for (const Vec2 p : points) worst = std::max(worst, polylineDistance(p, path, closed));
    return worst;
}

// The parameter of the conic point nearest p's preimage, and the distance from p to that point.
std::pair<double, double> conicParameter(const Conic& k, Vec2 p) {
    const double det = cross(k.a, k.b);
    const Vec2 q = p - k.c;
    const double u = cross(q, k.b) / det, v = cross(k.a, q) / det;
    const double t = std::atan2(v, u);
    return {t, length(p - k.at(t))};
}

double conicError(const Conic& k, std::span<const Vec2> points) {
    double worst = 0.0;
    for (const Vec2 p : points) worst = std::max(worst, conicParameter(k, p).second);
    return worst;
}

Aabb2 boxOf(std::span<const Vec2> points) {
    Aabb2 box;
    for (const Vec2 p : points) box.expand(p);
    return box;
}

bool boxesNear(const Aabb2& a, const Aabb2& b, double slack) {
    return std::fabs(a.minX - b.minX) <= slack && std::fabs(a.minY - b.minY) <= slack &&
           std::fabs(a.maxX - b.maxX) <= slack && std::fabs(a.maxY - b.maxY) <= slack;
}

Aabb2 refBox(const RefLeaf& leaf) {
    if (leaf.kind == RefLeaf::Line) return boxOf(std::vector<Vec2>{leaf.start, leaf.end});
    if (leaf.kind != RefLeaf::Curve) {
        Aabb2 box;
        for (const std::vector<Vec2>& d : leaf.dense) box.expand(boxOf(d));
        return box;
    }
    std::vector<Vec2> pts;
    for (int i = 0; i <= 720; ++i)
        pts.push_back(leaf.conic.at(leaf.conic.t0 + (leaf.conic.t1 - leaf.conic.t0) * i / 720));
    return boxOf(pts);
}

EntityType storeKind(RefLeaf::Kind kind) {
    switch (kind) {
        case RefLeaf::Line: return EntityType::Line;
        case RefLeaf::Curve:
        case RefLeaf::Spline: return EntityType::Curve;
        case RefLeaf::Polyline: return EntityType::Polyline;
        case RefLeaf::Hatch: return EntityType::Surface;
    }
    return EntityType::None;
}

// The points of one imported entity: a line's ends, a path's samples, or a surface's loops.
std::vector<std::vector<Vec2>> entityPoints(const GeometryStore& g, std::uint64_t id) {
    std::vector<std::vector<Vec2>> out;
    if (const auto line = g.line(id)) {
        out.push_back({line->a, line->b});
    } else if (g.typeOf(id) == EntityType::Surface) {
        for (std::uint64_t k = 0; k < g.surfaceLoopCount(id); ++k) {
            const std::span<const Vec2> loop = g.surfaceLoopSpan(id, k);
            out.emplace_back(loop.begin(), loop.end());
        }
    } else {
        const std::span<const Vec2> pts = g.pathPointSpan(id);
        out.emplace_back(pts.begin(), pts.end());
    }
    return out;
}

// How far the imported points lie from ezdxf's curve: the score by which leaves are paired.
double onCurveError(const RefLeaf& ref, const std::vector<std::vector<Vec2>>& ours) {
    switch (ref.kind) {
        case RefLeaf::Line: return std::max(length(ours[0][0] - ref.start), length(ours[0][1] - ref.end));
        case RefLeaf::Curve: return conicError(ref.conic, ours[0]);
        case RefLeaf::Polyline:
        case RefLeaf::Spline: return farthest(ours[0], ref.dense[0], ref.closed);
        case RefLeaf::Hatch: {
            if (ours.size() != ref.dense.size()) return std::numeric_limits<double>::infinity();
            double worst = 0.0;
            for (const std::vector<Vec2>& loop : ours) {
                double best = std::numeric_limits<double>::infinity();
                for (const std::vector<Vec2>& d : ref.dense) best = std::min(best, farthest(loop, d, true));
                worst = std::max(worst, best);
            }
            return worst;
        }
    }
    return std::numeric_limits<double>::infinity();
}

// The conic's samples run from t0 towards t1 in order, end where ezdxf's end, and leave no gap.
void checkConicSamples(const Conic& k, std::span<const Vec2> pts, std::vector<std::string>& faults) {
    const double sweep = k.t1 - k.t0;
    const double slack = kExact / std::min(length(k.a), length(k.b));  // kExact on the curve, as a parameter
    const double origin = k.closed ? conicParameter(k, pts.front()).first : k.t0;
    double previous = 0.0, gap = 0.0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        double s = std::fmod(conicParameter(k, pts[i]).first - origin, kTwoPi);
        if (s < -slack) s += kTwoPi;
        if (i > 0 && s < previous - slack && s + kTwoPi <= sweep + slack) s += kTwoPi;  // back at the start
        if (s < previous - slack) {
            faults.push_back("conic samples do not advance from start to end");
            return;
        }
        if (s > sweep + slack) {
            faults.push_back("conic sample beyond the sweep");
            return;
        }
        gap = std::max(gap, s - previous);
        previous = s;
    }
    if (k.closed) gap = std::max(gap, kTwoPi - previous);
    if (gap > kMaxConicStep) faults.push_back("conic samples leave a gap of " + std::to_string(gap) + " rad");
    if (!k.closed && (length(pts.front() - k.at(k.t0)) > kExact || length(pts.back() - k.at(k.t1)) > kExact))
        faults.push_back("arc ends differ from ezdxf's");
}

double coverLimit(std::span<const Vec2> curve) {
    const Aabb2 box = boxOf(curve);
    return std::max(kTolerance, kCoverFraction * std::hypot(box.maxX - box.minX, box.maxY - box.minY));
}

void checkPair(const RefLeaf& ref, const GeometryStore& g, std::uint64_t id, std::vector<std::string>& faults) {
    const std::vector<std::vector<Vec2>> ours = entityPoints(g, id);
    const double error = onCurveError(ref, ours);
    const double limit = ref.kind == RefLeaf::Line || ref.kind == RefLeaf::Curve ? kExact : kOnCurve;
    if (!(error <= limit)) faults.push_back("off ezdxf's curve by " + std::to_string(error) + " mm");
    if (ref.kind == RefLeaf::Curve) checkConicSamples(ref.conic, ours[0], faults);
    if (ref.kind == RefLeaf::Polyline || ref.kind == RefLeaf::Spline) {
        const double cover = farthest(ref.dense[0], ours[0], ref.closed);
        if (!(cover <= coverLimit(ref.dense[0])))
            faults.push_back("ezdxf's curve is " + std::to_string(cover) + " mm from the samples");
    }
    if (ref.kind == RefLeaf::Hatch) {
        for (const std::vector<Vec2>& d : ref.dense) {
            double best = std::numeric_limits<double>::infinity();
            for (const std::vector<Vec2>& loop : ours) best = std::min(best, farthest(d, loop, true));
            if (!(best <= coverLimit(d)))
                faults.push_back("a hatch loop is " + std::to_string(best) + " mm from ezdxf's");
        }
    }
    if (ref.kind == RefLeaf::Polyline) {
        const PathRec* path = g.pathView(id);
        const bool bulged = std::any_of(ref.vertices.begin(), ref.vertices.end(),
                                        [](const PolylineVertex& v) { return v.bulge != 0.0; });
        if (path->closed != ref.closed) faults.push_back("polyline closed flag differs");
        // Vertices are kept for two or more (three or more when closed); else the path holds samples only.
        if (bulged && ref.vertices.size() >= (ref.closed ? 3u : 2u) && path->vertices.size() != ref.vertices.size())
            faults.push_back("bulged vertices were lost");
        if (path->vertices.size() == ref.vertices.size()) {
            for (std::size_t i = 0; i < ref.vertices.size(); ++i) {
                if (length(path->vertices[i].point - ref.vertices[i].point) > kExact ||
                    std::fabs(path->vertices[i].bulge - ref.vertices[i].bulge) > 1e-9)
                    faults.push_back("polyline vertex " + std::to_string(i) + " differs");
            }
        }
    }
    if (ref.kind == RefLeaf::Spline) {
        const std::optional<SplineData> s = g.spline(id);
        if (!s) {
            faults.push_back("spline kept no control net");
            return;
        }
        const SplineData& r = ref.spline;
        bool same = s->degree == r.degree && s->controlPoints.size() == r.controlPoints.size() &&
                    s->weights.size() == r.weights.size() && s->knots.size() == r.knots.size();
        for (std::size_t i = 0; same && i < r.controlPoints.size(); ++i)
            same = length(s->controlPoints[i] - r.controlPoints[i]) <= kExact &&
                   std::fabs(s->weights[i] - r.weights[i]) <= 1e-12;
        for (std::size_t i = 0; same && i < r.knots.size(); ++i) same = std::fabs(s->knots[i] - r.knots[i]) <= 1e-12;
        if (!same) faults.push_back("spline control net differs from ezdxf's");
    }
}

// Every fault found pairing ezdxf's leaves with the document's resolved entities; empty when they agree.
std::vector<std::string> worldFaults(const Document& doc, const RefDrawing& ref) {
    const GeometryStore g = materializeResolvedGeometry(doc);
    std::vector<std::string> faults;
    std::map<EntityType, std::vector<std::uint64_t>> ours;
    for (const std::uint64_t id : g.entityIds()) ours[g.typeOf(id)].push_back(id);
    std::map<EntityType, std::size_t> expected;
    for (const RefLeaf& leaf : ref.leaves) ++expected[storeKind(leaf.kind)];
    for (const auto& [kind, count] : expected)
        if (ours[kind].size() != count)
            faults.push_back("kind " + std::to_string(static_cast<int>(kind)) + ": " +
                             std::to_string(ours[kind].size()) + " imported, ezdxf resolves " + std::to_string(count));

    std::map<EntityType, std::vector<bool>> used;
    for (const auto& [kind, ids] : ours) used[kind].assign(ids.size(), false);
    for (std::size_t i = 0; i < ref.leaves.size(); ++i) {
        const RefLeaf& leaf = ref.leaves[i];
        const EntityType kind = storeKind(leaf.kind);
        const std::vector<std::uint64_t>& ids = ours[kind];
        const Aabb2 box = refBox(leaf);
        std::size_t best = ids.size();
        double bestError = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < ids.size(); ++j) {
            if (used[kind][j]) continue;
            const std::vector<std::vector<Vec2>> points = entityPoints(g, ids[j]);
            Aabb2 ourBox;
            for (const std::vector<Vec2>& part : points) ourBox.expand(boxOf(part));
            if (!boxesNear(ourBox, box, 1.0)) continue;
            const double error = onCurveError(leaf, points);
            if (error < bestError) {
                bestError = error;
                best = j;
            }
        }
        const std::string where = "ezdxf leaf " + std::to_string(i) + " at (" + std::to_string(box.minX) + ", " +
                                  std::to_string(box.minY) + "): ";
        if (best == ids.size()) {
            faults.push_back(where + "no imported entity near it");
            continue;
        }
        used[kind][best] = true;
        std::vector<std::string> pair;
        checkPair(leaf, g, ids[best], pair);
        for (const std::string& f : pair) faults.push_back(where + f);
    }
    return faults;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size() && i < 20; ++i) out += lines[i] + "\n";
    return out;
}

void expectWorldMatchesEzdxf(const fs::path& file, std::size_t leastLeaves) {
    SCOPED_TRACE(file.filename().string());
    const RefDrawing ref = ezdxfWorld(file);
    ASSERT_GE(ref.leaves.size(), leastLeaves);
    Document doc;
    std::string error;
    ASSERT_TRUE(DwgImport::importDxf(doc, file, nullptr, &error)) << error;
    const std::vector<std::string> faults = worldFaults(doc, ref);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << joined(faults);

    // The comparison sees a drawing moved by 0.01 mm.
    Document shifted = doc;
    shiftDocument(shifted, {0.0, 0.01});
    EXPECT_FALSE(worldFaults(shifted, ref).empty());
}

// Blocks placed plain, mirrored, rotated, scaled unevenly, as arrays, nested three deep and through a
// mirrored object coordinate system, holding lines, arcs, circles, an ellipse, a bulged polyline, a rational
// spline and hatches with bulged and arc edges; the drawing is in inches.
TEST(WorldGeometry, InsertsOfEveryKindLandWhereEzdxfPutsThem) {
    testing::TempDir dir{"dxf-world"};
    const fs::path file = dir / "inserts.dxf";
    runOutput({kPython, kScript, "make", file.string()});
    const RefDrawing ref = ezdxfWorld(file);
    EXPECT_EQ(ref.unitScale, 25.4);
    std::map<RefLeaf::Kind, int> kinds;
    for (const RefLeaf& leaf : ref.leaves) ++kinds[leaf.kind];
    // 17 placements of LEAF (4 plain, 6 array cells, 1 in NEST, 1 + 4 in DEEP, 1 in its own OCS) and 2 of SKEW.
    EXPECT_EQ(kinds[RefLeaf::Hatch], 19);
    EXPECT_EQ(kinds[RefLeaf::Spline], 19);
    expectWorldMatchesEzdxf(file, 135);
}

TEST(WorldGeometry, RealDrawingsLandWhereEzdxfPutsThem) {
    for (const char* name : {"A4V.dxf", "aw21.dxf", "kin116.dxf", "pe8.dxf", "ve14.dxf", "wt16.dxf",
                             "Bathroom-toilet-E.dxf", "Complete-Lib-E.dxf"})
        expectWorldMatchesEzdxf(fs::path(ORV_TEST_DATA_DIR) / "dxf/librecad" / name, 5);
}

}  // namespace
}  // namespace ov
