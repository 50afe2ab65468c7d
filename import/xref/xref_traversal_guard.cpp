/*
 * Keeps a walk over nested references finite by tracking the current chain of ancestors and by
 * counting placements, distinct assets and loads against limits. The root is seeded first, and
 * each successful enter is paired with a leave once that branch is done. Exceeding a limit goes
 * through reject, which records the stop reason, and from then on the entering, accounting and
 * expanding calls refuse at once. A cycle or a repeated expansion refuses just that one branch and
 * lets the walk go on.
 */
#include "import/xref/xref_traversal_guard.h"

#include <algorithm>
#include <utility>

namespace ov {

namespace {

// With 15 ancestors the summary prints "...>" and then the fourth to the fifteenth.
constexpr std::size_t kSummaryEntries = 12;

}  // namespace

const char* xrefTraversalStopName(XrefTraversalStop stop) {
    switch (stop) {
        case XrefTraversalStop::NONE: return "NONE";
        case XrefTraversalStop::DEPTH: return "DEPTH";
        case XrefTraversalStop::UNIQUE_ASSETS: return "UNIQUE_ASSETS";
        case XrefTraversalStop::PLACEMENT_USES: return "PLACEMENT_USES";
        case XrefTraversalStop::LOADS: return "LOADS";
    }
    return "UNKNOWN";
}

XrefTraversalGuard::XrefTraversalGuard(XrefTraversalLimits limits) : limits_(limits) {
    // Depth and trace lines have no unlimited setting, so 0 is raised to 1; for the asset,
    // placement and load limits 0 means no limit.
    if (limits_.maxDepth == 0) limits_.maxDepth = 1;
    if (limits_.maxTraceLines == 0) limits_.maxTraceLines = 1;
}

void XrefTraversalGuard::trace(std::string line) {
    // The earliest lines are kept; later ones are dropped while the counters go on.
    if (traceLines_.size() < limits_.maxTraceLines) traceLines_.push_back(std::move(line));
}

std::string XrefTraversalGuard::withDetail(std::string line, std::string_view detail) {
    if (!detail.empty()) {
        line += " detail=";
        line += detail;
    }
    return line;
}

void XrefTraversalGuard::raiseDepth(std::uint32_t depth) { deepestDepth_ = std::max(deepestDepth_, depth); }

// The root enters all three sets, so a reference back to it counts as a cycle and as already
// expanded. It also uses one unique asset: a limit of 3 leaves room for two more.
bool XrefTraversalGuard::seedRoot(std::string identity) {
    if (identity.empty()) return false;
    ancestrySet_.insert(identity);
    expanded_.insert(identity);
    uniqueAssetSet_.insert(identity);
    uniqueAssets_ = uniqueAssetSet_.size();
    std::string line = "ROOT identity=" + identity;
    ancestry_.push_back(std::move(identity));
    trace(std::move(line));
    return true;
}

// Depth is tested before the cycle, so a cycle beyond the limit stops the whole walk. Call leave
// only after true: leaving after a cycle refusal would remove the entry of the ancestor still
// being walked.
bool XrefTraversalGuard::enter(std::string identity, std::uint32_t depth, std::string_view detail) {
    if (stopped()) return false;
    if (depth > limits_.maxDepth) return reject(XrefTraversalStop::DEPTH, depth, detail);
    if (ancestrySet_.contains(identity)) {
        ++cycleSkips_;
        trace(withDetail(
            "CYCLE depth=" + std::to_string(depth) + " identity=" + identity + " ancestry=[" + ancestrySummary() + "]",
            detail));
        return false;
    }
    ancestrySet_.insert(identity);
    ancestry_.push_back(std::move(identity));
    raiseDepth(depth);
    return true;
}

void XrefTraversalGuard::leave(std::string_view identity) noexcept {
    try {
        const std::string key(identity);
        ancestrySet_.erase(key);
        if (ancestry_.empty()) return;
        // Leaving in reverse order of entering pops the last entry; any other order falls back to
        // a search, keeping set and list in step.
        if (ancestry_.back() == key) {
            ancestry_.pop_back();
            return;
        }
        const auto it = std::find(ancestry_.begin(), ancestry_.end(), key);
        if (it != ancestry_.end()) ancestry_.erase(it);
    } catch (...) {
        // Only a failed copy of the identity lands here; leaving never reports.
    }
}

bool XrefTraversalGuard::isAncestor(std::string_view identity) const {
    return ancestrySet_.contains(std::string(identity));
}

bool XrefTraversalGuard::accountPlacement(std::uint64_t uses, std::uint32_t depth, std::string_view detail) {
    if (stopped()) return false;
    // The accounting calls record the depth before testing it, so a refused depth still shows in
    // the deepest value, unlike in enter.
    raiseDepth(depth);
    if (depth > limits_.maxDepth) return reject(XrefTraversalStop::DEPTH, depth, detail);
    // Comparing with what is left avoids overflow in a sum. With a limit of 100 and 90 used, 10
    // more pass and 11 stop the walk without being counted.
    if (limits_.maxPlacementUses != 0 &&
        uses > limits_.maxPlacementUses - std::min(placementUses_, limits_.maxPlacementUses))
        return reject(XrefTraversalStop::PLACEMENT_USES, depth, detail);
    placementUses_ += uses;
    return true;
}

bool XrefTraversalGuard::accountAsset(std::string_view identity, std::uint32_t depth, std::string_view detail) {
    if (stopped()) return false;
    raiseDepth(depth);
    if (depth > limits_.maxDepth) return reject(XrefTraversalStop::DEPTH, depth, detail);
    std::string key(identity);
    // A known asset passes even at the limit: with a limit of 2 and A and B counted, A returns
    // true and C stops the walk.
    if (uniqueAssetSet_.contains(key)) return true;
    if (limits_.maxUniqueAssets != 0 && uniqueAssetSet_.size() >= limits_.maxUniqueAssets)
        return reject(XrefTraversalStop::UNIQUE_ASSETS, depth, detail);
    uniqueAssetSet_.insert(std::move(key));
    uniqueAssets_ = uniqueAssetSet_.size();
    return true;
}

bool XrefTraversalGuard::accountLoad(std::string_view identity, std::uint32_t depth, std::string_view detail) {
    if (stopped()) return false;
    raiseDepth(depth);
    if (depth > limits_.maxDepth) return reject(XrefTraversalStop::DEPTH, depth, detail);
    // Loads count calls, not identities, so loading the same file twice uses two.
    if (limits_.maxLoads != 0 && loads_ >= limits_.maxLoads) return reject(XrefTraversalStop::LOADS, depth, detail);
    ++loads_;
    std::string line = "LOAD depth=" + std::to_string(depth) + " identity=";
    line += identity;
    trace(withDetail(std::move(line), detail));
    return true;
}

bool XrefTraversalGuard::markExpanded(std::string_view identity, std::uint32_t depth, std::string_view detail) {
    if (stopped()) return false;
    if (depth > limits_.maxDepth) return reject(XrefTraversalStop::DEPTH, depth, detail);
    // False here means a repeat or a stop; stopped() tells the two apart.
    if (expanded_.insert(std::string(identity)).second) return true;
    ++repeatedExpansionSkips_;
    std::string line = "EXPAND_ONCE_SKIP depth=" + std::to_string(depth) + " identity=";
    line += identity;
    line += " expanded=" + std::to_string(expanded_.size());
    trace(withDetail(std::move(line), detail));
    return false;
}

bool XrefTraversalGuard::reject(XrefTraversalStop reason, std::uint32_t depth, std::string_view detail) {
    // The first reason is kept. The result is false in every case, so callers can return it
    // directly.
    if (!stopped()) stop_ = reason;
    ++budgetStops_;
    trace(withDetail("STOP reason=" + std::string(xrefTraversalStopName(reason)) + " depth=" + std::to_string(depth) +
                         " unique=" + std::to_string(uniqueAssets_) + " placements=" + std::to_string(placementUses_) +
                         " loads=" + std::to_string(loads_) + " expanded=" + std::to_string(expanded_.size()) +
                         " ancestry=[" + ancestrySummary() + "]",
                     detail));
    return false;
}

std::string XrefTraversalGuard::ancestrySummary() const {
    std::string out;
    std::size_t first = 0;
    if (ancestry_.size() > kSummaryEntries) {
        out = "...>";
        first = ancestry_.size() - kSummaryEntries;
    }
    for (std::size_t i = first; i < ancestry_.size(); ++i) {
        if (i != first) out += '>';
        out += ancestry_[i];
    }
    return out;
}

}  // namespace ov
