#include "export/plot/simple_ring.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ov::area_csv_detail {

namespace {

// Orientation of c against the directed line a -> b, exact for every finite input that does not overflow:
// a floating-point filter first, then the error-free expansion of the determinant (Shewchuk's scheme).
// A sweep whose order test contradicts itself misses crossings, so no tolerance is used anywhere here.
struct Two {
    double hi;
    double lo;
};

Two twoSum(double a, double b) {
    const double s = a + b;
    const double bv = s - a;
    return {s, (a - (s - bv)) + (b - bv)};
}

Two twoDiff(double a, double b) {
    const double d = a - b;
    const double bv = a - d;
    return {d, (a - (d + bv)) + (bv - b)};
}

Two twoProduct(double a, double b) {
    const double p = a * b;
    return {p, std::fma(a, b, -p)};
}

int sign(long double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

int orientExact(Vec2 a, Vec2 b, Vec2 c) {
    const Two acx = twoDiff(a.x, c.x), acy = twoDiff(a.y, c.y);
    const Two bcx = twoDiff(b.x, c.x), bcy = twoDiff(b.y, c.y);
    double terms[16];
    int k = 0;
    for (const double u : {acx.hi, acx.lo})
        for (const double v : {bcy.hi, bcy.lo}) {
            const Two p = twoProduct(u, v);
            terms[k++] = p.hi;
            terms[k++] = p.lo;
        }
    for (const double u : {acy.hi, acy.lo})
        for (const double v : {bcx.hi, bcx.lo}) {
            const Two p = twoProduct(u, v);
            terms[k++] = -p.hi;
            terms[k++] = -p.lo;
        }
    // Grow-expansion with zero elimination: the components stay non-overlapping and ascending in magnitude,
    // so the last one carries the sign of the exact sum.
    double e[16];
    int m = 0;
    for (const double term : terms) {
        double q = term;
        if (q == 0) continue;
        int out = 0;
        for (int i = 0; i < m; ++i) {
            const Two s = twoSum(q, e[i]);
            if (s.lo != 0) e[out++] = s.lo;
            q = s.hi;
        }
        if (q != 0) e[out++] = q;
        m = out;
    }
    return m == 0 ? 0 : (e[m - 1] > 0 ? 1 : -1);
}

int orient(Vec2 a, Vec2 b, Vec2 c) {
    const double left = (a.x - c.x) * (b.y - c.y);
    const double right = (a.y - c.y) * (b.x - c.x);
    const double det = left - right;
    const double magnitude = std::fabs(left) + std::fabs(right);
    if (!(magnitude >= 0x1p-900 && magnitude < 0x1p1000)) {
        // Products beyond the double exponent range (coordinates near its ends, or none at all): the wider
        // exponent of long double keeps the sign.
        const long double l = (static_cast<long double>(a.x) - c.x) * (static_cast<long double>(b.y) - c.y);
        const long double r = (static_cast<long double>(a.y) - c.y) * (static_cast<long double>(b.x) - c.x);
        return sign(l - r);
    }
    const double bound = (3.0 + 16.0 * 0x1p-53) * 0x1p-53 * magnitude;
    if (det > bound) return 1;
    if (-det > bound) return -1;
    return orientExact(a, b, c);
}

bool lexLess(Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

int compareSign(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// p is known to be collinear with a and b: is it on the closed segment?
bool withinBox(Vec2 p, Vec2 a, Vec2 b) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

bool segmentsMeet(Vec2 a0, Vec2 a1, Vec2 b0, Vec2 b1) {
    // Boxes apart: nothing to meet (most neighbours along the sweep line lie on far sides of the ring).
    if (std::max(a0.x, a1.x) < std::min(b0.x, b1.x) || std::max(b0.x, b1.x) < std::min(a0.x, a1.x) ||
        std::max(a0.y, a1.y) < std::min(b0.y, b1.y) || std::max(b0.y, b1.y) < std::min(a0.y, a1.y))
        return false;
    const int o1 = orient(a0, a1, b0), o2 = orient(a0, a1, b1);
    const int o3 = orient(b0, b1, a0), o4 = orient(b0, b1, a1);
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    return (o1 == 0 && withinBox(b0, a0, a1)) || (o2 == 0 && withinBox(b1, a0, a1)) ||
           (o3 == 0 && withinBox(a0, b0, b1)) || (o4 == 0 && withinBox(a1, b0, b1));
}

class RingSweep {
public:
    explicit RingSweep(std::span<const Vec2> ring) : ring_(ring), n_(static_cast<std::uint32_t>(ring.size())) {
        left_.resize(n_);
        right_.resize(n_);
        for (std::uint32_t e = 0; e < n_; ++e) {
            const Vec2 a = ring_[e], b = ring_[next(e)];
            const bool forward = lexLess(a, b);
            left_[e] = forward ? a : b;
            right_[e] = forward ? b : a;
        }
    }

    // Shamos-Hoey over the vertices in (x, y) order. Vertices are distinct and every vertex joins exactly its
    // two neighbouring edges, so a vertex ends, starts or passes on edges; every pair that becomes neighbours
    // in the sweep order is tested, which finds a touch or crossing before the sweep passes the first one.
    bool anyCrossing() {
        std::vector<std::uint32_t> order;
        if (!sweepOrder(order)) return true;

        // The sweep line crosses few edges of an outline at a time, so a sorted array beats a tree here;
        // a comb that crosses thousands still costs only short moves of 32-bit numbers.
        std::vector<std::uint32_t> status;
        const Below below{this};
        for (const std::uint32_t v : order) {
            const Vec2 p = ring_[v];
            const std::uint32_t edges[2] = {prev(v), v};  // edge prev(v)->v and edge v->next(v)
            const bool ends[2] = {lexLess(ring_[prev(v)], p), lexLess(ring_[next(v)], p)};
            if (ends[0] != ends[1]) {
                // The ring passes on: the new edge takes the old one's place, since p lies between the old
                // edge's neighbours (or on one of them, which the tests of the new edge find).
                const auto it = std::find(status.begin(), status.end(), edges[ends[0] ? 0 : 1]);
                if (it == status.end()) return true;  // cannot happen: every edge starts before it ends
                *it = edges[ends[0] ? 1 : 0];
                if (it != status.begin() && meets(*(it - 1), *it)) return true;
                if (it + 1 != status.end() && meets(*it, *(it + 1))) return true;
                continue;
            }
            for (int i = 0; i < 2; ++i) {
                if (!ends[i]) continue;
                const auto it = std::find(status.begin(), status.end(), edges[i]);
                if (it == status.end()) return true;
                if (it != status.begin() && it + 1 != status.end() && meets(*(it - 1), *(it + 1))) return true;
                status.erase(it);
            }
            for (int i = 0; i < 2; ++i) {
                if (ends[i]) continue;
                const auto it =
                    status.insert(std::lower_bound(status.begin(), status.end(), edges[i], below), edges[i]);
                if (it != status.begin() && meets(*(it - 1), *it)) return true;
                if (it + 1 != status.end() && meets(*it, *(it + 1))) return true;
            }
        }
        return false;
    }

private:
    // The vertices in (x, y) order, by merging the ring's monotone runs: between a lowest and a highest
    // vertex the ring runs in order already, so a ring of few runs (any outline of sampled arcs) costs
    // little more than one pass. False when two vertices coincide.
    bool sweepOrder(std::vector<std::uint32_t>& order) const {
        struct Run {
            std::uint32_t at;    // next vertex to hand out
            std::uint32_t left;  // vertices left to hand out
            bool forward;        // along the ring, or against it
        };
        std::vector<Run> runs;
        const auto up = [&](std::uint32_t i) { return lexLess(ring_[i], ring_[next(i)]); };  // edge i rises
        // Each run goes from a lowest vertex to a highest one. Runs along the ring keep both ends; runs against
        // it drop them, so every vertex is handed out once.
        for (std::uint32_t i = 0; i < n_; ++i) {
            if (up(prev(i)) == up(i)) continue;
            if (!up(i)) continue;  // i is a highest vertex; runs start at lowest ones
            std::uint32_t length = 1;
            for (std::uint32_t j = i; up(j); j = next(j)) ++length;
            runs.push_back({i, length, true});
            std::uint32_t back = 0;
            for (std::uint32_t j = prev(i); !up(j); j = prev(j)) ++back;
            if (back > 1) runs.push_back({prev(i), back - 1, false});
        }
        const auto head = [&](const Run& r) { return ring_[r.at]; };
        const auto later = [&](const Run& a, const Run& b) { return lexLess(head(b), head(a)); };
        std::make_heap(runs.begin(), runs.end(), later);
        order.clear();
        order.reserve(n_);
        while (!runs.empty()) {
            std::pop_heap(runs.begin(), runs.end(), later);
            Run& r = runs.back();
            if (!order.empty() && ring_[order.back()] == ring_[r.at]) return false;
            order.push_back(r.at);
            if (--r.left == 0) {
                runs.pop_back();
                continue;
            }
            r.at = r.forward ? next(r.at) : prev(r.at);
            std::push_heap(runs.begin(), runs.end(), later);
        }
        return true;
    }

    // Order of two edges along the sweep line at the later of their left endpoints. Both edges cross the
    // line there and no crossing lies before it (the sweep would have stopped), so this is their order at
    // the current event too.
    struct Below {
        const RingSweep* sweep;
        bool operator()(std::uint32_t a, std::uint32_t b) const {
            if (a == b) return false;
            const Vec2 la = sweep->left_[a], lb = sweep->left_[b];
            const bool aLater = lexLess(lb, la) || (la == lb && a > b);
            return aLater ? !sweep->above(a, b) : sweep->above(b, a);
        }
    };

    // Edge s, which starts at or after edge t's left endpoint, lies above t.
    bool above(std::uint32_t s, std::uint32_t t) const {
        if (const int o = orient(left_[t], right_[t], left_[s]); o != 0) return o > 0;
        if (const int o = orient(left_[t], right_[t], right_[s]); o != 0) return o > 0;
        return s > t;  // collinear overlap: a crossing the neighbour test reports; any fixed order serves
    }

    bool adjacent(std::uint32_t a, std::uint32_t b) const { return next(a) == b || next(b) == a; }
    bool meets(std::uint32_t a, std::uint32_t b) const {
        return !adjacent(a, b) && segmentsMeet(left_[a], right_[a], left_[b], right_[b]);
    }
    std::uint32_t next(std::uint32_t i) const { return i + 1 == n_ ? 0 : i + 1; }
    std::uint32_t prev(std::uint32_t i) const { return i == 0 ? n_ - 1 : i - 1; }

    std::span<const Vec2> ring_;
    std::uint32_t n_;
    std::vector<Vec2> left_;
    std::vector<Vec2> right_;
};

struct EdgeBox {
    double minX, maxX, minY, maxY;
    std::uint32_t edge;
};

// Whether two edges of an outline given edge by edge may not stand together: crossing, touching or, for
// neighbours, overlapping along their common line. Orientation signs are exact, so no tolerance decides.
bool edgePairInvalid(const OutlineEdge& p, const OutlineEdge& q, bool adjacent) {
    if (std::max(p.a.x, p.b.x) < std::min(q.a.x, q.b.x) || std::max(q.a.x, q.b.x) < std::min(p.a.x, p.b.x) ||
        std::max(p.a.y, p.b.y) < std::min(q.a.y, q.b.y) || std::max(q.a.y, q.b.y) < std::min(p.a.y, p.b.y))
        return false;
    const int o1 = orient(p.a, p.b, q.a), o2 = orient(p.a, p.b, q.b);
    const int o3 = orient(q.a, q.b, p.a), o4 = orient(q.a, q.b, p.b);
    const bool straddle = (o3 <= 0 && o4 >= 0) || (o3 >= 0 && o4 <= 0);
    if (o1 != 0) {
        if (adjacent || o1 * o2 > 0) return false;
        return straddle;
    }
    if (o2 != 0 || o3 != 0) return !adjacent && straddle;
    if (o4 != 0) return !adjacent;
    // Collinear: the overlap along the axis in which the two edges together extend further.
    const double extentX = std::max(std::fabs(p.b.x - p.a.x), std::fabs(q.b.x - q.a.x));
    const double extentY = std::max(std::fabs(p.b.y - p.a.y), std::fabs(q.b.y - q.a.y));
    const bool alongX = extentX >= extentY;
    const double pLow = alongX ? std::min(p.a.x, p.b.x) : std::min(p.a.y, p.b.y);
    const double pHigh = alongX ? std::max(p.a.x, p.b.x) : std::max(p.a.y, p.b.y);
    const double qLow = alongX ? std::min(q.a.x, q.b.x) : std::min(q.a.y, q.b.y);
    const double qHigh = alongX ? std::max(q.a.x, q.b.x) : std::max(q.a.y, q.b.y);
    const double overlap = std::min(pHigh, qHigh) - std::max(pLow, qLow);
    if (std::isnan(overlap)) return false;
    return overlap > 0 || (overlap == 0 && !adjacent);
}

}  // namespace

bool hasInvalidIntersections(std::span<const OutlineEdge> edges) {
    const std::size_t n = edges.size();
    if (n <= 2 || n > 0xFFFFFFFFu) return true;
    std::vector<EdgeBox> boxes;
    boxes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const OutlineEdge& e = edges[i];
        if (!isFinite(e.a) || !isFinite(e.b) || e.a == e.b) return true;
        boxes.push_back({std::min(e.a.x, e.b.x), std::max(e.a.x, e.b.x), std::min(e.a.y, e.b.y), std::max(e.a.y, e.b.y),
                         static_cast<std::uint32_t>(i)});
    }
    std::sort(boxes.begin(), boxes.end(), [](const EdgeBox& l, const EdgeBox& r) {
        return l.minX < r.minX || (l.minX == r.minX && l.edge < r.edge);
    });
    const auto last = static_cast<std::uint32_t>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const EdgeBox& a = boxes[i];
        for (std::size_t j = i + 1; j < n && boxes[j].minX <= a.maxX; ++j) {
            const EdgeBox& b = boxes[j];
            if (b.maxY < a.minY || a.maxY < b.minY) continue;
            const std::uint32_t lo = std::min(a.edge, b.edge), hi = std::max(a.edge, b.edge);
            const bool adjacent = hi == lo + 1 || (lo == 0 && hi == last);
            if (edgePairInvalid(edges[a.edge], edges[b.edge], adjacent)) return true;
        }
    }
    return false;
}

bool hasInvalidIntersections(std::span<const Vec2> ring) {
    const std::size_t n = ring.size();
    if (n < 3) return true;
    if (n > 0xFFFFFFFFu) return true;  // no outline comes near; keeps the edge numbers in 32 bits
    for (const Vec2& p : ring)
        if (!isFinite(p)) return true;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 before = ring[i == 0 ? n - 1 : i - 1], at = ring[i], after = ring[i + 1 == n ? 0 : i + 1];
        if (at == after) return true;
        // Neighbouring edges may share their vertex only: folding back along the incoming edge is a touch.
        if (orient(before, at, after) == 0) {
            const int bx = compareSign(before.x, at.x), ax = compareSign(after.x, at.x);
            const bool sameWay =
                (bx != 0 || ax != 0) ? bx == ax : compareSign(before.y, at.y) == compareSign(after.y, at.y);
            if (sameWay) return true;
        }
    }
    return RingSweep(ring).anyCrossing();
}

}  // namespace ov::area_csv_detail
