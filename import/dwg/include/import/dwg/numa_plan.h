#pragma once
// Two machine facts the DXF import reports beside its property database: the level-3 cache size and a plan
// of row shards per NUMA node, steered by ORVALINE_NUMA ("ON"/"1" any row count, "OFF"/"0" never, otherwise
// from 50,000 rows). Both read Linux's /sys and never fail; the plan is only reported, nothing is pinned.
// The /sys folder is a parameter so tests can lay out their own machine.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ov {

struct NumaShard {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // half-open
};

struct NumaPlan {
    bool enabled = false;
    std::uint32_t nodes = 1;        // at least 1
    std::vector<NumaShard> shards;  // consecutive, covering [0, rows), at least one
};

NumaPlan buildNumaPlan(std::uint64_t rows, const std::filesystem::path& sysRoot = "/sys");

// The largest level-3 cache of cpu0 in bytes, 0 when unknown.
std::uint64_t detectL3Bytes(const std::filesystem::path& sysRoot = "/sys");

}  // namespace ov
