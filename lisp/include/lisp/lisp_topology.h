#pragma once
// The coordinate context of a script run and the conversions between its user frames, world coordinates and
// its topology grid. The context is a record of plain numbers so that it crosses into the worker unchanged;
// every conversion is a pure function that reports failure as an empty optional.

#include <array>
#include <cstdint>
#include <optional>

#include "core/geometry/types.h"

namespace ov {

// A planar affine frame (origin, world images of the unit x and y vectors) with its own height map
// z * zScale + zOffset.
struct LispFrameTransform {
    Vec2 origin;
    Vec2 xAxis{1.0, 0.0};
    Vec2 yAxis{0.0, 1.0};
    double zScale = 1.0;
    double zOffset = 0.0;
};

// Selects user frame 0 to 4 of a context; every conversion refuses a larger value.
using LispCoordFrame = std::uint8_t;

inline constexpr std::size_t kLispUserFrameCount = 5;
inline constexpr std::size_t kLispTopologyFrame = 5;

struct LispTransformContext {
    std::uint64_t id = 0;
    std::uint64_t topologySeed = 0;
    std::uint32_t contextTag = 0;
    double cellSize = 1.0;
    std::array<LispFrameTransform, 6> frames{};  // 0..4 user frames, 5 the topology frame

    // Every frame the identity, the seed equal to the id, tag 0, cell size 1.
    static LispTransformContext identity(std::uint64_t id);
};

// A point as a script sees it: coordinates in one of the user frames.
struct LispCadPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    LispCoordFrame frame = 0;
};

// A point projected onto the topology grid.
struct LispTopologyPointRef {
    Vec3 local;  // topology-frame coordinates
    std::int64_t cellX = 0;
    std::int64_t cellY = 0;
    std::uint64_t key = 0;
    std::uint32_t contextTag = 0;
    std::uint32_t reserved = 0;
    LispCadPoint source;
};

// Stateless; an object exists only so that an evaluator can hold a pointer to one.
class LispTopologyBridge {
public:
    static std::optional<Vec3> frameToWorld(Vec3 p, LispCoordFrame frame, const LispTransformContext& context);
    static std::optional<Vec3> worldToFrame(Vec3 world, LispCoordFrame frame, const LispTransformContext& context);
    // SplitMix64 mix of the seed with both cell indices.
    static std::uint64_t topologyKey(std::uint64_t seed, std::int64_t cellX, std::int64_t cellY);

    std::optional<LispTopologyPointRef> project(const LispCadPoint& point, const LispTransformContext& context) const;
    // Reads only the reference's local coordinates: the projected point comes back, not its cell corner.
    std::optional<LispCadPoint> unproject(const LispTopologyPointRef& ref, LispCoordFrame target,
                                          const LispTransformContext& context) const;
    std::optional<LispCadPoint> transform(const LispCadPoint& point, LispCoordFrame target,
                                          const LispTransformContext& context) const;
};

}  // namespace ov
