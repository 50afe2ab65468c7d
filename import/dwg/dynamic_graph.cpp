/*
 * Finds the definition that a staged block finally derives from and ranks the blocks so that hosts
 * precede what they insert and roots precede their variants. Source links from blocks and inserts
 * are merged into one direct source per block, the chains are followed to their roots, and those
 * roots become extra edges of the insert graph before it is sorted, so the steps must keep this
 * order. Conflicts and cycles do not stop the run; they end as missing roots and as counts in the
 * result.
 */
#include <algorithm>
#include <queue>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/drawing/block_manager.h"
#include "import/dwg/dwg_staging.h"

namespace ov {

namespace {

// "*U..." once the XREF qualifications are stripped, the U in either case.
bool anonymousVariantName(std::string_view name) {
    const std::string_view rest = blockUnqualifiedName(name);
    return rest.size() >= 2 && rest[0] == '*' && (rest[1] == 'U' || rest[1] == 'u');
}

}  // namespace

DwgDynamicGraph inspectDwgDynamicGraph(const DwgStagingDocument& document) {
    const std::size_t n = document.blocks.size();
    DwgDynamicGraph g;
    // order holds the rank of block i at index i, not a list of blocks; dynamicRoot keeps -1 where
    // no root is found.
    g.order.assign(n, 0);
    g.dynamicRoot.assign(n, -1);
    if (n == 0) return g;
    const auto valid = [n](std::int64_t i) { return i >= 0 && static_cast<std::uint64_t>(i) < n; };

    std::vector<std::int32_t> direct(n, -1);
    std::vector<char> conflicted(n, 0);
    std::vector<std::vector<std::uint32_t>> successors(n);
    for (const DwgStagedBlock& b : document.blocks)
        if (anonymousVariantName(b.name)) ++g.anonymousDefinitions;

    const auto addSource = [&](std::size_t b, std::int32_t s) {
        ++g.sourceMappings;
        if (direct[b] < 0) {
            direct[b] = s;
        } else if (direct[b] != s && !conflicted[b]) {
            // The first source stays in direct, but the walk below gives up at a flagged block, so
            // the order in which sources arrive does not affect the roots.
            conflicted[b] = 1;
            ++g.conflicts;
        }
    };
    for (std::size_t b = 0; b < n; ++b) {
        const std::int32_t s = document.blocks[b].dynamicSource;
        if (valid(s) && static_cast<std::size_t>(s) != b) addSource(b, s);
    }
    for (const DwgStagedEntity& e : document.entities) {
        if (e.type != dwg_staged::kInsert || !valid(e.block)) continue;
        const auto p = static_cast<std::size_t>(e.block);
        // A host comes before the definitions it inserts.
        if (valid(e.ownerBlock) && static_cast<std::size_t>(e.ownerBlock) != p)
            successors[static_cast<std::size_t>(e.ownerBlock)].push_back(static_cast<std::uint32_t>(p));
        if (valid(e.dynamicRootBlock) && static_cast<std::size_t>(e.dynamicRootBlock) != p)
            addSource(p, e.dynamicRootBlock);
    }

    // Roots: one memoised walk along the direct sources per definition.
    enum : char { kNew, kOnPath, kDone };
    std::vector<char> state(n, kNew);
    std::vector<std::int32_t> resolved(n, -1);
    std::vector<std::size_t> path;
    for (std::size_t j = 0; j < n; ++j) {
        if (state[j] == kDone) continue;
        path.clear();
        std::size_t current = j;
        std::int32_t root = -1;
        for (;;) {
            path.push_back(current);
            state[current] = kOnPath;
            if (conflicted[current]) break;
            const std::int32_t s = direct[current];
            if (s < 0) {
                // A chain has a root only if it ends at a named block. With *U5 -> *U3 -> Door,
                // dynamicRoot becomes Door for the first two and stays -1 for Door, which has no
                // source.
                if (!blockNameIsAnonymous(document.blocks[current].name)) root = static_cast<std::int32_t>(current);
                break;
            }
            const auto source = static_cast<std::size_t>(s);
            if (state[source] == kDone) {
                root = resolved[source];
                break;
            }
            if (state[source] == kOnPath) {
                const auto at = std::find(path.begin(), path.end(), source);
                // For the path 0, 1, 2 where the source of 2 is 1, the cycle is 1 and 2, so 2 is
                // added. Block 0 only leads into it but gets no root either.
                g.cycleMembers += static_cast<std::uint64_t>(path.end() - at);
                break;
            }
            current = source;
        }
        for (const std::size_t p : path) {
            resolved[p] = root;
            state[p] = kDone;
            if (root >= 0 && direct[p] >= 0 && static_cast<std::size_t>(root) != p) g.dynamicRoot[p] = root;
        }
    }

    for (std::size_t i = 0; i < n; ++i) {
        if (anonymousVariantName(document.blocks[i].name)) {
            if (g.dynamicRoot[i] >= 0) {
                ++g.resolvedVariants;
            } else {
                ++g.unresolvedVariants;
            }
        }
        // A root comes before its variants.
        if (g.dynamicRoot[i] >= 0 && static_cast<std::size_t>(g.dynamicRoot[i]) != i)
            successors[static_cast<std::size_t>(g.dynamicRoot[i])].push_back(static_cast<std::uint32_t>(i));
    }

    std::vector<std::uint32_t> waiting(n, 0);
    // Repeated inserts of one block in a host shrink to one edge. The counts come from the same
    // lists that are walked below, so a count reaches zero with the last predecessor.
    for (std::vector<std::uint32_t>& list : successors) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        for (const std::uint32_t s : list) ++waiting[s];
    }
    // Kahn's order, smallest (handle, name, index) first; std::string compares bytes as unsigned.
    const auto later = [&](std::uint32_t a, std::uint32_t b) {
        // Reversed because priority_queue keeps the largest element on top; the index as last key
        // rules out ties.
        const DwgStagedBlock& x = document.blocks[a];
        const DwgStagedBlock& y = document.blocks[b];
        return std::tie(x.handle, x.name, a) > std::tie(y.handle, y.name, b);
    };
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, decltype(later)> ready(later);
    for (std::uint32_t i = 0; i < n; ++i)
        if (waiting[i] == 0) ready.push(i);
    std::vector<char> ranked(n, 0);
    std::uint32_t rank = 0;
    while (!ready.empty()) {
        const std::uint32_t i = ready.top();
        ready.pop();
        ranked[i] = 1;
        g.order[i] = rank++;
        for (const std::uint32_t s : successors[i])
            if (--waiting[s] == 0) ready.push(s);
    }
    // Blocks left here sit on a cycle or behind one. They take the remaining ranks in index order,
    // so order is still a permutation of 0 to n - 1.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (ranked[i]) continue;
        g.order[i] = rank++;
        ++g.cycleMembers;
    }
    return g;
}

}  // namespace ov
