#include "app/canvas/fill_coverage.h"

#include <algorithm>
#include <cmath>

#include "util/workers/parallel_for.h"

namespace ov::app {

namespace {

// Tests of edge pairs the crossing count may spend before it calls a fill dear.
constexpr std::uint64_t kCrossingTests = 131072;
// The coarsest sampling: a fill that needs more is hostile, and blocks of 64 pixels still show where it lies.
constexpr int kMaxStep = 64;
// Samples along a side that make a tile worth a thread of its own.
constexpr int kMinTileSide = 16;

struct Edge {
    Vec2 a, b;
};

bool finitePoint(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Every edge of every loop with more than two points, each loop closed back to its first point.
template <class F>
void forEachEdge(std::span<const std::vector<Vec2>> loops, F&& f) {
    for (const std::vector<Vec2>& loop : loops) {
        if (loop.size() <= 2) continue;
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Vec2 a = loop[i], b = loop[i + 1 == loop.size() ? 0 : i + 1];
            if (finitePoint(a) && finitePoint(b) && !(a == b)) f(Edge{a, b});
        }
    }
}

double orient(Vec2 a, Vec2 b, Vec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

bool shareEnd(const Edge& s, const Edge& t) { return s.a == t.a || s.a == t.b || s.b == t.a || s.b == t.b; }

// Whether the two segments meet, touching and running along each other included.
bool meet(const Edge& s, const Edge& t) {
    const double o1 = orient(s.a, s.b, t.a), o2 = orient(s.a, s.b, t.b);
    const double o3 = orient(t.a, t.b, s.a), o4 = orient(t.a, t.b, s.b);
    if (((o1 > 0 && o2 > 0) || (o1 < 0 && o2 < 0)) || ((o3 > 0 && o4 > 0) || (o3 < 0 && o4 < 0))) return false;
    if (o1 != 0 || o2 != 0 || o3 != 0 || o4 != 0) return true;
    // On one line: they meet where their extents overlap.
    return std::max(std::min(s.a.x, s.b.x), std::min(t.a.x, t.b.x)) <=
               std::min(std::max(s.a.x, s.b.x), std::max(t.a.x, t.b.x)) &&
           std::max(std::min(s.a.y, s.b.y), std::min(t.a.y, t.b.y)) <=
               std::min(std::max(s.a.y, s.b.y), std::max(t.a.y, t.b.y));
}

// Samples per pixel along each axis: 16 points per pixel, each filled by the rule exactly, so a pixel that
// many edges cross still shows the share of it the rule fills.
constexpr int kSub = 4;

// An edge in sub-sample units (kSub to a sample) on its way down a tile's sub-rows.
struct SubEdge {
    double x, dxdy;  // x at the centre of the sub-row now reached, and its change per sub-row
    int end;         // the first sub-row below it
    int dir;         // +1 downwards
};

// One tile of a coverage: sample rows [r0, r1) and columns [c0, c1); its edges gathered, then walked a
// sub-row at a time.
class Tile {
public:
    Tile(int r0, int r1, int c0, int c1, bool evenOdd)
        : j0_(r0 * kSub),
          j1_(r1 * kSub),
          c0_(c0),
          width_(c1 - c0),
          evenOdd_(evenOdd),
          leftRuns_(static_cast<std::size_t>(j1_ - j0_) + 1, 0),
          heads_(static_cast<std::size_t>(j1_ - j0_), -1) {}

    // An edge in sub-sample units of the whole coverage.
    void take(Vec2 a, Vec2 b) {
        int dir = 1;
        if (a.y > b.y) {
            std::swap(a, b);
            dir = -1;
        }
        // The sub-rows whose centres j + 0.5 lie in [a.y, b.y), cut to the tile.
        const int first = std::max(j0_, static_cast<int>(std::ceil(std::max(a.y, -1e9) - 0.5)));
        const int end = std::min(j1_, static_cast<int>(std::ceil(std::min(b.y, 1e9) - 0.5)));
        if (first >= end) return;
        a.x -= c0_ * kSub;
        b.x -= c0_ * kSub;
        if (std::min(a.x, b.x) >= width_ * kSub) return;  // right of every sample
        if (std::max(a.x, b.x) <= 0) {
            // Left of every sample: it counts on each of its sub-rows alike.
            leftRuns_[first - j0_] += dir;
            leftRuns_[end - j0_] -= dir;
            return;
        }
        // An edge within one sub-row never steps on, so a near-flat one leaves no huge slope behind.
        const double dxdy = end - first > 1 ? (b.x - a.x) / (b.y - a.y) : 0.0;
        const double x = a.x + (b.x - a.x) * ((first + 0.5 - a.y) / (b.y - a.y));
        // Listed under its first sub-row.
        int& head = heads_[first - j0_];
        next_.push_back(head);
        head = static_cast<int>(edges_.size());
        edges_.push_back({x, dxdy, end, dir});
    }

    // The coverage of the tile's samples into `out` (rows `stride` apart, from the coverage's first sample).
    void resolve(unsigned char* out, int stride) {
        const int cells = width_ * kSub;
        std::vector<int> counts(static_cast<std::size_t>(cells) + 1);
        std::vector<unsigned char> filled(static_cast<std::size_t>(width_));
        std::vector<SubEdge> active;
        int leftRun = 0;
        for (int j = j0_; j < j1_; ++j) {
            leftRun += leftRuns_[j - j0_];
            for (int k = heads_[j - j0_]; k >= 0; k = next_[k]) active.push_back(edges_[k]);
            std::fill(counts.begin(), counts.end(), 0);
            for (std::size_t i = 0; i < active.size();) {
                SubEdge& e = active[i];
                if (e.end <= j) {
                    e = active.back();
                    active.pop_back();
                    continue;
                }
                // The first sub-sample whose centre lies right of the crossing: floor(x + 0.5), which the
                // clamp makes a plain conversion.
                counts[static_cast<std::size_t>(std::clamp(e.x + 0.5, 0.0, static_cast<double>(cells)))] += e.dir;
                e.x += e.dxdy;
                ++i;
            }
            int winding = leftRun;
            for (int c = 0; c < cells; ++c) {
                winding += counts[static_cast<std::size_t>(c)];
                filled[static_cast<std::size_t>(c / kSub)] += evenOdd_ ? (winding & 1) : (winding != 0);
            }
            if ((j + 1) % kSub == 0) {
                unsigned char* to = out + static_cast<std::size_t>(j / kSub) * stride + c0_;
                for (int x = 0; x < width_; ++x) {
                    to[x] = static_cast<unsigned char>((filled[static_cast<std::size_t>(x)] * 255 + 8) / 16);
                    filled[static_cast<std::size_t>(x)] = 0;
                }
            }
        }
    }

private:
    int j0_, j1_, c0_, width_;
    bool evenOdd_;
    std::vector<int> leftRuns_;  // differences over the sub-rows of the edges left of every sample
    std::vector<int> heads_;     // per sub-row: the last edge listed under it, -1 for none
    std::vector<int> next_;      // per edge: the edge listed before it under the same sub-row
    std::vector<SubEdge> edges_;
};

}  // namespace

bool exactFillAffordable(std::span<const std::vector<Vec2>> loops) {
    std::vector<Edge> edges;
    bool tooMany = false;
    forEachEdge(loops, [&](const Edge& e) {
        if (edges.size() >= kExactFillEdges) tooMany = true;
        if (!tooMany) edges.push_back(e);
    });
    if (tooMany) return false;
    const auto low = [](const Edge& e) { return std::min(e.a.y, e.b.y); };
    const auto high = [](const Edge& e) { return std::max(e.a.y, e.b.y); };
    std::sort(edges.begin(), edges.end(), [&](const Edge& s, const Edge& t) { return low(s) < low(t); });
    // A sweep down the rows: each edge against those still open at its top.
    std::vector<const Edge*> open;
    std::uint64_t tests = 0, crossings = 0;
    for (const Edge& s : edges) {
        const double top = low(s);
        std::erase_if(open, [&](const Edge* t) { return high(*t) < top; });
        const double minX = std::min(s.a.x, s.b.x), maxX = std::max(s.a.x, s.b.x);
        for (const Edge* t : open) {
            if (++tests > kCrossingTests) return false;
            if (std::max(t->a.x, t->b.x) < minX || std::min(t->a.x, t->b.x) > maxX || shareEnd(s, *t)) continue;
            if (meet(s, *t) && ++crossings > kExactFillCrossings) return false;
        }
        open.push_back(&s);
    }
    return true;
}

FillCoverage coverFill(std::span<const std::vector<Vec2>> loops, const Rect& area, bool evenOdd, std::uint64_t budget) {
    FillCoverage out;
    if (area.empty()) return out;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    forEachEdge(loops, [&](const Edge& e) {
        for (const Vec2 p : {e.a, e.b}) {
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
    });
    // The samples: the area's pixels the loops' box meets (the loops are filled left of it, never right).
    const int x0 = std::max(area.x, static_cast<int>(std::max(std::floor(minX), -1e9)));
    const int y0 = std::max(area.y, static_cast<int>(std::max(std::floor(minY), -1e9)));
    const int x1 = std::min(area.right(), static_cast<int>(std::min(std::ceil(maxX), 1e9)));
    const int y1 = std::min(area.bottom(), static_cast<int>(std::min(std::ceil(maxY), 1e9)));
    if (!(minX <= maxX) || x1 <= x0 || y1 <= y0) return out;

    // What the samples cost at full resolution: each edge's sub-rows inside the area, and every sub-sample.
    std::uint64_t edges = 0;
    double rowsPassed = 0.0;
    forEachEdge(loops, [&](const Edge& e) {
        ++edges;
        const double top = std::max(std::min(e.a.y, e.b.y), static_cast<double>(y0));
        const double bottom = std::min(std::max(e.a.y, e.b.y), static_cast<double>(y1));
        if (bottom > top && std::min(e.a.x, e.b.x) < x1 && std::max(e.a.x, e.b.x) > x0) rowsPassed += bottom - top;
    });
    const auto cost = [&](int step) {
        const double w = std::ceil(static_cast<double>(x1 - x0) / step),
                     h = std::ceil(static_cast<double>(y1 - y0) / step);
        return static_cast<double>(edges) + kSub * rowsPassed / step + kSub * kSub * w * h;
    };
    int step = 1;
    while (step < kMaxStep && cost(step) > static_cast<double>(budget)) step *= 2;

    out.x = x0;
    out.y = y0;
    out.step = step;
    out.width = (x1 - x0 + step - 1) / step;
    out.height = (y1 - y0 + step - 1) / step;
    out.stride = (out.width + 3) & ~3;
    out.alpha.assign(static_cast<std::size_t>(out.stride) * out.height, 0);

    // Tiles on the workers, about one a worker: bands of rows, each cut into strips when the rows are too few
    // to share. Each tile reads every edge and keeps those that cross it. Small fills are not worth waking the
    // workers for.
    const int workers = cost(step) < 262144.0 ? 1 : static_cast<int>(bulkWorkers());
    const int bands = std::clamp(out.height / kMinTileSide, 1, workers);
    const int strips = std::clamp(out.width / kMinTileSide, 1, std::max(1, workers / bands));
    const int rows = (out.height + bands - 1) / bands, columns = (out.width + strips - 1) / strips;
    const double scale = static_cast<double>(kSub) / step;
    // Points far beyond any window are held where their arithmetic stays finite.
    const auto sub = [&](Vec2 p) {
        return Vec2{(std::clamp(p.x, -1e15, 1e15) - x0) * scale, (std::clamp(p.y, -1e15, 1e15) - y0) * scale};
    };
    parallelFor(static_cast<std::size_t>(bands * strips), static_cast<unsigned>(workers), [&](std::size_t i) {
        const int r0 = static_cast<int>(i) / strips * rows, c0 = static_cast<int>(i) % strips * columns;
        if (r0 >= out.height || c0 >= out.width) return;
        Tile tile(r0, std::min(out.height, r0 + rows), c0, std::min(out.width, c0 + columns), evenOdd);
        forEachEdge(loops, [&](const Edge& e) { tile.take(sub(e.a), sub(e.b)); });
        tile.resolve(out.alpha.data(), out.stride);
    });
    return out;
}

}  // namespace ov::app
