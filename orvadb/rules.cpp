/*
 * Describes chunks of 64-bit integers by short rules and answers equality and range filters from
 * the rules instead of the rows. RuleSequenceI64 picks the rule for one run of values,
 * RuleManifoldI64 ties that sequence to its first row through a hashed address, and RuleChartI64
 * joins periodic manifolds whose patterns move linearly from chunk to chunk. Each level is built
 * from the finished one below it. Where a manifold or chart cannot vouch for its anchor it
 * declines to decide, and the caller has to look at the values. Predictions are computed in 128
 * bits, so a result outside the 64-bit range is noticed instead of wrapping.
 */
#include "orvadb/rules.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "mix.h"

namespace orvadb::v2 {

namespace {

using i128 = __int128;

constexpr i128 kMin = std::numeric_limits<std::int64_t>::min();
constexpr i128 kMax = std::numeric_limits<std::int64_t>::max();

bool fits(i128 v) { return v >= kMin && v <= kMax; }

// The finisher alone maps 0 to 0; adding the constant first gives a zero input a nonzero hash.
std::uint64_t sm(std::uint64_t x) { return detail::splitmix_finish(x + detail::kGoldenGamma); }
std::uint64_t rotl(std::uint64_t x, std::uint64_t r) { return std::rotl(x, static_cast<int>(r % 64)); }
// Keeps 20 bits of the hash, so a phase lies in 0..1048575. Different signatures can share a
// phase: a match is strong evidence, not proof.
std::uint32_t phase(std::uint64_t s, std::uint64_t c) { return static_cast<std::uint32_t>(sm(s ^ c) & 0xFFFFF); }
// A multiplication by an odd number plus an offset is reversible modulo 2^64. row_unmap holds the
// matching inverse, so the constants of the two functions must change together or no address
// decodes to its row.
std::uint64_t row_map(std::uint64_t row) { return row * 0x9E3779B97F4A7C15ull + 0xD1B54A32D192ED03ull; }
std::uint64_t row_unmap(std::uint64_t x) { return x * 0xF1DE83E19937733Dull + 0x8A47CEE458E02D49ull; }

constexpr std::uint64_t kContentMix = 0x243F6A8885A308D3ull;
constexpr std::uint64_t kBindingMix = 0x13198A2E03707344ull;
constexpr std::uint64_t kLayoutMix = 0xA4093822299F31D0ull;
constexpr std::uint64_t kReaderCoord0 = 0x6A09E667F3BCC909ull;
constexpr std::uint64_t kReaderPhase0 = 0x3C6EF372FE94F82Bull;
constexpr std::uint64_t kReaderCoord1 = 0xBB67AE8584CAA73Bull;
constexpr std::uint64_t kReaderPhase1 = 0xA54FF53A5F1D36F1ull;

// Joins 22, 21 and 21 bits back into the 64-bit word that encode_address split. Bits of a
// coordinate above its width are dropped, so they do not affect the decoded row.
std::uint64_t address_x(std::uint32_t coord0, std::uint32_t coord1, std::uint32_t coord2) {
    return (std::uint64_t{coord0} & 0x3FFFFF) | ((std::uint64_t{coord1} << 22) & 0x7FFFFC00000ull) |
           (std::uint64_t{coord2} << 43);
}

struct Candidate {
    std::uint64_t period;
    std::uint64_t mismatches;
};

}  // namespace

const char* rule_kind_name(RuleKind kind) {
    switch (kind) {
        case RuleKind::literal: return "literal";
        case RuleKind::constant: return "constant";
        case RuleKind::arithmetic: return "arithmetic";
        case RuleKind::periodic: return "periodic";
    }
    return "unknown";
}

// Tries constant, arithmetic and periodic rules in that order and falls back to a plain copy. The
// first two must fit every value exactly; the periodic rule may have exceptions if it still costs
// less than the copy. A single value is already constant, so values[1] exists below.
RuleSequenceI64 RuleSequenceI64::build(std::span<const std::int64_t> values, std::uint64_t max_period) {
    RuleSequenceI64 r;
    const std::uint64_t n = values.size();
    r.length = n;
    if (n == 0) return r;
    if (std::all_of(values.begin(), values.end(), [&](std::int64_t v) { return v == values[0]; })) {
        r.kind = RuleKind::constant;
        r.base = values[0];
        return r;
    }
    {
        // The difference is taken unsigned because it may overflow. A wrapped step is then
        // rejected by the 128-bit check: for the smallest value followed by the largest it is -1,
        // and the prediction falls below the range.
        const auto step =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(values[1]) - static_cast<std::uint64_t>(values[0]));
        bool ok = true;
        for (std::uint64_t i = 0; i < n && ok; ++i) {
            const i128 v = static_cast<i128>(values[0]) + static_cast<i128>(i) * step;
            ok = fits(v) && v == values[i];
        }
        if (ok) {
            r.kind = RuleKind::arithmetic;
            r.base = values[0];
            r.step = step;
            return r;
        }
    }
    const std::uint64_t max_p = std::min(max_period, n);
    if (max_p > 0) {
        // Periods are ranked on a prefix to bound the work. With a maximum period of 64 the window
        // is 1024 values, with 256 it is 2048, or the whole input if that is shorter.
        const std::uint64_t window = std::min(n, std::max<std::uint64_t>(1024, 8 * max_p));
        std::vector<Candidate> candidates;
        candidates.reserve(max_p);
        for (std::uint64_t p = 1; p <= max_p; ++p) {
            std::uint64_t m = 0;
            for (std::uint64_t j = p; j < window; ++j) m += values[j] != values[j % p];
            candidates.push_back({p, m});
        }
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            // Equal mismatch counts go to the shorter period: data repeating every 4 values also
            // repeats every 8, and the shorter pattern costs less.
            return a.mismatches != b.mismatches ? a.mismatches < b.mismatches : a.period < b.period;
        });
        // The cost to beat is the plain copy at 8 bytes per value. Up to eight of the best-ranked
        // periods are then measured over the full input, as the prefix may not show where the
        // exceptions lie.
        std::uint64_t best_cost = 8 * n;
        std::uint64_t best_period = 0;
        std::vector<RuleExceptionI64> best_exceptions;
        std::vector<RuleExceptionI64> exceptions;
        for (std::uint64_t c = 0; c < std::min<std::uint64_t>(max_p, 8); ++c) {
            const std::uint64_t p = candidates[c].period;
            exceptions.clear();
            // The first p values are the pattern itself, so exceptions can start at p. They are
            // collected in ascending position, which the binary search in at() relies on.
            for (std::uint64_t l = p; l < n; ++l) {
                if (values[l] != values[l % p]) exceptions.push_back({l, values[l]});
            }
            // The same formula as estimated_bytes for a periodic rule. Six values 1, 2, 1, 2, 1, 2
            // cost 48 bytes with period 2 and 48 as a copy, so the copy stays; 4096 values with
            // period 4 and three exceptions cost 112 against 32768.
            const std::uint64_t cost = 8 * p + 16 * exceptions.size() + 32;
            if (cost < best_cost) {
                best_cost = cost;
                best_period = p;
                best_exceptions.swap(exceptions);
            }
        }
        if (best_period != 0) {
            r.kind = RuleKind::periodic;
            r.pattern.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(best_period));
            r.exceptions = std::move(best_exceptions);
            return r;
        }
    }
    r.literal.assign(values.begin(), values.end());
    return r;
}

// Reads one value without expanding the rest. In a periodic rule an exception at the position
// takes precedence over the pattern.
std::int64_t RuleSequenceI64::at(std::uint64_t index) const {
    if (index >= length) throw std::out_of_range("rule sequence index");
    switch (kind) {
        case RuleKind::literal: return literal.at(index);
        case RuleKind::constant: return base;
        case RuleKind::arithmetic: {
            const i128 v = static_cast<i128>(base) + static_cast<i128>(index) * step;
            if (!fits(v)) throw std::overflow_error("rule arithmetic overflow");
            return static_cast<std::int64_t>(v);
        }
        case RuleKind::periodic: {
            const auto it = std::lower_bound(exceptions.begin(), exceptions.end(), index,
                                             [](const RuleExceptionI64& e, std::uint64_t i) { return e.position < i; });
            if (it != exceptions.end() && it->position == index) return it->value;
            return pattern.at(index % pattern.size());
        }
    }
    throw std::logic_error("invalid rule kind");
}

std::vector<std::int64_t> RuleSequenceI64::reconstruct() const {
    std::vector<std::int64_t> out;
    switch (kind) {
        case RuleKind::constant: out.assign(length, base); break;
        case RuleKind::literal: out = literal; break;
        case RuleKind::arithmetic:
            out.reserve(length);
            for (std::uint64_t i = 0; i < length; ++i) out.push_back(at(i));
            break;
        case RuleKind::periodic:
            out.resize(length);
            for (std::uint64_t i = 0; i < length; ++i) out[i] = pattern[i % pattern.size()];
            // Exceptions are written after the pattern has filled the array, so they win.
            for (const RuleExceptionI64& e : exceptions) out[e.position] = e.value;
            break;
        default: out.assign(length, 0); break;
    }
    return out;
}

// Returns the positions holding value in ascending order. The probe count is an estimate of rule
// work and not a count of loop steps; for a periodic rule it is the period plus the number of
// exceptions.
std::vector<std::uint64_t> RuleSequenceI64::equal_positions(std::int64_t value, RuleQueryStats* stats) const {
    std::vector<std::uint64_t> out;
    std::uint64_t probes = 0;
    switch (kind) {
        case RuleKind::constant:
            probes = 1;
            if (value == base) {
                out.resize(length);
                for (std::uint64_t i = 0; i < length; ++i) out[i] = i;
            }
            break;
        case RuleKind::literal:
            probes = length;
            for (std::uint64_t i = 0; i < literal.size(); ++i) {
                if (literal[i] == value) out.push_back(i);
            }
            break;
        case RuleKind::arithmetic:
            probes = length;
            for (std::uint64_t i = 0; i < length; ++i) {
                if (at(i) == value) out.push_back(i);
            }
            break;
        case RuleKind::periodic: {
            const std::uint64_t p = pattern.size();
            std::vector<bool> marked(p);
            for (std::uint64_t k = 0; k < p; ++k) marked[k] = pattern[k] == value;
            std::unordered_map<std::uint64_t, std::int64_t> by_position(2 * exceptions.size() + 1);
            for (const RuleExceptionI64& e : exceptions) by_position.emplace(e.position, e.value);
            // Walks the phases whose pattern value matches and leaves out positions where an
            // exception says otherwise. For pattern 5, 7 over six values with a 5 at position 3,
            // searching 7 yields 1 and 5.
            for (std::uint64_t k = 0; k < p; ++k) {
                if (!marked[k]) continue;
                for (std::uint64_t i = k; i < length; i += p) {
                    const auto it = by_position.find(i);
                    if (it == by_position.end() || it->second == value) out.push_back(i);
                }
            }
            // Adds exceptions that hold the value on phases that do not. Matching phases were
            // handled above, so the marked test prevents duplicates. In the same example,
            // searching 5 yields 0, 2 and 4 from the pattern and 3 from here.
            for (const RuleExceptionI64& e : exceptions) {
                if (!marked[e.position % p] && e.value == value) out.push_back(e.position);
            }
            // Positions were gathered phase by phase, with the exceptions last, so they are not
            // yet in order.
            std::sort(out.begin(), out.end());
            probes = std::max<std::uint64_t>(p, 1) + exceptions.size();
            break;
        }
        default: break;
    }
    if (stats != nullptr) *stats = {probes, out.size()};
    return out;
}

// Answers whether value occurs at all without listing positions, stopping at the first proof.
bool RuleSequenceI64::may_equal(std::int64_t value, RuleQueryStats* stats) const {
    bool found = false;
    std::uint64_t probes = 0;
    switch (kind) {
        case RuleKind::constant:
            probes = 1;
            found = value == base;
            break;
        case RuleKind::arithmetic:
            if (length == 0) break;
            probes = 1;
            if (step == 0) {
                found = value == base;
            } else {
                // Solves value = base + q * step for q. With base 10, step 3 and length 5, value
                // 16 gives q = 2 and is found; 25 gives 5 and 7 gives -1, both outside the
                // sequence. The 128-bit difference cannot overflow.
                const i128 d = static_cast<i128>(value) - base;
                const i128 q = d / step;
                found = d % step == 0 && q >= 0 && q < static_cast<i128>(length);
            }
            break;
        case RuleKind::literal:
            for (std::int64_t v : literal) {
                ++probes;
                if (v == value) {
                    found = true;
                    break;
                }
            }
            break;
        case RuleKind::periodic: {
            for (const RuleExceptionI64& e : exceptions) {
                ++probes;
                if (e.value == value) {
                    found = true;
                    break;
                }
            }
            const std::uint64_t p = pattern.size();
            for (std::uint64_t k = 0; !found && k < p && k < length; ++k) {
                ++probes;
                if (pattern[k] != value) continue;
                // Counts the positions with phase k: for length 10 and period 4, phase 1 has (10 -
                // 1 - 1) / 4 + 1 = 3, namely 1, 5 and 9. The value occurs if exceptions replace
                // fewer than that.
                const std::uint64_t positions = (length - 1 - k) / p + 1;
                // No exception holds value here, so every exception of this phase overrides it.
                std::uint64_t overridden = 0;
                for (const RuleExceptionI64& e : exceptions) overridden += e.position % p == k;
                found = overridden < positions;
            }
            break;
        }
        default: break;
    }
    if (stats != nullptr) *stats = {probes, found ? 1u : 0u};
    return found;
}

// The share of values the rule itself predicts. An empty sequence counts as fully covered and a
// plain copy as not covered at all.
double RuleSequenceI64::rule_coverage() const {
    if (length == 0) return 1.0;
    if (kind == RuleKind::literal) return 0.0;
    return 1.0 - static_cast<double>(exceptions.size()) / static_cast<double>(length);
}

// Nominal sizes for comparing rules, not measured memory. The manifold's layout signature hashes
// this number, so a changed formula also changes the addresses.
std::uint64_t RuleSequenceI64::estimated_bytes() const {
    switch (kind) {
        case RuleKind::literal: return 8 * literal.size();
        case RuleKind::constant: return 32;
        case RuleKind::arithmetic: return 40;
        case RuleKind::periodic: return 8 * pattern.size() + 16 * exceptions.size() + 32;
    }
    return 0;
}

// Keeps sums of powers instead of the samples. After adding 1 and 2 the count is 2 and the sums
// are 3, 5, 9 and 17.
void TaylorMoments4::add(double x) {
    const long double v = x;
    const long double v2 = v * v;
    ++count;
    s1 += v;
    s2 += v2;
    s3 += v * v2;
    s4 += v2 * v2;
}

std::array<long double, 5> TaylorMoments4::moments() const { return {static_cast<long double>(count), s1, s2, s3, s4}; }

// Gives the sum over all added x of a[0] + a[1]x + ... + a[4]x^4 without visiting them again. For
// the samples 1 and 2 with coefficients 1, 1, 0, 0, 0 this is 2 + 3 = 5.
long double TaylorMoments4::evaluate(const std::array<long double, 5>& a) const {
    return a[0] * static_cast<long double>(count) + a[1] * s1 + a[2] * s2 + a[3] * s3 + a[4] * s4;
}

// Writes x as k * ln 2 + r, evaluates a degree-12 Taylor polynomial at the small r and scales by
// 2^k. NaN passes through, and the two limits settle inputs whose result would overflow or round
// to zero.
double exp_taylor_reduced(double x) {
    if (std::isnan(x)) return x;
    if (x > 709.782712893384) return std::numeric_limits<double>::infinity();
    if (x < -745.1332191019411) return 0.0;
    const double k = std::nearbyint(x * 1.4426950408889634);
    // Subtracts ln 2 in two parts; the second restores digits that the first, as a double, cannot
    // hold. With the default rounding mode r stays within about 0.35, where the short series
    // converges fast.
    const double r = (x - k * 0.6931471805599453) - k * 2.3190468138462996e-17;
    // Coefficients 1/12!, 1/11!, ..., 1/2!, 1, 1.
    static const double kCoefficients[13] = {
        1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0,
        1.0 / 120.0,       1.0 / 24.0,       1.0 / 6.0,       1.0 / 2.0,      1.0,           1.0};
    double p = kCoefficients[0];
    for (int i = 1; i < 13; ++i) p = p * r + kCoefficients[i];
    // Scales with ldexp because 2^k need not be a finite double: near the upper limit k is 1024
    // while the product still fits.
    return std::ldexp(p, static_cast<int>(k));
}

// The coordinates carry the row, reversibly, and the phases carry 20-bit hashes of the three
// signatures. Changing the signatures thus changes the phases but not the decoded row.
TriTorusAddress encode_address(std::uint64_t row, const RuleSignatures& s) {
    const std::uint64_t x = row_map(row);
    TriTorusAddress a;
    a.coord0 = static_cast<std::uint32_t>(x & 0x3FFFFF);
    a.phase0 = phase(s.content, kContentMix);
    a.coord1 = static_cast<std::uint32_t>((x >> 22) & 0x1FFFFF);
    a.phase1 = phase(s.binding, kBindingMix);
    a.coord2 = static_cast<std::uint32_t>(x >> 43);
    a.phase2 = phase(s.layout, kLayoutMix);
    a.extension = canonical_extension_padding;
    return a;
}

// Uses the coordinates alone. A row decodes from any phases or extension, so callers that care
// about the signatures must also check semantic_phases_match.
std::uint64_t decode_row(const TriTorusAddress& a) { return row_unmap(address_x(a.coord0, a.coord1, a.coord2)); }

bool semantic_phases_match(const TriTorusAddress& a, const RuleSignatures& s) {
    return a.phase0 == phase(s.content, kContentMix) && a.phase1 == phase(s.binding, kBindingMix) &&
           a.phase2 == phase(s.layout, kLayoutMix);
}

bool has_canonical_extension_padding(const TriTorusAddress& a) { return a.extension == canonical_extension_padding; }

// Returns a copy with a new extension. The row and the phases are unchanged, but the canonical
// padding test fails unless e equals the padding.
TriTorusAddress bind_external_extension(const TriTorusAddress& a, const std::array<std::uint32_t, 4>& e) {
    TriTorusAddress out = a;
    out.extension = e;
    return out;
}

// Extends the plain address with hashes of the mapped row and of the reader's signatures. The
// reader coordinates keep 20 bits each and cannot be reversed, so decoding still rests on the
// three shared coordinates.
ReaderAddress18D encode_reader_address(std::uint64_t row, const RuleSignatures& s, const ReaderSignatures& r) {
    const TriTorusAddress t = encode_address(row, s);
    const std::uint64_t x = row_map(row);
    ReaderAddress18D a;
    a.coord0 = t.coord0;
    a.phase0 = t.phase0;
    a.coord1 = t.coord1;
    a.phase1 = t.phase1;
    a.coord2 = t.coord2;
    a.phase2 = t.phase2;
    a.extension = t.extension;
    a.reader_coord0 = phase(x, kReaderCoord0);
    a.reader_phase0 = phase(r.primary, kReaderPhase0);
    a.reader_coord1 = phase(x, kReaderCoord1);
    a.reader_phase1 = phase(r.secondary, kReaderPhase1);
    return a;
}

std::uint64_t decode_row(const ReaderAddress18D& a) { return row_unmap(address_x(a.coord0, a.coord1, a.coord2)); }

TorusView reader_torus_view(const ReaderAddress18D& a) {
    return TorusView{{a.reader_coord0, a.reader_phase0, a.reader_coord1, a.reader_phase1, a.coord2, a.phase2}};
}

bool reader_phases_match(const ReaderAddress18D& a, const ReaderSignatures& r) {
    return a.reader_phase0 == phase(r.primary, kReaderPhase0) && a.reader_phase1 == phase(r.secondary, kReaderPhase1);
}

// Holds for any address, because both address types decode through the same address_x and
// row_unmap.
bool reader_codec_is_shared(const ReaderAddress18D&) { return true; }

ReaderAddress18D bind_external_extension(const ReaderAddress18D& a, const std::array<std::uint32_t, 4>& e) {
    ReaderAddress18D out = a;
    out.extension = e;
    return out;
}

// The sequence must exist before the signatures, which hash its kind and sizes, and the signatures
// before the address, which hashes them into its phases.
RuleManifoldI64 RuleManifoldI64::build(std::span<const std::int64_t> values, std::uint64_t first_row,
                                       std::uint64_t column, std::uint64_t max_period) {
    RuleManifoldI64 m;
    m.sequence = RuleSequenceI64::build(values, max_period);
    m.first_row = first_row;
    m.column = column;
    const std::uint64_t n = values.size();
    const auto f = n == 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(values[0]);
    const auto mid = n == 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(values[n / 2]);
    const auto l = n == 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(values[n - 1]);
    const auto kind = static_cast<std::uint64_t>(m.sequence.kind);
    // Samples the first, middle and last value plus the count. Chunks that differ elsewhere can
    // therefore share a content signature; it is not a checksum over the data.
    m.signatures.content = sm(rotl(sm(l), 31) ^ rotl(sm(mid), 17) ^ n ^ sm(f));
    m.signatures.binding = sm((kind << 48) ^ column ^ m.sequence.pattern.size());
    m.signatures.layout =
        sm((kind << 56) ^ (std::uint64_t{m.sequence.exceptions.size()} << 24) ^ m.sequence.estimated_bytes());
    m.address = encode_address(first_row, m.signatures);
    return m;
}

bool RuleManifoldI64::valid_anchor() const {
    return decode_row(address) == first_row && semantic_phases_match(address, signatures);
}

bool RuleManifoldI64::may_equal(std::int64_t value, RuleQueryStats* stats) const {
    if (!valid_anchor()) {
        if (stats != nullptr) *stats = {};
        // True means "cannot rule it out". When the address no longer agrees with the row or
        // signatures, the sequence is not consulted, and a caller that skips chunks on false will
        // read this one.
        return true;
    }
    return sequence.may_equal(value, stats);
}

// Yields a default-constructed chart whenever the manifolds do not line up; nothing is thrown for
// that. The manifolds must be in row order, as their index is taken as the chunk number.
RuleChartI64 RuleChartI64::build(std::span<const RuleManifoldI64* const> manifolds, std::uint64_t total_rows) {
    const std::uint64_t c = manifolds.size();
    if (c == 0 || total_rows == 0) return {};
    const RuleManifoldI64* first = manifolds[0];
    if (first == nullptr || !first->valid_anchor() || first->sequence.kind != RuleKind::periodic) return {};
    const std::uint64_t period = first->sequence.pattern.size();
    if (period < 1 || period > 4096) return {};
    for (std::uint64_t j = 0; j < c; ++j) {
        const RuleManifoldI64* m = manifolds[j];
        // Clamped so that total_rows - start cannot wrap. For 10000 rows in three chunks the
        // required lengths are 4096, 4096 and 1808.
        const std::uint64_t start = std::min(total_rows, j * 4096);
        if (m == nullptr || !m->valid_anchor() || m->sequence.kind != RuleKind::periodic ||
            m->sequence.pattern.size() != period || m->first_row != j * 4096 ||
            m->sequence.length != std::min<std::uint64_t>(4096, total_rows - start)) {
            return {};
        }
    }
    RuleChartI64 chart;
    chart.base.resize(period);
    chart.slope.resize(period);
    for (std::uint64_t k = 0; k < period; ++k) {
        const std::int64_t b = first->sequence.pattern[k];
        i128 s = 0;
        if (c >= 2) {
            // The first two chunks fix the slope of each phase, and the loop below verifies it
            // against every chunk. Patterns holding 100, 110, 120 at one phase give base 100 and
            // slope 10; 100, 110, 125 reject the chart. A single chunk gets slope 0.
            s = static_cast<i128>(manifolds[1]->sequence.pattern[k]) - b;
            if (!fits(s)) return {};
        }
        for (std::uint64_t j = 0; j < c; ++j) {
            const i128 v = static_cast<i128>(b) + static_cast<i128>(j) * s;
            if (!fits(v) || v != manifolds[j]->sequence.pattern[k]) return {};
        }
        chart.base[k] = b;
        chart.slope[k] = static_cast<std::int64_t>(s);
    }
    for (const RuleManifoldI64* m : manifolds) {
        for (const RuleExceptionI64& e : m->sequence.exceptions) {
            // Exceptions become residuals numbered by row within the whole table: position 5 of
            // chunk 2 is row 8197.
            if (e.position >= m->sequence.length || e.position + m->first_row >= total_rows) return {};
            chart.residuals_by_value.push_back({e.value, e.position + m->first_row});
        }
    }
    // The same residuals are kept in two orders: by value for the equality lookup, by row for
    // merging with the ascending pattern rows.
    chart.residuals_by_row = chart.residuals_by_value;
    std::sort(chart.residuals_by_value.begin(), chart.residuals_by_value.end(),
              [](const RuleChartResidualI64& a, const RuleChartResidualI64& b) {
                  return a.value != b.value ? a.value < b.value : a.row < b.row;
              });
    std::sort(chart.residuals_by_row.begin(), chart.residuals_by_row.end(),
              [](const RuleChartResidualI64& a, const RuleChartResidualI64& b) { return a.row < b.row; });
    std::uint64_t acc = sm(period ^ total_rows);
    // Chains the hash through the phases and rotates by k, so the order of the phases matters as
    // well as their values.
    for (std::uint64_t k = 0; k < period; ++k) {
        acc = sm(sm(static_cast<std::uint64_t>(chart.base[k])) ^
                 rotl(sm(static_cast<std::uint64_t>(chart.slope[k])), k) ^ acc);
    }
    chart.signatures.content = acc;
    chart.signatures.binding = sm(c ^ 0x50334348415254ull);
    chart.signatures.layout = sm(chart.residuals_by_value.size() ^ 0x414646494E455033ull);
    chart.address = encode_address(0, chart.signatures);
    chart.chunk_count = c;
    chart.total_rows = total_rows;
    chart.period = period;
    // Set last, since the check needs the finished signatures and address.
    chart.valid = chart.valid_anchor();
    return chart;
}

bool RuleChartI64::valid_anchor() const {
    return decode_row(address) == 0 && semantic_phases_match(address, signatures) &&
           has_canonical_extension_padding(address);
}

// False means the chart cannot answer, not that nothing matched; no match is true with an empty
// out. Rows come back ascending and without duplicates.
bool RuleChartI64::equal_rows(std::int64_t value, std::vector<std::uint64_t>& out, RuleChartQueryStats* stats) const {
    out.clear();
    if (stats != nullptr) *stats = {};
    if (!valid || !valid_anchor() || period == 0 || base.size() != period || slope.size() != period) return false;
    const auto add_chunk_phase = [&](std::uint64_t j, std::uint64_t k) {
        const std::uint64_t end = std::min(total_rows, (j + 1) * 4096);
        // The pattern restarts in each chunk. With period 3, row 4095 has phase 0 and so has row
        // 4096, so the phase cannot be taken from the table row modulo the period.
        for (std::uint64_t r = j * 4096 + k; r < end; r += period) out.push_back(r);
    };
    for (std::uint64_t k = 0; k < period; ++k) {
        const std::int64_t b = base[k];
        const std::int64_t s = slope[k];
        if (s == 0) {
            if (value != b) continue;
            for (std::uint64_t j = 0; j < chunk_count; ++j) add_chunk_phase(j, k);
            continue;
        }
        // Solves value = b + q * s for the chunk q. With base 100, slope 10 and three chunks,
        // value 120 gives chunk 2, while 125 leaves a remainder and 130 gives chunk 3, which does
        // not exist. Slopes 1 and -1 need no division.
        const i128 d = static_cast<i128>(value) - b;
        i128 q;
        if (s == 1) {
            q = d;
        } else if (s == -1) {
            q = -d;
        } else {
            if (d % s != 0) continue;
            q = d / s;
        }
        if (q >= 0 && q < static_cast<i128>(chunk_count)) add_chunk_phase(static_cast<std::uint64_t>(q), k);
    }
    const auto run = std::equal_range(
        residuals_by_value.begin(), residuals_by_value.end(), RuleChartResidualI64{value, 0},
        [](const RuleChartResidualI64& a, const RuleChartResidualI64& b) { return a.value < b.value; });
    for (auto it = run.first; it != run.second; ++it) out.push_back(it->row);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    // Drops pattern rows whose residual holds another value. Both lists ascend, so one forward
    // pass is enough, and rows added from the residuals themselves survive because their value
    // matches.
    if (!residuals_by_row.empty()) {
        std::size_t keep = 0;
        auto r = residuals_by_row.begin();
        for (std::size_t i = 0; i < out.size(); ++i) {
            while (r != residuals_by_row.end() && r->row < out[i]) ++r;
            if (r != residuals_by_row.end() && r->row == out[i] && r->value != value) continue;
            out[keep++] = out[i];
        }
        out.resize(keep);
    }
    if (stats != nullptr) *stats = {period, 1, out.size(), 0, 0};
    return true;
}

// Handles greater and less, and refuses other comparisons. On false, out is empty and the caller
// must evaluate the filter some other way.
bool RuleChartI64::range_rows(Compare compare, std::int64_t value, std::vector<std::uint64_t>& out,
                              RuleChartQueryStats* stats) const {
    out.clear();
    if (stats != nullptr) *stats = {};
    if (compare != Compare::greater && compare != Compare::less) return false;
    if (!valid || !valid_anchor() || period == 0 || base.size() != period || slope.size() != period) return false;
    const bool greater = compare == Compare::greater;
    // The comparison is strict; the searches below express its complement with >= and <=.
    const auto satisfies = [&](std::int64_t v) { return greater ? v > value : v < value; };
    struct Run {
        std::uint64_t phase, lo, hi;
    };
    std::vector<Run> runs;
    std::uint64_t steps = 0;
    for (std::uint64_t k = 0; k < period; ++k) {
        const std::int64_t b = base[k];
        const std::int64_t s = slope[k];
        std::uint64_t lo = 0;
        std::uint64_t hi = 0;
        if (s == 0) {
            if (satisfies(b)) hi = chunk_count;
        } else {
            // First j in [0, chunk_count) where pred(b + j s) holds; pred is monotone in j.
            int bad = 0;
            // Binary search over chunks: a phase's value moves in one direction, so the matching
            // chunks form one run [lo, hi). If no chunk satisfies pred the result is chunk_count.
            const auto first = [&](auto pred) {
                std::uint64_t a = 0, z = chunk_count;
                while (a < z && bad == 0) {
                    const std::uint64_t mid = a + (z - a) / 2;
                    ++steps;
                    const i128 v = static_cast<i128>(b) + static_cast<i128>(mid) * s;
                    if (!fits(v)) {
                        bad = 1;
                        break;
                    }
                    if (pred(v)) {
                        z = mid;
                    } else {
                        a = mid + 1;
                    }
                }
                return a;
            };
            // With values 100 to 140 in steps of 10 over five chunks, greater than 115 matches
            // from chunk 2 to the end, and less than 115 matches the chunks before 2. A negative
            // slope swaps the two shapes.
            if (s > 0 && greater) {
                lo = first([&](i128 v) { return v > value; });
                hi = chunk_count;
            } else if (s > 0) {
                hi = first([&](i128 v) { return v >= value; });
            } else if (!greater) {
                lo = first([&](i128 v) { return v < value; });
                hi = chunk_count;
            } else {
                hi = first([&](i128 v) { return v <= value; });
            }
            if (bad != 0) {
                if (stats != nullptr) *stats = {k + 1, 0, 0, 0, steps};
                return false;
            }
        }
        if (lo < hi) runs.push_back({k, lo, hi});
    }
    const std::uint64_t last = chunk_count - 1;
    const std::uint64_t last_rows = total_rows - last * 4096;
    std::uint64_t expected = 0;
    for (const Run& r : runs) {
        const std::uint64_t full_end = std::min(r.hi, last);
        // Counts the pattern rows without listing them. With period 3 a full chunk has 1366 rows
        // of phase 0 and 1365 each of phases 1 and 2. The last chunk is counted apart because it
        // may be shorter.
        if (r.phase <= 4095 && full_end > r.lo) expected += (full_end - r.lo) * ((4095 - r.phase) / period + 1);
        if (r.lo <= last && last < r.hi && r.phase < last_rows) expected += (last_rows - r.phase - 1) / period + 1;
    }
    const std::uint64_t residual_count = residuals_by_row.size();
    // Declines when the possible result exceeds an eighth of the table. Residuals are counted as
    // if all of them matched: in 8192 rows, 1000 pattern rows with 24 residuals are accepted, with
    // 25 refused. The inner min keeps the subtraction from wrapping.
    if (total_rows / 8 < expected + std::min(total_rows - std::min(total_rows, expected), residual_count)) {
        if (stats != nullptr) *stats = {period, 0, 0, runs.size(), steps};
        return false;
    }
    // Between neighbouring run ends the set of matching phases is constant. Runs [0, 2) and [1, 3)
    // split the chunks at 0, 1, 2 and 3.
    std::vector<std::uint64_t> cuts;
    for (const Run& r : runs) {
        cuts.push_back(r.lo);
        cuts.push_back(r.hi);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<std::uint64_t> pattern_rows;
    pattern_rows.reserve(expected);
    std::vector<std::uint64_t> active;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const std::uint64_t c0 = cuts[i];
        const std::uint64_t c1 = cuts[i + 1];
        active.clear();
        for (const Run& r : runs) {
            if (r.lo <= c0 && r.hi >= c1) active.push_back(r.phase);
        }
        if (active.empty()) continue;
        for (std::uint64_t j = c0; j < c1; ++j) {
            const std::uint64_t v = std::min(total_rows, j * 4096 + 4096) - j * 4096;
            for (std::uint64_t t = 0; t < v; t += period) {
                // The runs were stored by ascending phase, so active ascends too and rows come out
                // in order without a sort. The bound test trims the incomplete period at the end
                // of a chunk.
                for (std::uint64_t k : active) {
                    if (t + k < v) pattern_rows.push_back(j * 4096 + t + k);
                }
            }
        }
    }
    out.reserve(pattern_rows.size() + residual_count);
    // Merges two ascending lists. A residual on a pattern row replaces its prediction, so its own
    // value decides; residuals between pattern rows are tested and inserted in place, which keeps
    // out ascending.
    auto r = residuals_by_row.begin();
    for (std::uint64_t row : pattern_rows) {
        while (r != residuals_by_row.end() && r->row < row) {
            if (satisfies(r->value)) out.push_back(r->row);
            ++r;
        }
        if (r != residuals_by_row.end() && r->row == row) {
            if (satisfies(r->value)) out.push_back(row);
            ++r;
        } else {
            out.push_back(row);
        }
    }
    // Residuals behind the last pattern row still have to be tested; when no phase matched, this
    // loop finds the whole result.
    for (; r != residuals_by_row.end(); ++r) {
        if (satisfies(r->value)) out.push_back(r->row);
    }
    if (stats != nullptr) *stats = {period, residual_count, out.size(), runs.size(), steps};
    return true;
}

}  // namespace orvadb::v2
