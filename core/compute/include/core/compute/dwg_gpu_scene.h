#pragma once
// The packed scene of an imported DWG drawing: each distinct decoded primitive once as a prototype in its own
// coordinates, each placement an instance with a world transform, a lattice-measured world box and a Morton
// code, the instances in Z-order under a count-balanced bounding-volume hierarchy. Built once, then read-only.

#include "core/compute/compute_scheduler.h"
#include "core/compute/dwg_scene_records.h"
#include "core/document/dwg_semantic_store.h"
#include "core/geometry/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ov {
class BlockManager;
class DwgGpuSceneSeedSource;
class GeometryStore;
}  // namespace ov

namespace ov::compute {

struct DwgGpuScenePolicy {
    std::uint64_t maxPrimitives = 0;     // largest GPU-lane leaf count still compiled
    std::uint64_t maxResidentBytes = 0;  // byte budget of the compiled scene
};

enum class DwgGpuSceneMode : std::uint8_t {
    Disabled = 0,  // nothing compiled, or the build failed
    Full = 1,      // the whole scene is compiled and held on the host
    Streamed = 2,  // the drawing exceeds the policy; nothing packed
};

// "disabled", "full" or "streamed".
const char* dwgGpuSceneModeName(DwgGpuSceneMode mode);

// The policy of the eager scene build of a DWG import: 2,000,000 placements and half the governor's memory
// budget, kept within 64 MiB to 512 MiB.
DwgGpuScenePolicy dwgImportScenePolicy(std::uint64_t memoryBudgetBytes);

struct PrototypeKey {
    std::uint64_t entity = 0;     // staged entity index (native entity id in an external-reference build)
    std::uint64_t primitive = 0;  // index among that entity's decoded primitives
    friend bool operator==(const PrototypeKey&, const PrototypeKey&) = default;
};

struct PrototypeKeyHash {
    std::size_t operator()(const PrototypeKey& key) const noexcept {
        std::uint64_t h = key.entity + 0x9e3779b97f4a7c15ull;
        h ^= key.primitive + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

struct DwgGpuScenePrototype {
    PrototypeKey key;
    DwgCachedPrimitive primitive;  // own copy, in its own coordinates
    Aabb2 localBounds;
    Vec2 anchor;  // centre of localBounds; packed geometry is relative to it
};

struct DwgGpuSceneInstance {
    std::uint32_t prototype = 0;
    AffineFunction2D transform;  // prototype coordinates to drawing coordinates
    Aabb2 worldBounds;           // empty until measured
    std::uint64_t semanticId = 0;
    std::uint64_t entity = 0;
    std::uint64_t pathHash = 0;       // 0 for a top-level entity
    std::uint64_t ownerInstance = 0;  // owning external-reference placement, else 0
    std::uint32_t mortonCode = 0;
};

inline constexpr std::uint32_t kBvhNone = 0xFFFFFFFFu;

struct DwgGpuBvhNode {
    Aabb2 bounds;
    std::uint32_t left = kBvhNone;
    std::uint32_t right = kBvhNone;
    std::uint32_t instance = kBvhNone;  // leaves only
};

// Handed out and kept through std::shared_ptr, never copied.
class DwgGpuSceneCache {
public:
    DwgGpuSceneCache() = default;
    DwgGpuSceneCache(const DwgGpuSceneCache&) = delete;
    DwgGpuSceneCache& operator=(const DwgGpuSceneCache&) = delete;

    // Never null; the mode carries the outcome. Only allocation failures and errors of the store escape.
    static std::shared_ptr<DwgGpuSceneCache> build(const DwgGpuSceneSeedSource& store, ComputeScheduler& scheduler,
                                                   DwgGpuScenePolicy policy);
    // The same scene from the external references a document holds as native blocks. Never null.
    static std::shared_ptr<DwgGpuSceneCache> buildExternalReferences(const GeometryStore& store,
                                                                     const BlockManager& blocks,
                                                                     ComputeScheduler& scheduler,
                                                                     DwgGpuScenePolicy policy);

    // Drawing coordinates into the scene lattice; all zero when the build set no lattice.
    DwgSceneLatticePoint topologyPoint(Vec2 point) const;
    // The packed cull request of a view box; all zero for an empty view or without a lattice.
    DwgSceneViewportRequest viewportRequest(const Aabb2& view) const;
    // Whether the resident scene queued a cull of the view; false without one.
    bool queueViewportCull(const Aabb2& view) const;

    std::vector<DwgGpuScenePrototype> prototypes;
    std::vector<DwgGpuSceneInstance> instances;  // in visiting order
    std::vector<std::uint32_t> instanceOrder;    // sorted by (Morton code, index)
    std::vector<DwgGpuBvhNode> bvhNodes;         // pre-order; node 0 is the root
    std::shared_ptr<IDwgResidentScene> residentScene;
    Vec2 origin;
    Aabb2 domain;
    DwgSceneTopologyFrame latticeFrame;
    DwgGpuSceneMode mode = DwgGpuSceneMode::Disabled;
    std::uint64_t sourcePrimitives = 0;
    std::uint64_t prototypeCount = 0;
    std::uint64_t packedPointCount = 0;
    std::uint64_t instanceCount = 0;
    std::uint64_t bvhNodeCount = 0;
    std::uint64_t hostBytes = 0;
    std::uint64_t deviceBytes = 0;
    bool gpuCompiled = false;
    bool fromExternalReferences = false;
    std::uint64_t geometryRevision = 0;
    std::uint64_t blockSerial = 0;
};

// The back end an import report names: the resident scene's label, else "GPU" or "CPU/fallback".
std::string dwgGpuSceneBackendLabel(const DwgGpuSceneCache& cache);
// Morton order (instanceOrder) and hierarchy (bvhNodes) of the cache's measured instances.
void buildSceneOrder(DwgGpuSceneCache& cache);

}  // namespace ov::compute
