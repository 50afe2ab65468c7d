#pragma once
// The safety guard of one recursive XREF expansion: five budgets (depth, distinct drawings, placement uses,
// loads, trace lines), refusal of cycles by the ancestry of the current descent, one expansion per drawing,
// and a bounded trace of what it decided. Drawings are named by identity keys the caller computes. The first
// budget refusal closes the guard for good. One thread uses a guard; it has no lock.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ov {

// 0 means unlimited, except that a depth or trace-line limit of 0 counts as 1.
struct XrefTraversalLimits {
    std::uint32_t maxDepth = 256;
    std::uint64_t maxUniqueAssets = 0;
    std::uint64_t maxPlacementUses = 0;
    std::uint64_t maxLoads = 0;
    std::uint64_t maxTraceLines = 4096;
};

enum class XrefTraversalStop : std::uint8_t { NONE = 0, DEPTH = 1, UNIQUE_ASSETS = 2, PLACEMENT_USES = 3, LOADS = 4 };

// "NONE", "DEPTH", "UNIQUE_ASSETS", "PLACEMENT_USES", "LOADS"; "UNKNOWN" for any other value.
const char* xrefTraversalStopName(XrefTraversalStop stop);

class XrefTraversalGuard {
public:
    explicit XrefTraversalGuard(XrefTraversalLimits limits);

    // Every question returns true when the caller may go on.
    bool seedRoot(std::string identity);
    bool enter(std::string identity, std::uint32_t depth, std::string_view detail);
    void leave(std::string_view identity) noexcept;
    bool isAncestor(std::string_view identity) const;
    bool accountPlacement(std::uint64_t uses, std::uint32_t depth, std::string_view detail);
    bool accountAsset(std::string_view identity, std::uint32_t depth, std::string_view detail);
    bool accountLoad(std::string_view identity, std::uint32_t depth, std::string_view detail);
    bool markExpanded(std::string_view identity, std::uint32_t depth, std::string_view detail);
    bool reject(XrefTraversalStop reason, std::uint32_t depth, std::string_view detail);
    void trace(std::string line);
    // The ancestry joined by ">", only its last 12 entries after "...>" when it is deeper.
    std::string ancestrySummary() const;

    const XrefTraversalLimits& limits() const { return limits_; }
    XrefTraversalStop stop() const { return stop_; }
    bool stopped() const { return stop_ != XrefTraversalStop::NONE; }
    std::uint64_t uniqueAssets() const { return uniqueAssets_; }
    std::uint64_t placementUses() const { return placementUses_; }
    std::uint64_t loads() const { return loads_; }
    std::uint64_t repeatedExpansionSkips() const { return repeatedExpansionSkips_; }
    std::uint64_t cycleSkips() const { return cycleSkips_; }
    std::uint64_t budgetStops() const { return budgetStops_; }
    std::uint32_t deepestDepth() const { return deepestDepth_; }
    const std::vector<std::string>& traceLines() const { return traceLines_; }

private:
    void raiseDepth(std::uint32_t depth);
    static std::string withDetail(std::string line, std::string_view detail);

    XrefTraversalLimits limits_;
    XrefTraversalStop stop_ = XrefTraversalStop::NONE;
    std::uint64_t uniqueAssets_ = 0;
    std::uint64_t placementUses_ = 0;
    std::uint64_t loads_ = 0;
    std::uint64_t repeatedExpansionSkips_ = 0;
    std::uint64_t cycleSkips_ = 0;
    std::uint64_t budgetStops_ = 0;
    std::uint32_t deepestDepth_ = 0;
    std::vector<std::string> ancestry_;
    std::unordered_set<std::string> ancestrySet_;
    std::unordered_set<std::string> expanded_;
    std::unordered_set<std::string> uniqueAssetSet_;
    std::vector<std::string> traceLines_;
};

}  // namespace ov
