/*
 * Finds the geometry entities or the root block instances that meet a view, in two stages that are
 * cached separately. The first gathers candidates for a padded box around the view and keeps them
 * while the source, its two change counters and the margin box still fit; the second narrows them
 * to the exact view. A refill has to clear `lastViewValid` before the second stage, or an
 * unchanged view would get the old visible list back. The returned spans point into the lease's
 * own lists, so a later call on the same lease may invalidate them.
 */
#include "core/drawing/viewport_candidate_lease.h"

#include <algorithm>
#include <cmath>

#include "core/drawing/block_manager.h"
#include "core/geometry/geometry_store.h"
#include "util/workers/parallel_for.h"

namespace ov {
namespace {

// Inclusive, so a point or a line counts as a valid box, while a NaN edge fails the comparison.
bool validBox(const Aabb2& b) { return b.minX <= b.maxX && b.minY <= b.maxY; }

bool inside(const Aabb2& inner, const Aabb2& outer) {
    return inner.minX >= outer.minX && inner.minY >= outer.minY && inner.maxX <= outer.maxX && inner.maxY <= outer.maxY;
}

// Boxes that merely touch along an edge or at a corner count as meeting.
bool meets(const Aabb2& a, const Aabb2& b) {
    return a.maxX >= b.minX && a.minX <= b.maxX && a.maxY >= b.minY && a.minY <= b.maxY;
}

// Compares exactly, so even the smallest pan counts as a new view.
bool sameView(const Aabb2& a, const Aabb2& b) {
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

Aabb2 padded(const Aabb2& view, double margin) {
    const double m = margin > 0.0 ? margin : 0.0;
    double ex = std::max(view.maxX - view.minX, 0.0) * m;
    double ey = std::max(view.maxY - view.minY, 0.0) * m;
    // Negated so that a NaN extent also falls back to the least pad. That pad gives a view without
    // width or height some extent, as long as its coordinates are small enough for 1e-9 to
    // register.
    if (!(ex >= 1e-9)) ex = 1e-9;
    if (!(ey >= 1e-9)) ey = 1e-9;
    const double x0 = view.minX - ex, x1 = view.maxX + ex, y0 = view.minY - ey, y1 = view.maxY + ey;
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// The first of the candidates that keep() drops, the end when it keeps them all: a whole drawing's list is
// tested a chunk at a time on the workers, since the window's thread waits for the answer.
template <class It, class Keep>
It firstDropped(It begin, It end, Keep& keep) {
    constexpr std::size_t kChunk = 65536;
    const std::size_t n = static_cast<std::size_t>(end - begin);
    if (n <= kChunk) return std::find_if_not(begin, end, keep);
    // Rounds up so that the remainder gets a chunk of its own: 70000 candidates make 2 chunks, the
    // second with 4464.
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    // Each chunk writes its own slot only, so the workers need no lock. A slot left at n means
    // that nothing was dropped there; if all stay at n, the minimum gives the end.
    std::vector<std::size_t> dropped(chunks, n);
    parallelFor(chunks, bulkWorkers(), [&](std::size_t c) {
        const It from = begin + static_cast<std::ptrdiff_t>(c * kChunk);
        const It to = begin + static_cast<std::ptrdiff_t>(std::min(n, (c + 1) * kChunk));
        const It at = std::find_if_not(from, to, keep);
        if (at != to) dropped[c] = static_cast<std::size_t>(at - begin);
    });
    return begin + static_cast<std::ptrdiff_t>(*std::min_element(dropped.begin(), dropped.end()));
}

// The shared second stage: the candidates that meet the exact view, rebuilt only when the view changed. With
// `Share`, a view that every candidate meets (a drawing fitted whole) answers with the candidates themselves,
// uncopied.
template <bool Share, class Lease, class Keep>
auto refilter(Lease& lease, const Aabb2& view, Keep keep) {
    using Span = std::span<const typename decltype(lease.candidates)::value_type>;
    // For an unchanged view the earlier verdict is read back from the lease, since the filter
    // below does not run then.
    bool all = false;
    if constexpr (Share) all = lease.allVisible;
    if (!(lease.lastViewValid && sameView(lease.lastView, view))) {
        lease.lastView = view;
        lease.lastViewValid = true;
        lease.visible.clear();
        // Everything before this position has passed and is copied untested. With candidates A, B,
        // C, D and C the first to fail, A and B are copied and testing resumes at D.
        const auto first = firstDropped(lease.candidates.begin(), lease.candidates.end(), keep);
        all = Share && first == lease.candidates.end();
        if constexpr (Share) lease.allVisible = all;
        if (!all) {
            if (lease.visible.capacity() < lease.candidates.size()) lease.visible.reserve(lease.candidates.size());
            lease.visible.assign(lease.candidates.begin(), first);
            // Without `Share` this point is also reached when nothing was dropped, and stepping
            // past the end has to be avoided then.
            for (auto c = first == lease.candidates.end() ? first : first + 1; c != lease.candidates.end(); ++c)
                if (keep(*c)) lease.visible.push_back(*c);
        }
    }
    return all ? Span(lease.candidates) : Span(lease.visible);
}

}  // namespace

std::span<const ViewportCandidate> ViewportCandidateLease::visibleCandidates(const GeometryStore& source,
                                                                             const Aabb2& view) {
    // A reversed or NaN view empties the lease. With `store` null the next valid view cannot match
    // and has to refill.
    if (!validBox(view)) {
        lastViewValid = false;
        store = nullptr;
        storeRevision = storeStamp = 0;
        paddedView = Aabb2{};
        ids.clear();
        candidates.clear();
        visible.clear();
        allVisible = false;
        return {};
    }
    // Panning or zooming inside the padded box needs no new query; a changed revision or stamp,
    // another store or a view that leaves the box does.
    if (store == &source && storeRevision == source.revision && storeStamp == source.mutationStamp &&
        validBox(paddedView) && inside(view, paddedView)) {
        ++reuses;
    } else {
        lastViewValid = false;
        store = &source;
        storeRevision = source.revision;
        storeStamp = source.mutationStamp;
        paddedView = padded(view, margin);
        source.queryAabbInto(paddedView, ids);
        // The boxes the index holds (the changed entities' walked anew), a chunk at a time on the workers, then
        // the invalid ones dropped in order.
        reserveOnWorkers(candidates, ids.size());
        // Sized before the workers start: each chunk then assigns to its own range of elements and
        // the vector itself no longer changes.
        candidates.resize(ids.size());
        constexpr std::size_t kChunk = 16384;
        const std::size_t chunks = (ids.size() + kChunk - 1) / kChunk;
        // Bytes rather than `std::vector<bool>`, whose packed bits would make neighbouring chunks
        // write to the same memory.
        std::vector<unsigned char> invalid(chunks, 0);
        const auto fill = [&](std::size_t c) {
            // The last chunk may be short: with 20000 ids, chunk 1 starts at 16384 and holds 3616.
            const std::size_t first = c * kChunk, count = std::min(ids.size() - first, kChunk);
            std::vector<Aabb2> boxes(count);
            source.queriedBounds(std::span<const std::uint64_t>(ids).subspan(first, count), boxes);
            bool dropped = false;
            for (std::size_t k = 0; k < count; ++k) {
                candidates[first + k] = {ids[first + k], boxes[k]};
                dropped = dropped || !validBox(boxes[k]);
            }
            invalid[c] = dropped;
        };
        if (chunks > 1)
            parallelFor(chunks, bulkWorkers(), fill);
        else if (chunks == 1)
            fill(0);
        // Mostly every box is valid: the pass that drops the others is left out then.
        if (std::find(invalid.begin(), invalid.end(), 1) != invalid.end())
            candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                            [](const ViewportCandidate& c) { return !validBox(c.bounds); }),
                             candidates.end());
        ++refills;
    }
    // Has to be tested before refilter, which records this view as the last one.
    if (!(lastViewValid && sameView(lastView, view))) ++visibleRebuilds;
    return refilter<true>(*this, view,
                          [&](const ViewportCandidate& c) { return validBox(c.bounds) && meets(c.bounds, view); });
}

// Lists root instances only, by the box their definition and attribute values take up once placed.
// A root for which no usable box can be worked out is kept as unbounded and then shows in every
// valid view instead of vanishing.
std::span<const BlockViewportCandidate> BlockViewportCandidateLease::visibleRoots(const BlockManager& source,
                                                                                  const Aabb2& view) {
    if (!validBox(view)) {
        lastViewValid = false;
        manager = nullptr;
        managerRevision = managerStamp = 0;
        paddedView = Aabb2{};
        candidates.clear();
        visible.clear();
        return {};
    }
    if (!(manager == &source && managerRevision == source.serial && managerStamp == source.mutationStamp &&
          validBox(paddedView) && inside(view, paddedView))) {
        lastViewValid = false;
        manager = &source;
        managerRevision = source.serial;
        managerStamp = source.mutationStamp;
        paddedView = padded(view, margin);
        candidates.clear();
        candidates.reserve(source.instances.size());
        for (const BlockInstance& inst : source.instances) {
            if (inst.parent != 0) continue;
            const BlockDefinition* def = source.definition(inst.definitionId);
            // An instance without a definition is left out altogether, unlike one whose definition
            // merely lacks bounds.
            if (!def) continue;
            const auto& b = def->bounds;
            if (def->boundsValid && b[0] <= b[2] && b[1] <= b[3]) {
                // Centre and half extents of the definition's box: 0 to 4 by 0 to 2 gives the
                // centre (2, 1) and the halves 2 and 1.
                const double cx = (static_cast<double>(b[0]) + b[2]) / 2, cy = (static_cast<double>(b[1]) + b[3]) / 2;
                const double hx = (static_cast<double>(b[2]) - b[0]) / 2, hy = (static_cast<double>(b[3]) - b[1]) / 2;
                const auto placed = [&](const AffineFunction2D& t) {
                    const Vec2 c = t.origin + t.xAxis * cx + t.yAxis * cy;
                    // The absolute axis parts give the half size of the upright box around the
                    // transformed one, without visiting its corners. For half extents 2 and 1
                    // turned by 90 degrees, wx is 1 and wy is 2.
                    const double wx = std::fabs(t.xAxis.x) * hx + std::fabs(t.yAxis.x) * hy;
                    const double wy = std::fabs(t.xAxis.y) * hx + std::fabs(t.yAxis.y) * hy;
                    return Aabb2{c.x - wx, c.y - wy, c.x + wx, c.y + wy};
                };
                // An attribute value placed on its own stands where its placement puts the definition, which
                // may be far beyond the reference's box (a value a thousand times taller than its definition).
                Aabb2 world = placed(inst.transform);
                for (const BlockAttributeValue& a : inst.attributes)
                    if (a.hasTransform) world.expand(placed(compose(inst.transform, a.transform)));
                if (validBox(world)) {
                    // A root outside the padded box can be dropped for good here: the list serves
                    // only views inside that box, and a view that leaves it causes a refill.
                    if (meets(world, paddedView)) candidates.push_back({inst.id, world, false});
                    continue;
                }
            }
            // Reached when the definition has no ordered bounds, and also when the placed box
            // turned out invalid, for instance through a NaN in the transform.
            candidates.push_back({inst.id, Aabb2{}, true});
        }
    }
    // The roots are few: their visible list is always a list of its own.
    return refilter<false>(*this, view, [&](const BlockViewportCandidate& c) {
        return c.unbounded || (validBox(c.bounds) && meets(c.bounds, view));
    });
}

}  // namespace ov
