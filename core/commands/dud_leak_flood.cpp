// The grid flood of the leak screen: walls block the links between neighbouring cell centres that they cross,
// 100 units of water spread from the source cell by equalising 22 % of each open link's difference per
// iteration, and the result lists the wet cells and the points where water leaves the wall envelope.

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/commands/dud_leak.h"
#include "core/geometry/taylor_flood_region.h"

namespace ov::dud_leak {

namespace {

using Real = long double;

constexpr std::int32_t kMaxIterations = 2000;
constexpr double kMaxCoordinate = 1e12;
constexpr double kMaxKeyRatio = 1e17;
constexpr double kMaxSpanCells = 178.0;
constexpr int kMargin = 6;  // free cells before the envelope; 8 beyond it
constexpr double kFlowShare = 0.22;
constexpr double kWater = 100.0;

Real cross(Real ux, Real uy, Real vx, Real vy) { return ux * vy - uy * vx; }

bool opposite(Real a, Real b) { return (a <= 0 && b >= 0) || (a >= 0 && b <= 0); }

// Releases the tracer's arrays on every path out of the loop check.
struct LoopsHolder {
    dud_loops loops{};
    ~LoopsHolder() { dud_free_loops(&loops); }
};

struct Envelope {
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    void add(Vec2 p) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    bool strictlyInside(Vec2 p) const { return minX < p.x && p.x < maxX && minY < p.y && p.y < maxY; }
    bool inside(Vec2 p) const { return minX <= p.x && p.x <= maxX && minY <= p.y && p.y <= maxY; }
};

struct Exit {
    Vec2 point;
    double mass = 0.0;
};

// The source against the closed loops: touching an edge, then the even-odd parity over all loops together.
// Empty when the source lies properly inside, else the failure text.
std::string checkSourceAgainstLoops(const dud_loops& loops, const std::vector<Vec2>& vertices,
                                    const std::vector<std::array<std::uint32_t, 2>>& edges, Vec2 source, double t) {
    for (std::uint64_t k = 0; k < loops.loop_count; ++k) {
        const dud_loop& loop = loops.loops[k];
        if (loop.first_edge > loops.loop_edge_count || loop.edge_count > loops.loop_edge_count - loop.first_edge)
            return "Corrupt wall loop topology";
        for (std::uint64_t e = 0; e < loop.edge_count; ++e)
            if (loops.loop_edges[loop.first_edge + e] >= edges.size()) return "Corrupt wall edge reference";
    }
    const Real sx = source.x, sy = source.y, tol = t;
    bool inside = false, touches = false;
    for (std::uint64_t k = 0; k < loops.loop_count && !touches; ++k) {
        const dud_loop& loop = loops.loops[k];
        for (std::uint64_t e = 0; e < loop.edge_count; ++e) {
            const auto& edge = edges[loops.loop_edges[loop.first_edge + e]];
            const Vec2 a = vertices[edge[0]], b = vertices[edge[1]];
            const Real ax = a.x, ay = a.y, bx = b.x, by = b.y;
            const Real dx = bx - ax, dy = by - ay;
            const Real l2 = dx * dx + dy * dy;
            if (l2 > 0) {
                const Real l = std::sqrt(l2);
                const Real along = dx * (sx - ax) + dy * (sy - ay);
                if (-tol * l <= along && along <= tol * l + l2 &&
                    std::fabs((sx - ax) * dy - (sy - ay) * dx) <= tol * l) {
                    touches = true;
                    break;
                }
            }
            if ((ay > sy) != (by > sy) && sx < ax + (sy - ay) * dx / dy) inside = !inside;
        }
    }
    if (touches) return "Leak source touches a closed wall boundary";
    if (!inside) return "Leak source lies outside closed wall contours or within an interior void";
    return {};
}

}  // namespace

bool crosses(Vec2 p0, Vec2 p1, Vec2 q0, Vec2 q1) {
    if (std::min(q0.x, q1.x) > std::max(p0.x, p1.x) || std::min(p0.x, p1.x) > std::max(q0.x, q1.x) ||
        std::min(q0.y, q1.y) > std::max(p0.y, p1.y) || std::min(p0.y, p1.y) > std::max(q0.y, q1.y))
        return false;
    const Real px = Real(p1.x) - p0.x, py = Real(p1.y) - p0.y;
    const Real d1 = cross(px, py, Real(q0.x) - p0.x, Real(q0.y) - p0.y);
    const Real d2 = cross(px, py, Real(q1.x) - p0.x, Real(q1.y) - p0.y);
    if (!opposite(d1, d2)) return false;
    const Real qx = Real(q1.x) - q0.x, qy = Real(q1.y) - q0.y;
    const Real d3 = cross(qx, qy, Real(p0.x) - q0.x, Real(p0.y) - q0.y);
    const Real d4 = cross(qx, qy, Real(p1.x) - q0.x, Real(p1.y) - q0.y);
    return opposite(d3, d4);
}

Result simulate(const std::vector<Wall>& walls, Vec2 source, double cellSize, std::int32_t iterations) {
    Result r;
    r.cellSize = cellSize;
    if (walls.size() < 3 || walls.size() > kWallLimit || !isFinite(source) || !std::isfinite(cellSize) ||
        !(cellSize > 0) || iterations < 1 || iterations > kMaxIterations) {
        r.message = "Invalid walls, grid size or iteration count";
        return r;
    }

    // Wall intake: vertices merged by their key on the tolerance lattice.
    const double t = 1e-5 * cellSize;
    std::vector<Vec2> ends;  // both end points of every wall that makes an edge, in wall order
    Envelope env;
    for (const Wall& w : walls) {
        const double m = std::max({std::fabs(w.a.x), std::fabs(w.a.y), std::fabs(w.b.x), std::fabs(w.b.y)});
        if (!isFinite(w.a) || !isFinite(w.b) || m > kMaxCoordinate) {
            r.message = "Invalid wall coordinates";
            return r;
        }
        if (m / t > kMaxKeyRatio) {
            r.message = "Wall coordinate/tolerance ratio exceeds safe indexing range";
            return r;
        }
        env.add(w.a);
        env.add(w.b);
        if (std::hypot(w.b.x - w.a.x, w.b.y - w.a.y) <= t) continue;
        ends.push_back(w.a);
        ends.push_back(w.b);
    }
    // Vertex merging by key on the tolerance lattice, through a sorted index: a key's vertex keeps the exact
    // coordinates of its first end point, and vertices are numbered in order of first appearance.
    std::vector<Vec2> vertices;
    std::vector<std::array<std::uint32_t, 2>> edges(ends.size() / 2);
    {
        struct Key {
            long long x, y;
            std::uint32_t end;
        };
        std::vector<Key> keys(ends.size());
        for (std::size_t i = 0; i < ends.size(); ++i)
            keys[i] = {std::llround(ends[i].x / t), std::llround(ends[i].y / t), static_cast<std::uint32_t>(i)};
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.end < b.end;
        });
        // Each end's first end of the same key, then numbers by the order of those first ends.
        std::vector<std::uint32_t> firstOf(ends.size());
        for (std::size_t i = 0, g = 0; i < keys.size(); ++i) {
            if (keys[i].x != keys[g].x || keys[i].y != keys[g].y) g = i;
            firstOf[keys[i].end] = keys[g].end;
        }
        std::vector<std::uint32_t> number(ends.size(), 0);
        for (std::size_t i = 0; i < ends.size(); ++i) {
            if (firstOf[i] == i) {
                number[i] = static_cast<std::uint32_t>(vertices.size());
                vertices.push_back(ends[i]);
            }
            edges[i / 2][i % 2] = number[firstOf[i]];
        }
    }
    if (edges.size() < 3 || !env.strictlyInside(source)) {
        r.message = "Place the source inside a wall envelope";
        return r;
    }

    // Closed loops of the wall graph, and the source against them.
    {
        LoopsHolder traced;
        if (dud_trace_closed_loops(vertices.data(), vertices.size(), edges[0].data(), edges.size(), &traced.loops) !=
            0) {
            r.message = "Wall contour validation failed";
            return r;
        }
        r.closedBoundaries = traced.loops.loop_count;
        r.openBranchedEdges = traced.loops.unlooped_edge_count;
        if (traced.loops.loop_count > 0) {
            std::string failure = checkSourceAgainstLoops(traced.loops, vertices, edges, source, t);
            if (!failure.empty()) {
                dud_free_loops(&traced.loops);
                r.message = std::move(failure);
                return r;
            }
        }
    }

    // Grid: the envelope starts six cells in and has at least eight free cells beyond its far side.
    const double spanX = (env.maxX - env.minX) / cellSize, spanY = (env.maxY - env.minY) / cellSize;
    const double far = std::max({std::fabs(env.minX), std::fabs(env.maxX), std::fabs(env.minY), std::fabs(env.maxY)});
    if (spanX > kMaxSpanCells || spanY > kMaxSpanCells || far / t > kMaxKeyRatio) {
        r.message = "Grid or topology coordinate resolution exceeds safety limits";
        return r;
    }
    const int nx = static_cast<int>(std::ceil(spanX)) + 2 * kMargin + 2;
    const int ny = static_cast<int>(std::ceil(spanY)) + 2 * kMargin + 2;
    const double originX = env.minX - kMargin * cellSize, originY = env.minY - kMargin * cellSize;
    const std::size_t count = static_cast<std::size_t>(nx) * ny;
    auto centre = [&](int c, int row) {
        return Vec2{originX + (c + 0.5) * cellSize, originY + (row + 0.5) * cellSize};
    };

    // Links that a wall crosses, over each wall's own box widened by two cells.
    std::vector<std::uint8_t> eastBlocked(count, 0), northBlocked(count, 0);
    auto clampIndex = [](double v, int n) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(n - 1))); };
    for (const Wall& w : walls) {
        const int c0 = clampIndex(std::floor((std::min(w.a.x, w.b.x) - originX) / cellSize) - 2, nx);
        const int c1 = clampIndex(std::ceil((std::max(w.a.x, w.b.x) - originX) / cellSize) + 2, nx);
        const int r0 = clampIndex(std::floor((std::min(w.a.y, w.b.y) - originY) / cellSize) - 2, ny);
        const int r1 = clampIndex(std::ceil((std::max(w.a.y, w.b.y) - originY) / cellSize) + 2, ny);
        for (int row = r0; row <= r1; ++row) {
            for (int c = c0; c <= c1; ++c) {
                const std::size_t i = static_cast<std::size_t>(row) * nx + c;
                const Vec2 here = centre(c, row);
                if (c + 1 < nx && crosses(here, centre(c + 1, row), w.a, w.b)) eastBlocked[i] = 1;
                if (row + 1 < ny && crosses(here, centre(c, row + 1), w.a, w.b)) northBlocked[i] = 1;
            }
        }
    }

    // Flow shares per link: 0 where a wall blocks it or the grid ends.
    std::vector<double> east(count, 0.0), north(count, 0.0);
    for (int row = 0; row < ny; ++row) {
        for (int c = 0; c < nx; ++c) {
            const std::size_t i = static_cast<std::size_t>(row) * nx + c;
            if (c + 1 < nx && !eastBlocked[i]) east[i] = kFlowShare;
            if (row + 1 < ny && !northBlocked[i]) north[i] = kFlowShare;
        }
    }

    std::vector<double> water(count, 0.0), eastFlow(count, 0.0), northFlow(count, 0.0);
    const int seedC = clampIndex(std::floor((source.x - originX) / cellSize), nx);
    const int seedR = clampIndex(std::floor((source.y - originY) / cellSize), ny);
    water[static_cast<std::size_t>(seedR) * nx + seedC] = kWater;

    // Every flow of an iteration uses the water at its start; each link's flow leaves one cell and enters the
    // other, so nothing is made or lost beyond rounding.
    const std::size_t stride = static_cast<std::size_t>(nx);
    for (std::int32_t it = 0; it < iterations; ++it) {
        double* w = water.data();
        double* fe = eastFlow.data();
        double* fn = northFlow.data();
        const double* ke = east.data();
        const double* kn = north.data();
        for (std::size_t i = 0; i + 1 < count; ++i) fe[i] = (w[i] - w[i + 1]) * ke[i];
        fe[count - 1] = 0.0;
        for (std::size_t i = 0; i + stride < count; ++i) fn[i] = (w[i] - w[i + stride]) * kn[i];
        for (std::size_t i = count - stride; i < count; ++i) fn[i] = 0.0;
        w[0] -= fe[0] + fn[0];
        for (std::size_t i = 1; i < stride; ++i) w[i] += fe[i - 1] - fe[i] - fn[i];
        for (std::size_t i = stride; i < count; ++i) w[i] += (fe[i - 1] - fe[i]) + (fn[i - stride] - fn[i]);
    }

    // Collection, row by row.
    double exteriorTotal = 0.0, total = 0.0;
    std::vector<Cell> cells;
    std::vector<Exit> exits;
    for (int row = 0; row < ny; ++row) {
        for (int c = 0; c < nx; ++c) {
            const std::size_t i = static_cast<std::size_t>(row) * nx + c;
            const Vec2 p = centre(c, row);
            const bool exterior = !env.inside(p);
            const double m = water[i];
            total += m;
            if (exterior) exteriorTotal += m;
            if (m > 1e-5) cells.push_back({p, m, exterior});
            if (!exterior || !(m > 1e-4)) continue;
            const bool open = (c > 0 && env.inside(centre(c - 1, row)) && !eastBlocked[i - 1]) ||
                              (c + 1 < nx && env.inside(centre(c + 1, row)) && !eastBlocked[i]) ||
                              (row > 0 && env.inside(centre(c, row - 1)) && !northBlocked[i - stride]) ||
                              (row + 1 < ny && env.inside(centre(c, row + 1)) && !northBlocked[i]);
            if (open) exits.push_back({p, m});
        }
    }

    auto heavier = [](const auto& a, const auto& b) { return a.mass > b.mass; };
    std::stable_sort(cells.begin(), cells.end(), heavier);
    if (cells.size() > kMaxCells) cells.resize(kMaxCells);
    std::stable_sort(exits.begin(), exits.end(), heavier);
    std::vector<Vec2> accepted;
    const double spacing = 3.0 * cellSize;
    for (const Exit& e : exits) {
        if (accepted.size() == kMaxExits) break;
        const bool apart = std::all_of(accepted.begin(), accepted.end(),
                                       [&](Vec2 q) { return std::hypot(e.point.x - q.x, e.point.y - q.y) >= spacing; });
        if (apart) accepted.push_back(e.point);
    }

    r.cells = std::move(cells);
    r.exits = std::move(accepted);
    r.exteriorFraction = exteriorTotal / kWater;
    r.massError = std::fabs(total - kWater) / kWater;
    r.ok = r.massError < 1e-7;
    if (!r.ok) r.message = "Mass conservation failed";
    return r;
}

}  // namespace ov::dud_leak
