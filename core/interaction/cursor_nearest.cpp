/*
 * Finds the point nearest to a cursor on a 16-bit torus, where coordinates wrap at 65536, by
 * comparing squared distances in unsigned 32-bit integers. A dispatcher picks a scalar, 8-lane or
 * 16-lane search. The vector searches discard whole blocks that cannot beat the running best, scan
 * the remaining blocks lane by lane, and leave the tail to the scalar search. Points are taken in
 * index order and replaced on strictly smaller distances, so the backends find the same point.
 */
#include "core/interaction/cursor_nearest.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ov {

namespace detail {

namespace {

// The wrapped 16-bit difference, in -32768..32767.
std::int32_t torusDelta(std::uint16_t v, std::uint16_t cursor) {
    // Adding 0x8000 before the mask and removing it afterwards turns the wrapped value into a
    // signed one. For v = 65535 and cursor = 1, 98302 masks to 32766, which gives -2. Points
    // exactly half the range apart give -32768.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(v) + 0x8000u - cursor) & 0xFFFFu) - 0x8000;
}

// Takes the lane distances of one block in lane order, so ties still go to the lowest index.
void takeBlock(const std::uint32_t* distances, std::size_t lanes, std::size_t first, CursorNearestResult& best) {
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        // The test is strict: with <=, a later point at equal distance would replace the earlier
        // one.
        if (distances[lane] < best.distanceSquared) {
            best.distanceSquared = distances[lane];
            best.index = first + lane;
            best.found = true;
        }
    }
}

// The points after the last whole block, searched with the running best as the bound.
void finishScalar(std::span<const std::uint16_t> xs, std::span<const std::uint16_t> ys, std::size_t done, std::size_t n,
                  std::uint16_t cursorX, std::uint16_t cursorY, CursorNearestResult& best) {
    // Passing the running best as the bound means a tail point must be strictly nearer to be
    // found. Its index counts from the start of the subspan, so done is added back.
    const CursorNearestResult tail = cursorNearestScalar(xs.subspan(done, n - done), ys.subspan(done, n - done),
                                                         cursorX, cursorY, best.distanceSquared);
    if (tail.found) best = {done + tail.index, tail.distanceSquared, true};
}

}  // namespace

// The bound is exclusive: a point at exactly that squared distance is not found. With no point
// below it, found stays false and distanceSquared still holds the bound.
CursorNearestResult cursorNearestScalar(std::span<const std::uint16_t> xs, std::span<const std::uint16_t> ys,
                                        std::uint16_t cursorX, std::uint16_t cursorY, std::uint32_t bound) {
    // Spans of unequal length are searched up to the shorter one.
    const std::size_t n = std::min(xs.size(), ys.size());
    CursorNearestResult best{xs.size(), bound, false};
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t dx = torusDelta(xs[i], cursorX), dy = torusDelta(ys[i], cursorY);
        // Each square is at most 2^30 and fits a signed int, but the sum can reach 2^31, so the
        // squares are made unsigned before they are added.
        const auto d = static_cast<std::uint32_t>(dx * dx) + static_cast<std::uint32_t>(dy * dy);
        if (d < best.distanceSquared) best = {i, d, true};
    }
    return best;
}

#if defined(__x86_64__)

// The target attribute enables AVX2 for this function alone, whatever the flags of the build, so
// it must be called only on a processor that supports it.
__attribute__((target("avx2"))) CursorNearestResult cursorNearestAvx2(std::span<const std::uint16_t> xs,
                                                                      std::span<const std::uint16_t> ys,
                                                                      std::uint16_t cursorX, std::uint16_t cursorY,
                                                                      std::uint32_t bound) {
    const std::size_t n = std::min(xs.size(), ys.size());
    // Rounds down to whole blocks of eight: 21 points give 16 here and leave 5 for the scalar
    // tail.
    const std::size_t blocks = n / 8 * 8;
    CursorNearestResult best{n, bound, false};
    // Folds the offset and the cursor of torusDelta into one constant. A lane sum may be negative,
    // but the mask brings it back into range: x = 0 with cursor 65535 gives -32767, masked to
    // 32769, hence a delta of 1.
    const __m256i shiftX = _mm256_set1_epi32(0x8000 - static_cast<std::int32_t>(cursorX));
    const __m256i shiftY = _mm256_set1_epi32(0x8000 - static_cast<std::int32_t>(cursorY));
    const __m256i mask = _mm256_set1_epi32(0xFFFF);
    const __m256i half = _mm256_set1_epi32(0x8000);
    alignas(32) std::uint32_t distances[8];
    for (std::size_t i = 0; i < blocks; i += 8) {
        // Loads eight coordinates without assuming alignment, then widens them to 32 bits so that
        // the squares fit.
        const __m256i x = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xs.data() + i)));
        const __m256i y = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ys.data() + i)));
        const __m256i dx = _mm256_sub_epi32(_mm256_and_si256(_mm256_add_epi32(x, shiftX), mask), half);
        const __m256i dy = _mm256_sub_epi32(_mm256_and_si256(_mm256_add_epi32(y, shiftY), mask), half);
        // A lane can hold 2^31, which is negative when read as signed, so the comparisons on d
        // have to be unsigned.
        const __m256i d = _mm256_add_epi32(_mm256_mullo_epi32(dx, dx), _mm256_mullo_epi32(dy, dy));
        // Most blocks hold nothing nearer than the running best: d >= best in every lane (unsigned)
        // means max(d, best) == d everywhere, and the lanes need no look.
        const __m256i notNearer =
            _mm256_cmpeq_epi32(_mm256_max_epu32(d, _mm256_set1_epi32(static_cast<int>(best.distanceSquared))), d);
        // The byte mask is -1 when its 32 bits are set, that is, when the comparison held in all
        // eight lanes.
        if (_mm256_movemask_epi8(notNearer) == -1) continue;
        // This store needs the 32-byte alignment declared on the buffer.
        _mm256_store_si256(reinterpret_cast<__m256i*>(distances), d);
        takeBlock(distances, 8, i, best);
    }
    // The tail runs last because its indices are the highest, which preserves the lowest index on
    // ties.
    finishScalar(xs, ys, blocks, n, cursorX, cursorY, best);
    return best;
}

// Same scheme as the AVX2 search with sixteen lanes, so up to 15 points go to the scalar tail. It
// needs a processor with AVX-512F.
__attribute__((target("avx512f"))) CursorNearestResult cursorNearestAvx512(std::span<const std::uint16_t> xs,
                                                                           std::span<const std::uint16_t> ys,
                                                                           std::uint16_t cursorX, std::uint16_t cursorY,
                                                                           std::uint32_t bound) {
    const std::size_t n = std::min(xs.size(), ys.size());
    const std::size_t blocks = n / 16 * 16;
    CursorNearestResult best{n, bound, false};
    const __m512i shiftX = _mm512_set1_epi32(0x8000 - static_cast<std::int32_t>(cursorX));
    const __m512i shiftY = _mm512_set1_epi32(0x8000 - static_cast<std::int32_t>(cursorY));
    const __m512i mask = _mm512_set1_epi32(0xFFFF);
    const __m512i half = _mm512_set1_epi32(0x8000);
    // With all sixteen bits set, the masked conversions below zero no lane.
    const __mmask16 all = 0xFFFF;
    alignas(64) std::uint32_t distances[16];
    for (std::size_t i = 0; i < blocks; i += 16) {
        // The zero-masking form: GCC 12 warns about the undefined source vector of the plain one.
        const __m512i x =
            _mm512_maskz_cvtepu16_epi32(all, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs.data() + i)));
        const __m512i y =
            _mm512_maskz_cvtepu16_epi32(all, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys.data() + i)));
        const __m512i dx = _mm512_sub_epi32(_mm512_and_si512(_mm512_add_epi32(x, shiftX), mask), half);
        const __m512i dy = _mm512_sub_epi32(_mm512_and_si512(_mm512_add_epi32(y, shiftY), mask), half);
        const __m512i d = _mm512_add_epi32(_mm512_mullo_epi32(dx, dx), _mm512_mullo_epi32(dy, dy));
        // Skip blocks with no lane nearer than the running best.
        if (_mm512_cmplt_epu32_mask(d, _mm512_set1_epi32(static_cast<int>(best.distanceSquared))) == 0) continue;
        _mm512_store_si512(distances, d);
        takeBlock(distances, 16, i, best);
    }
    finishScalar(xs, ys, blocks, n, cursorX, cursorY, best);
    return best;
}

#else

// On other architectures both vector names forward to the scalar search, so the dispatcher
// compiles without conditions of its own.
CursorNearestResult cursorNearestAvx2(std::span<const std::uint16_t> xs, std::span<const std::uint16_t> ys,
                                      std::uint16_t cursorX, std::uint16_t cursorY, std::uint32_t bound) {
    return cursorNearestScalar(xs, ys, cursorX, cursorY, bound);
}

CursorNearestResult cursorNearestAvx512(std::span<const std::uint16_t> xs, std::span<const std::uint16_t> ys,
                                        std::uint16_t cursorX, std::uint16_t cursorY, std::uint32_t bound) {
    return cursorNearestScalar(xs, ys, cursorX, cursorY, bound);
}

#endif

}  // namespace detail

// The vector searches are reached only through the backend value, which therefore has to match
// what the processor supports. Scalar leaves the switch and ends in the portable search below.
CursorNearestResult cursorNearestTorus(std::span<const std::uint16_t> xs, std::span<const std::uint16_t> ys,
                                       std::uint16_t cursorX, std::uint16_t cursorY, std::uint32_t bound) {
    switch (cursorSimdBackend()) {
        case CursorSimdBackend::Avx2: return detail::cursorNearestAvx2(xs, ys, cursorX, cursorY, bound);
        case CursorSimdBackend::Avx512: return detail::cursorNearestAvx512(xs, ys, cursorX, cursorY, bound);
        case CursorSimdBackend::Scalar: break;
    }
    return detail::cursorNearestScalar(xs, ys, cursorX, cursorY, bound);
}

}  // namespace ov
