#pragma once
// Shape-by-shape comparison of two lists of canonical primitives within a tolerance, with digests that let
// two reports be compared for the same geometry snapped to the same lattice.

#include <cstdint>
#include <vector>

#include "canonical_primitives.h"
#include "core/document/document.h"

namespace ov {

inline constexpr std::uint64_t kFunctionHashSeed = 0x14650fb0739d0383ull;

struct FunctionComparison {
    bool equivalent = true;
    double maxErrorMm = 0.0;
    double squaredErrorSum = 0.0;
    std::uint64_t samples = 0;  // 65 per matched pair
    std::uint64_t sourceHash = kFunctionHashSeed;
    std::uint64_t importedHash = kFunctionHashSeed;
};

// The source list is sorted into the canonical order; each source primitive takes the closest unmatched
// imported one of the same closed flag and is compared at 65 arc-length samples, forwards or backwards.
FunctionComparison compareFunctions(std::vector<CanonicalPrimitive> source, std::vector<CanonicalPrimitive> imported,
                                    double toleranceMm);

// count points (count >= 2) at equal arc-length steps along the primitive; none for a primitive without points.
std::vector<Vec2> resample(const CanonicalPrimitive& primitive, std::size_t count);

std::uint64_t primitiveDigest(const CanonicalPrimitive& primitive, double step, bool reversed);

// The largest distance by which the torus projection of the resolved geometry's box moves a sample point.
double phaseRoundTripError(const Document& document);

}  // namespace ov
