/*
 * Splits an undirected edge list into closed loops with their areas, leaving out every connected
 * component that does not form one loop of measurable area. Edges are first checked and counted
 * per point, then laid out in one incidence array, so that a walk can step from point to point as
 * long as each point has exactly two edges. A component whose walk fails is consumed by a
 * breadth-first flood, so its edges are not tried again. The result arrays pass to the caller, who
 * gives them back through dud_free_loops.
 */
#include "core/geometry/taylor_flood_region.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Edge numbers have 32 bits, so this 64-bit value equals none of them and marks a walk that has
// not crossed an edge yet.
constexpr std::uint64_t kNoEdge = std::numeric_limits<std::uint64_t>::max();

// Every work array of one call, released together whatever way the call ends.
struct Work {
    std::uint64_t* degree = nullptr;
    std::uint64_t* offsets = nullptr;  // point_count + 1 entries
    std::uint64_t* cursors = nullptr;
    std::uint32_t* incidence = nullptr;  // 2 * edge_count entries
    unsigned char* visited = nullptr;
    std::uint32_t* path = nullptr;
    std::uint32_t* queue = nullptr;

    ~Work() {
        std::free(degree);
        std::free(offsets);
        std::free(cursors);
        std::free(incidence);
        std::free(visited);
        std::free(path);
        std::free(queue);
    }
};

// Null means failure only: a count of 0 still asks for one element, and a byte size beyond size_t
// is refused. The memory comes zeroed, which the degree counts, offsets[0] and the visited flags
// rely on.
template <typename T>
T* allocate(std::uint64_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
    return static_cast<T*>(std::calloc(static_cast<std::size_t>(count == 0 ? 1 : count), sizeof(T)));
}

bool finite(const ov::Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

extern "C" {

// Returns 0 on success, -1 for bad arguments or a bad edge and -2 when memory runs out. One bad
// edge fails the whole call.
int dud_trace_closed_loops(const ov::Vec2* points, std::uint64_t point_count, const std::uint32_t* edges,
                           std::uint64_t edge_count, dud_loops* out) {
    if (out == nullptr) return -1;
    *out = dud_loops{};
    if (edge_count == 0) return 0;
    if (points == nullptr || edges == nullptr || point_count == 0 || point_count > (std::uint64_t{1} << 61) - 2 ||
        edge_count >= (std::uint64_t{1} << 32))
        return -1;

    Work w;
    w.degree = allocate<std::uint64_t>(point_count);
    w.offsets = allocate<std::uint64_t>(point_count + 1);
    w.cursors = allocate<std::uint64_t>(point_count);
    w.incidence = allocate<std::uint32_t>(2 * edge_count);
    w.visited = allocate<unsigned char>(edge_count);
    w.path = allocate<std::uint32_t>(edge_count);
    w.queue = allocate<std::uint32_t>(edge_count);
    // The two result arrays stay outside Work because a successful call hands them over; every
    // failing return from here on must free them itself.
    dud_loop* loops = allocate<dud_loop>(edge_count);
    std::uint32_t* loopEdges = allocate<std::uint32_t>(edge_count);
    if (!w.degree || !w.offsets || !w.cursors || !w.incidence || !w.visited || !w.path || !w.queue || !loops ||
        !loopEdges) {
        std::free(loops);
        std::free(loopEdges);
        return -2;
    }

    for (std::uint64_t m = 0; m < edge_count; ++m) {
        const std::uint32_t a = edges[2 * m], b = edges[2 * m + 1];
        // Points that no edge uses are not checked, so they may be non-finite.
        if (a >= point_count || b >= point_count || a == b || !finite(points[a]) || !finite(points[b])) {
            std::free(loops);
            std::free(loopEdges);
            return -1;
        }
        ++w.degree[a];
        ++w.degree[b];
    }
    // Running sums turn the degrees into slices of incidence: degrees 2, 1, 1 give offsets 0, 2,
    // 3, 4. Filling advances the cursors, while offsets must keep the slice starts for the walk
    // and the flood.
    for (std::uint64_t p = 0; p < point_count; ++p) {
        w.offsets[p + 1] = w.offsets[p] + w.degree[p];
        w.cursors[p] = w.offsets[p];
    }
    for (std::uint64_t m = 0; m < edge_count; ++m) {
        w.incidence[w.cursors[edges[2 * m]]++] = static_cast<std::uint32_t>(m);
        w.incidence[w.cursors[edges[2 * m + 1]]++] = static_cast<std::uint32_t>(m);
    }

    std::uint64_t loopCount = 0, loopEdgeCount = 0;
    for (std::uint64_t m = 0; m < edge_count; ++m) {
        if (w.visited[m]) continue;
        const std::uint32_t u = edges[2 * m];
        const ov::Vec2 s = points[u];
        std::uint64_t n = 0;
        std::uint32_t c = u;
        std::uint64_t previous = kNoEdge;
        double sum = 0.0, compensation = 0.0;
        bool closed = false;
        while (w.degree[c] == 2) {
            const std::uint32_t* incident = w.incidence + w.offsets[c];
            // On the first step previous matches nothing, so entry 0 is taken. Slices are filled
            // by rising edge number and earlier edges consumed their whole components, so that
            // entry is m itself.
            const std::uint32_t e = incident[0] == previous ? incident[1] : incident[0];
            if (w.visited[e]) break;
            w.visited[e] = 1;
            w.path[n++] = e;
            const std::uint32_t next = edges[2 * e] == c ? edges[2 * e + 1] : edges[2 * e];
            const ov::Vec2 pc = points[c], pn = points[next];
            // Cross product relative to the start point; the sum is twice the signed area. The
            // unit square walked from (0,0) gives 0 + 1 + 1 + 0 = 2, hence area 1.
            const double term = (pc.x - s.x) * (pn.y - s.y) - (pc.y - s.y) * (pn.x - s.x);
            // Kahan summation: long thin loops far from the origin still get their area.
            const double y = term - compensation;
            const double t = sum + y;
            compensation = (t - sum) - y;
            sum = t;
            if (next == u) {
                // Two parallel edges also lead back to u, but with n == 2. The sign of sum depends
                // only on the walking direction, so it is dropped.
                if (n > 2 && std::isfinite(sum) && std::fabs(sum) > 1e-12) {
                    loops[loopCount++] = {loopEdgeCount, n, std::fabs(sum) / 2};
                    for (std::uint64_t k = 0; k < n; ++k) loopEdges[loopEdgeCount++] = w.path[k];
                    closed = true;
                }
                break;
            }
            if (n == edge_count) break;
            previous = e;
            c = next;
        }
        // Every point of a closed loop has exactly two edges, so the loop is its whole component
        // and nothing is left to flood.
        if (closed) continue;

        // No loop here: consume the whole connected component from the walked edges (and m itself).
        std::uint64_t head = 0, tail = 0;
        for (std::uint64_t k = 0; k < n; ++k) w.queue[tail++] = w.path[k];
        // When u does not have exactly two edges the walk never starts, and m must be queued here.
        if (!w.visited[m]) {
            w.visited[m] = 1;
            w.queue[tail++] = static_cast<std::uint32_t>(m);
        }
        while (head < tail) {
            const std::uint32_t e = w.queue[head++];
            for (const std::uint32_t end : {edges[2 * e], edges[2 * e + 1]}) {
                for (std::uint64_t k = w.offsets[end]; k < w.offsets[end + 1]; ++k) {
                    const std::uint32_t f = w.incidence[k];
                    if (w.visited[f]) continue;
                    // Marking before queueing lets an edge in only once, which keeps the queue
                    // within its edge_count entries.
                    w.visited[f] = 1;
                    w.queue[tail++] = f;
                }
            }
        }
    }

    out->loops = loops;
    out->loop_count = loopCount;
    out->loop_edges = loopEdges;
    out->loop_edge_count = loopEdgeCount;
    out->unlooped_edge_count = edge_count - loopEdgeCount;
    return 0;
}

void dud_free_loops(dud_loops* out) {
    // Null is accepted, and *out is emptied after the release, so a repeated call on it frees only
    // null pointers.
    if (out == nullptr) return;
    std::free(out->loops);
    std::free(out->loop_edges);
    *out = dud_loops{};
}

}  // extern "C"
