#pragma once
// The pieces of the packed scene build shared by the build from the semantic store and the build from
// external references: primitive boxes, prototype and clip packing, the Morton order, the hierarchy and the
// finishing steps. Private to the compute library.

#include "core/compute/dwg_gpu_scene.h"
#include "core/geometry/clip_core.h"
#include "core/geometry/manifold_projection.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ov {
class GeometryStore;
}

namespace ov::compute {

using DwgSceneClipMap = std::unordered_map<std::uint64_t, DwgSceneClipMeta>;

inline constexpr std::uint64_t kSceneBytesPerLeaf = 240;
inline constexpr std::uint64_t kMaxPackedIndex = 4294967294ull;  // largest count before one more append

// A projected point as a packed record: the cell code in two words, the offset as f32.
DwgSceneLatticePoint latticePointOf(const ManifoldPoint2& q);
// The box of a decoded primitive in its own coordinates; empty for texts, fills and empty polylines.
Aabb2 primitiveBounds(const DwgCachedPrimitive& primitive);
// A valid box grown on each side by one lattice cell (at least 1e-9), or by 0.5 along a zero-size axis.
Aabb2 growByDomainMargin(const Aabb2& box);
bool appendPackedPrototype(const DwgGpuScenePrototype& prototype, DwgSceneBuildRequest& request);
std::uint64_t approximateHostBytes(const std::vector<DwgGpuScenePrototype>& prototypes,
                                   const std::vector<DwgGpuSceneInstance>& instances,
                                   const std::vector<std::uint32_t>& order, const std::vector<DwgGpuBvhNode>& nodes);
// A native line, path, spline or point as a GPU-lane primitive; false (primitive untouched when the entity
// does not exist) for anything else.
bool geometryPrimitive(const GeometryStore& store, std::uint64_t entity, DwgCachedPrimitive& primitive);

// Packs a compiled clip stack once per key; the meta names its regions (all zero when unclipped).
bool appendClipProgram(const ClipProgram& program, std::uint64_t key, DwgSceneClipMap& clips,
                       DwgSceneBuildRequest& request, const ManifoldProjection2D& projection, Vec2 origin,
                       DwgSceneClipMeta& meta);

void sortInstancesByMorton(const std::vector<DwgGpuSceneInstance>& instances, std::vector<std::uint32_t>& order);
std::uint32_t buildBvhRecursive(std::vector<DwgGpuBvhNode>& nodes, const std::vector<std::uint32_t>& order,
                                const std::vector<DwgGpuSceneInstance>& instances, std::uint64_t first,
                                std::uint64_t last);

// The working state of one build from the point where the drawing's extents are known.
class SceneBuildSession {
public:
    SceneBuildSession(DwgGpuSceneCache& cache, std::uint64_t leaves);

    // Lattice over the extents; false (mode Disabled) when its projection is invalid.
    bool setUpLattice(const Aabb2& extents);
    // Appends a prototype and packs it; false (mode Disabled) when packing fails.
    bool addPrototype(PrototypeKey key, const DwgCachedPrimitive& primitive, const Aabb2& bounds);
    // Appends an instance of prototype p and its request record.
    void addInstance(std::uint32_t p, const AffineFunction2D& transform, std::uint64_t semanticId, std::uint64_t entity,
                     std::uint64_t pathHash, std::uint64_t owner);
    // Packs the instance's clip program; false (mode Disabled) when it cannot be.
    bool addClip(const ClipProgram& program);
    // Consistency and size checks, the back-end run, Morton order, hierarchy and counters.
    void finish(ComputeScheduler& scheduler, const DwgGpuScenePolicy& policy);

    DwgSceneBuildRequest& request() { return request_; }

private:
    DwgGpuSceneCache& cache_;
    DwgSceneBuildRequest request_;
    ManifoldProjection2D projection_{Aabb2{}};
    DwgSceneClipMap clips_;
};

}  // namespace ov::compute
