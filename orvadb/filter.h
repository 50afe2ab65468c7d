#pragma once
// The filter's planner: selectivity sampling, worker count, scan kernel, and the process-wide profiles
// that learn which kernel, schedule and materialization run faster for a kind of query.

#include <cstdint>
#include <vector>

#include "scan.h"
#include "state.h"

namespace orvadb::detail {

struct SelectivityEstimate {
    double fraction = 0;
    double upper = 1;
    double confidence = 0;
    double spread = 0;
    std::uint64_t samples = 0;
};

// Samples at most min(budget, 256) + 8 * 16 row slots of the candidate chunks (all chunks when list is null).
SelectivityEstimate estimate_selectivity(const State& state, const std::vector<std::uint64_t>* list,
                                         std::uint64_t column, Compare compare, const Value& value,
                                         std::uint64_t budget);

// Profile slot 0..62 of a comparison, a selectivity and a row count.
unsigned schedule_slot(Compare compare, double selectivity, std::uint64_t rows);

// Index 0..20 of the kernel profile entry for a comparison and selectivity.
unsigned branch_slot(Compare compare, double selectivity);

// The modelled cost of a scan of rows row slots on w workers (1..8).
double plan_cost(unsigned w, std::uint64_t rows, const SelectivityEstimate& est);

struct FilterPlan {
    bool estimated = false;  // false: rows at or below the small-filter threshold skipped planning
    SelectivityEstimate est;
    unsigned workers = 1;
    ScanKernel kernel = ScanKernel::direct;
};

inline constexpr std::uint64_t kSmallFilterRows = 16383;
inline constexpr std::uint64_t kSerialRows = 524287;

// Worker count and kernel of an automatic filter over n candidate chunks holding rows row slots.
FilterPlan plan_filter(const State& state, const std::vector<std::uint64_t>* list, std::uint64_t n, std::uint64_t rows,
                       std::uint64_t column, Compare compare, const Value& value, std::uint32_t threads);

// The kernel profile entry: 0 not measured, 1 direct, 2 scalar.
std::uint8_t branch_profile_entry(unsigned index);

struct ScheduleStats {
    double static_ns_per_row = 0;
    double dynamic_ns_per_row = 0;
    double static_imbalance = 1.0;
    std::uint32_t static_samples = 0;
    std::uint32_t dynamic_samples = 0;
    std::uint32_t tries = 0;
};

struct MaterializationStats {
    double lists_ns_per_row = 0;
    double bitmap_ns_per_row = 0;
    std::uint32_t lists_samples = 0;
    std::uint32_t bitmap_samples = 0;
    std::uint32_t tries = 0;
};

ScheduleStats schedule_profile_entry(unsigned slot);
MaterializationStats materialization_profile_entry(unsigned slot);

}  // namespace orvadb::detail
