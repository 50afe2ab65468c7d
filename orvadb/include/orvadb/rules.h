#pragma once
// Rule-compressed signed sequences, per-chunk rule manifolds, whole-column rule charts and the row
// addresses that let a structure check that it describes the rows it claims to.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "orvadb/types.h"

namespace orvadb::v2 {

enum class RuleKind : std::uint8_t { literal = 0, constant = 1, arithmetic = 2, periodic = 3 };

const char* rule_kind_name(RuleKind kind);

struct RuleExceptionI64 {
    std::uint64_t position = 0;
    std::int64_t value = 0;
    bool operator==(const RuleExceptionI64&) const = default;
};

struct RuleQueryStats {
    std::uint64_t probes = 0;
    std::uint64_t matches = 0;
};

// A sequence told by the simplest rule that reproduces it exactly.
struct RuleSequenceI64 {
    RuleKind kind = RuleKind::literal;
    std::uint64_t length = 0;
    std::int64_t base = 0;
    std::int64_t step = 0;
    std::vector<std::int64_t> literal;
    std::vector<std::int64_t> pattern;
    std::vector<RuleExceptionI64> exceptions;

    static RuleSequenceI64 build(std::span<const std::int64_t> values, std::uint64_t max_period);

    std::int64_t at(std::uint64_t index) const;
    std::vector<std::int64_t> reconstruct() const;
    std::vector<std::uint64_t> equal_positions(std::int64_t value, RuleQueryStats* stats) const;
    // True exactly when some position holds value.
    bool may_equal(std::int64_t value, RuleQueryStats* stats) const;
    double rule_coverage() const;
    std::uint64_t estimated_bytes() const;
};

// Power sums of the samples for evaluating polynomials of degree up to 4 over all of them at once.
struct TaylorMoments4 {
    std::uint64_t count = 0;
    long double s1 = 0;
    long double s2 = 0;
    long double s3 = 0;
    long double s4 = 0;

    void add(double x);
    std::array<long double, 5> moments() const;
    long double evaluate(const std::array<long double, 5>& coefficients) const;
};

// e^x by range reduction and a degree-12 Taylor polynomial.
double exp_taylor_reduced(double x);

struct RuleSignatures {
    std::uint64_t content = 0;
    std::uint64_t binding = 0;
    std::uint64_t layout = 0;
};

struct ReaderSignatures {
    std::uint64_t primary = 0;
    std::uint64_t secondary = 0;
};

inline constexpr std::array<std::uint32_t, 4> canonical_extension_padding{7, 2, 0, 1};

struct TriTorusAddress {
    std::uint32_t coord0 = 0;
    std::uint32_t phase0 = 0;
    std::uint32_t coord1 = 0;
    std::uint32_t phase1 = 0;
    std::uint32_t coord2 = 0;
    std::uint32_t phase2 = 0;
    std::array<std::uint32_t, 4> extension = canonical_extension_padding;
    bool operator==(const TriTorusAddress&) const = default;
};

struct ReaderAddress18D {
    std::uint32_t coord0 = 0;
    std::uint32_t phase0 = 0;
    std::uint32_t coord1 = 0;
    std::uint32_t phase1 = 0;
    std::uint32_t coord2 = 0;
    std::uint32_t phase2 = 0;
    std::array<std::uint32_t, 4> extension = canonical_extension_padding;
    std::uint32_t reader_coord0 = 0;
    std::uint32_t reader_phase0 = 0;
    std::uint32_t reader_coord1 = 0;
    std::uint32_t reader_phase1 = 0;
    bool operator==(const ReaderAddress18D&) const = default;
};

struct TorusView {
    std::array<std::uint32_t, 6> words{};
};

TriTorusAddress encode_address(std::uint64_t row, const RuleSignatures& signatures);
std::uint64_t decode_row(const TriTorusAddress& address);
bool semantic_phases_match(const TriTorusAddress& address, const RuleSignatures& signatures);
bool has_canonical_extension_padding(const TriTorusAddress& address);
TriTorusAddress bind_external_extension(const TriTorusAddress& address, const std::array<std::uint32_t, 4>& extension);
ReaderAddress18D encode_reader_address(std::uint64_t row, const RuleSignatures& signatures,
                                       const ReaderSignatures& reader);
std::uint64_t decode_row(const ReaderAddress18D& address);
TorusView reader_torus_view(const ReaderAddress18D& address);
bool reader_phases_match(const ReaderAddress18D& address, const ReaderSignatures& reader);
bool reader_codec_is_shared(const ReaderAddress18D& address);
ReaderAddress18D bind_external_extension(const ReaderAddress18D& address,
                                         const std::array<std::uint32_t, 4>& extension);

// The rule of one chunk of one signed column.
struct RuleManifoldI64 {
    RuleSequenceI64 sequence;
    RuleSignatures signatures;
    TriTorusAddress address;
    std::uint64_t first_row = 0;
    std::uint64_t column = 0;

    static RuleManifoldI64 build(std::span<const std::int64_t> values, std::uint64_t first_row, std::uint64_t column,
                                 std::uint64_t max_period);
    bool valid_anchor() const;
    // False only when no slot of the chunk (erased ones included) holds value.
    bool may_equal(std::int64_t value, RuleQueryStats* stats) const;
};

struct RuleChartResidualI64 {
    std::int64_t value = 0;
    std::uint64_t row = 0;
    bool operator==(const RuleChartResidualI64&) const = default;
};

struct RuleChartQueryStats {
    std::uint64_t phases = 0;
    std::uint64_t residuals = 0;
    std::uint64_t rows = 0;
    std::uint64_t runs = 0;
    std::uint64_t search_steps = 0;
};

// A whole column whose chunks share one period, each phase moving by a fixed step from chunk to chunk:
// row j * 4096 + i holds base[i mod period] + j * slope[i mod period], except at the residual rows.
struct RuleChartI64 {
    bool valid = false;
    std::uint64_t chunk_count = 0;
    std::uint64_t total_rows = 0;
    std::uint64_t period = 0;
    std::vector<std::int64_t> base;
    std::vector<std::int64_t> slope;
    std::vector<RuleChartResidualI64> residuals_by_value;
    std::vector<RuleChartResidualI64> residuals_by_row;
    RuleSignatures signatures;
    TriTorusAddress address;

    static RuleChartI64 build(std::span<const RuleManifoldI64* const> manifolds, std::uint64_t total_rows);
    bool valid_anchor() const;
    // False declines: the caller scans instead. True leaves the ascending candidate rows in out.
    bool equal_rows(std::int64_t value, std::vector<std::uint64_t>& out, RuleChartQueryStats* stats) const;
    bool range_rows(Compare compare, std::int64_t value, std::vector<std::uint64_t>& out,
                    RuleChartQueryStats* stats) const;
};

}  // namespace orvadb::v2
