#include "spatial_cells.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/geometry/simd_dispatch.h"
#include "util/workers/parallel_for.h"

namespace ov::spatial {

namespace {

constexpr double kEntriesPerCell = 4.0;
constexpr double kMaxCellsPerAxis = 2048.0;
constexpr std::uint64_t kMaxCellsPerEntry = 64;
constexpr std::size_t kEntriesPerRun = 4096;  // the fewest entries a worker of the build takes

bool meets(const Aabb2& a, const Aabb2& b) {
    return a.maxX >= b.minX && a.minX <= b.maxX && a.maxY >= b.minY && a.minY <= b.maxY;
}

// A double as the nearest float, out-of-range values as infinities: the map keeps order (a < b gives
// toFloat(a) <= toFloat(b)), so floats that differ are ordered as the doubles they came from.
float toFloat(double d) {
    constexpr float kFloatMax = std::numeric_limits<float>::max();
    if (d > kFloatMax) return std::numeric_limits<float>::infinity();
    if (d < -kFloatMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Marks entry i when `on` (0 or 1) without a branch: the items of a cell hit in no pattern a predictor could
// follow.
inline void markBit(std::uint32_t i, std::uint64_t on, std::uint64_t* marks, std::uint64_t* summary) {
    marks[i >> 6] |= on << (i & 63);
    summary[i >> 12] |= on << ((i >> 6) & 63);
}

// The sides of the query box a run's items must be tested against: an item sits in every cell its box
// meets, so in a column whose cells lie right of the query's left edge every item reaches that edge, and
// so on for the other three.
enum Side : unsigned { kLeft = 1, kRight = 2, kBottom = 4, kTop = 8 };

// Marks the items of [from, to) whose boxes meet the query on the sides in Sides (the others are met for
// certain); Sides 0 marks them all. q is the query in floats.
template <unsigned Sides>
inline void markRunBody(const std::uint32_t* items, const CellBox* boxes, std::uint32_t from, std::uint32_t to,
                        const CellBox& q, std::span<const Entry> entries, const Aabb2& box, std::uint64_t* marks,
                        std::uint64_t* summary) {
    if constexpr (Sides == 0) {
#pragma GCC unroll 4
        for (std::uint32_t at = from; at != to; ++at) markBit(items[at], 1, marks, summary);
    } else {
        constexpr unsigned kSides = std::popcount(Sides);
        for (std::uint32_t at = from; at != to; ++at) {
            const CellBox& b = boxes[at];
            // Counted, not chained with && and ||, so that only the rare tie branches.
            unsigned passed = 0, beyond = 0;
            if constexpr ((Sides & kLeft) != 0) {
                passed += b.maxX > q.minX;
                beyond += b.maxX < q.minX;
            }
            if constexpr ((Sides & kRight) != 0) {
                passed += b.minX < q.maxX;
                beyond += b.minX > q.maxX;
            }
            if constexpr ((Sides & kBottom) != 0) {
                passed += b.maxY > q.minY;
                beyond += b.maxY < q.minY;
            }
            if constexpr ((Sides & kTop) != 0) {
                passed += b.minY < q.maxY;
                beyond += b.minY > q.maxY;
            }
            const std::uint32_t i = items[at];
            if (passed + kSides * beyond < kSides) [[unlikely]]
                markBit(i, meets(entries[i].box, box), marks, summary);
            else
                markBit(i, passed == kSides, marks, summary);
        }
    }
}

using MarkRun = void (*)(const std::uint32_t*, const CellBox*, std::uint32_t, std::uint32_t, const CellBox&,
                         std::span<const Entry>, const Aabb2&, std::uint64_t*, std::uint64_t*);

// The ids of the marks in `word` (not 0), first + bit, from `to` on; returns the end. Most words of a sparse
// answer hold one or two marks, so those two are written without a branch (the top bit keeps countr_zero
// off its branch for zero, and such a slot is not counted).
struct PortableWords {
    static std::uint64_t* emit(std::uint64_t word, std::uint64_t first, std::uint64_t* to) {
        constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
        const std::uint64_t rest = word & (word - 1);
        to[0] = first + static_cast<unsigned>(__builtin_ctzll(word));
        to[1] = first + static_cast<unsigned>(std::countr_zero(rest | kTop));
        to += 1 + std::size_t{rest != 0};
        // Opaque to the optimiser, which would otherwise branch on whether rest is zero (a coin toss in a
        // sparse answer) to skip this loop.
        std::uint64_t more = rest & (rest - 1);
        asm("" : "+r"(more));
        for (; more != 0; more &= more - 1) *to++ = first + static_cast<unsigned>(std::countr_zero(more));
        return to;
    }
};

// The ids of one word of marks (not 0) through Words, by the fastest of the id tables.
template <class Words>
inline std::uint64_t* emitWordOf(std::span<const Entry> entries, const std::uint64_t* chunkFirstId,
                                 const std::uint64_t* blockFirstId, std::size_t w, std::uint64_t word,
                                 std::uint64_t* to) {
    if (const std::uint64_t chunkFirst = chunkFirstId[w >> 6]) return Words::emit(word, chunkFirst + (w & 63) * 64, to);
    if (const std::uint64_t first = blockFirstId[w]) return Words::emit(word, first, to);
    for (; word != 0; word &= word - 1) *to++ = entries[w * 64 + static_cast<unsigned>(std::countr_zero(word))].id;
    return to;
}

// Marks out to ids, ascending, from `to` on, clearing the marks and the summary as it goes; ids without a
// look-up where they run on without a gap, since for a sparse answer each look-up would miss the cache.
template <class Words>
inline std::uint64_t* emitMarks(std::span<const Entry> entries, const std::uint64_t* chunkFirstId,
                                const std::uint64_t* blockFirstId, std::uint64_t* marks, std::uint64_t* summary,
                                std::size_t summaryWords, std::uint64_t* to) {
    for (std::size_t s = 0; s < summaryWords; ++s) {
        std::uint64_t bits = summary[s];
        summary[s] = 0;
        for (; bits != 0; bits &= bits - 1) {
            const std::size_t w = s * 64 + static_cast<unsigned>(std::countr_zero(bits));
            to = emitWordOf<Words>(entries, chunkFirstId, blockFirstId, w, marks[w], to);
            marks[w] = 0;
        }
    }
    return to;
}

using EmitMarks = std::uint64_t* (*)(std::span<const Entry>, const std::uint64_t*, const std::uint64_t*, std::uint64_t*,
                                     std::uint64_t*, std::size_t, std::uint64_t*);

template <std::size_t... S>
constexpr std::array<MarkRun, 16> portableRuns(std::index_sequence<S...>) {
    return {&markRunBody<S>...};
}

}  // namespace

struct Kernels {
    std::array<MarkRun, 16> markRun;
    EmitMarks emit;
};

namespace {

constexpr Kernels kPortable{portableRuns(std::make_index_sequence<16>{}), &emitMarks<PortableWords>};

#if defined(__x86_64__)
// The same kernels built for processors with BMI2 (shifts by a register without moving it first) and
// AVX-512 VBMI2, whose byte compress turns a word of marks into the positions of its bits at once. flatten
// compiles the shared bodies above into these for that processor.
#define ORV_SPATIAL_WIDE "bmi,bmi2,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi2"

struct CompressWords {
    __attribute__((target(ORV_SPATIAL_WIDE))) static std::uint64_t* emit(std::uint64_t word, std::uint64_t first,
                                                                         std::uint64_t* to) {
        const __m512i iota =
            _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
                            40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
                            17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        const __m512i positions = _mm512_maskz_compress_epi8(word, iota);
        // Four slots always, written as one: most words of a sparse answer hold one or two marks.
        const __m128i low = _mm512_maskz_extracti32x4_epi32(0xF, positions, 0);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(to),
            _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(first)), _mm256_cvtepu8_epi64(low)));
        const unsigned count = static_cast<unsigned>(__builtin_popcountll(word));
        if (count > 4) [[unlikely]] {
            // Eight past the 64 positions: the last group of eight may start at any of them.
            alignas(64) std::uint8_t bytes[72] = {};
            _mm512_store_si512(bytes, positions);
            const __m512i base = _mm512_set1_epi64(static_cast<long long>(first));
            for (unsigned k = 4; k < count; k += 8)
                _mm512_storeu_si512(
                    to + k,
                    _mm512_add_epi64(base, _mm512_maskz_cvtepu8_epi64(
                                               0xFF, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k)))));
        }
        return to + count;
    }
};

template <unsigned Sides>
__attribute__((target(ORV_SPATIAL_WIDE), flatten)) void markRunWide(const std::uint32_t* items, const CellBox* boxes,
                                                                    std::uint32_t from, std::uint32_t to,
                                                                    const CellBox& q, std::span<const Entry> entries,
                                                                    const Aabb2& box, std::uint64_t* marks,
                                                                    std::uint64_t* summary) {
    markRunBody<Sides>(items, boxes, from, to, q, entries, box, marks, summary);
}

__attribute__((target(ORV_SPATIAL_WIDE), flatten)) std::uint64_t* emitWide(
    std::span<const Entry> entries, const std::uint64_t* chunkFirstId, const std::uint64_t* blockFirstId,
    std::uint64_t* marks, std::uint64_t* summary, std::size_t summaryWords, std::uint64_t* to) {
    return emitMarks<CompressWords>(entries, chunkFirstId, blockFirstId, marks, summary, summaryWords, to);
}

template <std::size_t... S>
constexpr std::array<MarkRun, 16> wideRuns(std::index_sequence<S...>) {
    return {&markRunWide<S>...};
}

constexpr Kernels kWide{wideRuns(std::make_index_sequence<16>{}), &emitWide};
#endif

}  // namespace

std::uint32_t CellGrid::cellOf(double coord, double origin, double size) const {
    const double v = std::floor((coord - origin) / size);
    if (!(v > 0)) return 0;
    if (v >= cells_ - 1) return cells_ - 1;
    return static_cast<std::uint32_t>(v);
}

CellGrid::CellGrid(std::span<const Entry> entries, const Aabb2& bounds, Kernel kernel)
    : bounds_(bounds),
      kernel_(kernel == Kernel::Wide && bestKernel() == Kernel::Wide ? Kernel::Wide : Kernel::Portable) {
    const std::size_t n = entries.size();
    if (n > std::uint64_t{0xFFFFFFFF}) throw std::length_error("too many spatial entries");
    cells_ = static_cast<std::uint32_t>(
        std::clamp(std::ceil(std::sqrt(static_cast<double>(n) / kEntriesPerCell)), 1.0, kMaxCellsPerAxis));
    const double spanX = bounds.maxX - bounds.minX, spanY = bounds.maxY - bounds.minY;
    cellWidth_ = std::max(spanX, 1e-9) / cells_;
    cellHeight_ = std::max(spanY, 1e-9) / cells_;
    exact_ = std::isfinite(spanX) && std::isfinite(spanY) && cellWidth_ > 0 && cellHeight_ > 0;
    if (!exact_) cells_ = 1;  // everything in one cell, each candidate tested

    const std::size_t cellCount = std::size_t{cells_} * cells_;
    const auto range = [&](const Aabb2& b, std::uint32_t& x0, std::uint32_t& x1, std::uint32_t& y0, std::uint32_t& y1) {
        x0 = cellOf(b.minX, bounds_.minX, cellWidth_);
        x1 = cellOf(b.maxX, bounds_.minX, cellWidth_);
        y0 = cellOf(b.minY, bounds_.minY, cellHeight_);
        y1 = cellOf(b.maxY, bounds_.minY, cellHeight_);
        return std::uint64_t{x1 - x0 + 1} * (y1 - y0 + 1) <= kMaxCellsPerEntry;
    };
    // A counting sort of (cell, entry), so no pair list is ever held, over runs of entries on the workers:
    // each run counts its pairs per cell, the counts become each run's place in every cell (runs in entry
    // order, so a cell's items stay ascending), and each run writes its pairs there. A count table is a word
    // a cell, about a byte an entry per run.
    const unsigned workers = bulkWorkers();
    const std::size_t runs = std::clamp<std::size_t>(n / kEntriesPerRun, 1, workers);
    const std::size_t perRun = (n + runs - 1) / runs;
    std::vector<std::vector<std::uint32_t>> place(runs);
    std::vector<std::vector<std::uint32_t>> runLarge(runs);
    parallelFor(runs, workers, [&](std::size_t r) {
        std::vector<std::uint32_t>& count = place[r];
        count.assign(cellCount, 0);
        std::uint32_t x0, x1, y0, y1;
        for (std::size_t i = r * perRun, last = std::min(n, i + perRun); i < last; ++i) {
            if (!range(entries[i].box, x0, x1, y0, y1)) {
                runLarge[r].push_back(static_cast<std::uint32_t>(i));
                continue;
            }
            for (std::uint32_t y = y0; y <= y1; ++y)
                for (std::uint32_t x = x0; x <= x1; ++x) ++count[std::size_t{y} * cells_ + x];
        }
    });
    start_.resize(cellCount + 1);
    std::uint32_t total = 0;
    for (std::size_t c = 0; c < cellCount; ++c) {
        start_[c] = total;
        for (std::vector<std::uint32_t>& count : place) total += std::exchange(count[c], total);
    }
    start_[cellCount] = total;
    reserveOnWorkers(items_, total);
    reserveOnWorkers(itemBoxes_, total);
    items_.resize(total);
    itemBoxes_.resize(total);
    parallelFor(runs, workers, [&](std::size_t r) {
        std::vector<std::uint32_t>& next = place[r];
        std::uint32_t x0, x1, y0, y1;
        for (std::size_t i = r * perRun, last = std::min(n, i + perRun); i < last; ++i) {
            const Aabb2& b = entries[i].box;
            if (!range(b, x0, x1, y0, y1)) continue;
            const CellBox rounded{toFloat(b.minX), toFloat(b.minY), toFloat(b.maxX), toFloat(b.maxY)};
            for (std::uint32_t y = y0; y <= y1; ++y)
                for (std::uint32_t x = x0; x <= x1; ++x) {
                    const std::uint32_t at = next[std::size_t{y} * cells_ + x]++;
                    items_[at] = static_cast<std::uint32_t>(i);
                    itemBoxes_[at] = rounded;
                }
        }
        std::vector<std::uint32_t>().swap(next);
    });
    for (const std::vector<std::uint32_t>& large : runLarge)
        for (const std::uint32_t i : large) {
            const Aabb2& b = entries[i].box;
            large_.push_back(i);
            largeBoxes_.push_back({toFloat(b.minX), toFloat(b.minY), toFloat(b.maxX), toFloat(b.maxY)});
        }

    const auto firstIds = [&](std::vector<std::uint64_t>& table, std::size_t span) {
        table.resize((n + span - 1) / span);
        for (std::size_t b = 0; b < table.size(); ++b) {
            const std::size_t first = b * span, last = std::min(n, first + span) - 1;
            const std::uint64_t id = entries[first].id;
            table[b] = entries[last].id - id == last - first ? id : 0;
        }
    };
    firstIds(blockFirstId_, 64);
    firstIds(chunkFirstId_, 4096);
}

std::size_t CellGrid::mark(std::span<const Entry> entries, const Aabb2& box, std::uint64_t* marks,
                           std::uint64_t* summary) const {
    const std::array<MarkRun, 16>& markRun = kernels().markRun;
    // The query's edges as floats too. Rounding keeps order, so an item box whose float edge lies beyond a
    // query edge misses for certain, one that passes each query edge hits for certain, and only a box that
    // ties with a query edge in floats needs its exact box.
    const CellBox q{toFloat(box.minX), toFloat(box.minY), toFloat(box.maxX), toFloat(box.maxY)};
    // Each item is marked at most once, so the items visited bound the marks. The large entries are tested
    // on all four sides from their float boxes, read in one stream: every query reads them all.
    std::size_t visited = large_.size();
    markRun[kLeft | kRight | kBottom | kTop](large_.data(), largeBoxes_.data(), 0,
                                             static_cast<std::uint32_t>(large_.size()), q, entries, box, marks,
                                             summary);
    if (!meets(bounds_, box)) return visited;

    const Aabb2 clipped{std::max(box.minX, bounds_.minX), std::max(box.minY, bounds_.minY),
                        std::min(box.maxX, bounds_.maxX), std::min(box.maxY, bounds_.maxY)};
    const std::uint32_t x0 = cellOf(clipped.minX, bounds_.minX, cellWidth_);
    const std::uint32_t x1 = cellOf(clipped.maxX, bounds_.minX, cellWidth_);
    const std::uint32_t y0 = cellOf(clipped.minY, bounds_.minY, cellHeight_);
    const std::uint32_t y1 = cellOf(clipped.maxY, bounds_.minY, cellHeight_);

    // An entry sits in every cell its box meets, up to the rounding of the cell arithmetic (a few units in
    // the last place of the quotient, far below a billionth of a cell). So when a cell's region, widened by
    // that billionth, starts at or right of the query's left edge, all its entries reach that edge, and
    // likewise for the other sides. Cells past the first safe one are safe too; [safeFrom, safeTo) are the
    // cells safe on both sides along an axis.
    const auto safeSpan = [&](std::uint32_t c0, std::uint32_t c1, double origin, double size, double maxEdge, double lo,
                              double hi, std::uint32_t& safeFrom, std::uint32_t& safeTo) {
        const double slack = size * 1e-9;
        const auto low = [&](std::uint32_t c) { return origin + c * size; };
        const auto high = [&](std::uint32_t c) { return c + 1 == cells_ ? maxEdge : origin + (c + 1) * size; };
        safeFrom = c1 + 1;
        while (exact_ && safeFrom > c0 && low(safeFrom - 1) - slack >= lo) --safeFrom;
        safeTo = c0;
        while (exact_ && safeTo <= c1 && high(safeTo) + slack <= hi) ++safeTo;
    };
    std::uint32_t leftSafe, rightUnsafe, bottomSafe, topUnsafe;
    safeSpan(x0, x1, bounds_.minX, cellWidth_, bounds_.maxX, box.minX, box.maxX, leftSafe, rightUnsafe);
    safeSpan(y0, y1, bounds_.minY, cellHeight_, bounds_.maxY, box.minY, box.maxY, bottomSafe, topUnsafe);
    const auto sidesOf = [](std::uint32_t c, std::uint32_t safeFrom, std::uint32_t safeTo, unsigned low,
                            unsigned high) { return (c < safeFrom ? low : 0u) | (c >= safeTo ? high : 0u); };
    // The columns fall into at most three pieces of equal sides.
    struct Piece {
        std::uint32_t from, to;
        unsigned sides;
    };
    std::array<Piece, 3> pieces;
    std::size_t pieceCount = 0;
    for (std::uint32_t x = x0; x <= x1;) {
        const unsigned sides = sidesOf(x, leftSafe, rightUnsafe, kLeft, kRight);
        std::uint32_t end = x1 + 1;
        for (const std::uint32_t cut : {leftSafe, rightUnsafe})
            if (cut > x && cut < end) end = cut;
        pieces[pieceCount++] = {x, end, sides};
        x = end;
    }

    // Piece by piece, so that consecutive runs mostly take the same routine (a change of routine is a
    // mispredicted call). A run starts far from the last one, so each would stall on memory: the run two rows
    // on is fetched while this one is marked (its boxes only where they will be tested).
    const auto prefetch = [](const void* from, const void* to) {
        for (auto p = static_cast<const char*>(from); p < static_cast<const char*>(to); p += 64) __builtin_prefetch(p);
    };
    for (std::size_t k = 0; k < pieceCount; ++k) {
        const Piece piece = pieces[k];
        const auto fetch = [&](std::uint32_t y) {
            if (y > y1) return;
            const std::uint32_t* row = start_.data() + std::size_t{y} * cells_;
            prefetch(items_.data() + row[piece.from], items_.data() + row[piece.to]);
            if ((piece.sides | sidesOf(y, bottomSafe, topUnsafe, kBottom, kTop)) != 0)
                prefetch(itemBoxes_.data() + row[piece.from], itemBoxes_.data() + row[piece.to]);
        };
        fetch(y0);
        fetch(y0 + 1);
        for (std::uint32_t y = y0; y <= y1; ++y) {
            fetch(y + 2);
            const std::uint32_t* row = start_.data() + std::size_t{y} * cells_;
            const unsigned sides = piece.sides | sidesOf(y, bottomSafe, topUnsafe, kBottom, kTop);
            markRun[sides](items_.data(), itemBoxes_.data(), row[piece.from], row[piece.to], q, entries, box, marks,
                           summary);
            visited += row[piece.to] - row[piece.from];
        }
    }
    return visited;
}

void CellGrid::unmark(std::size_t i, std::uint64_t* marks, std::uint64_t* summary) {
    std::uint64_t& word = marks[i >> 6];
    word &= ~(std::uint64_t{1} << (i & 63));
    if (word == 0) summary[i >> 12] &= ~(std::uint64_t{1} << ((i >> 6) & 63));
}

std::uint64_t* CellGrid::emit(std::span<const Entry> entries, std::uint64_t* marks, std::uint64_t* summary,
                              std::size_t summaryWords, std::uint64_t* to) const {
    return kernels().emit(entries, chunkFirstId_.data(), blockFirstId_.data(), marks, summary, summaryWords, to);
}

const Kernels& CellGrid::kernels() const {
#if defined(__x86_64__)
    if (kernel_ == Kernel::Wide) return kWide;
#endif
    return kPortable;
}

CellGrid::Kernel CellGrid::bestKernel() {
    const SimdFeatures f = processorSimdFeatures();
    return f.bitManipulation && f.avx512Vbmi2 ? Kernel::Wide : Kernel::Portable;
}

}  // namespace ov::spatial
