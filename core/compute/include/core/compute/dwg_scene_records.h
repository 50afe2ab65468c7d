#pragma once
// The packed input and output of the scene-build task of an imported DWG drawing. Positions are lattice
// points: a cell of a fine lattice over the scene plus a 32-bit float offset inside the cell. The packed
// records are little-endian device records of fixed size.

#include "core/compute/compute_kinds.h"
#include "core/geometry/types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ov::compute {

// The cell code is y * 16,777,216 + x (24-bit x, 23-bit y), split into a low and a high 32-bit word.
inline constexpr std::uint32_t kLatticeMaxX = 16777215;
inline constexpr std::uint32_t kLatticeMaxY = 8388607;

struct DwgSceneLatticePoint {
    std::uint32_t cellLow = 0;
    std::uint32_t cellHigh = 0;
    float dx = 0.0f;
    float dy = 0.0f;
};

struct DwgSceneTopologyFrame {
    double cellWidth = 0.0;
    double cellHeight = 0.0;
    std::uint64_t originCell = 0;  // cell code of the scene origin
    Vec2 originOffset;             // offset of the scene origin from that cell's lattice point
};

struct DwgScenePackedPrototype {
    std::uint32_t primitiveCode = 0;  // 0 points, 1 line strip, 2 circular arc
    std::uint32_t firstPoint = 0;
    std::uint32_t pointCount = 0;
    std::uint32_t closed = 0;
    std::uint32_t colour = 0;
    std::uint32_t layer = 0;
    std::uint32_t styleFlags = 0;
    std::uint32_t anchorCellLow = 0;
    std::uint32_t anchorCellHigh = 0;
    float cellWidth = 0.0f;
    float cellHeight = 0.0f;
    float anchorDx = 0.0f;
    float anchorDy = 0.0f;
    std::uint32_t centreCellLow = 0;
    std::uint32_t centreCellHigh = 0;
    float centreDx = 0.0f;
    float centreDy = 0.0f;
    float radius = 0.0f;
    float startAngle = 0.0f;
    float endAngle = 0.0f;
    float linetypeScale = 0.0f;
    std::array<std::uint32_t, 3> reserved{};
};

struct DwgSceneInstanceRecord {
    float localMinX = 0.0f;  // prototype bounds relative to its anchor
    float localMinY = 0.0f;
    float localMaxX = 0.0f;
    float localMaxY = 0.0f;
    std::uint32_t originCellLow = 0;  // scene-lattice cell of the placed anchor
    std::uint32_t originCellHigh = 0;
    float originDx = 0.0f;
    float originDy = 0.0f;
    std::array<float, 2> xAxis{};
    std::array<float, 2> yAxis{};
    std::uint32_t prototype = 0;
    std::uint32_t instance = 0;
    std::uint64_t ownerInstance = 0;
};

struct DwgSceneInstanceBounds {
    DwgSceneLatticePoint min;
    DwgSceneLatticePoint max;
    std::uint32_t mortonCode = 0;
    std::uint32_t prototype = 0;
    std::uint32_t instance = 0;
    std::uint32_t reserved = 0;
};

struct DwgSceneClipMeta {
    std::uint32_t firstRegion = 0;
    std::uint32_t regionCount = 0;
    std::uint32_t flags = 0;  // 1 when the instance is clipped
    std::uint32_t reserved = 0;
};

struct DwgSceneClipRegionRecord {
    std::uint32_t firstPoint = 0;
    std::uint32_t pointCount = 0;
    std::uint32_t flags = 0;  // bit 0 active, bit 1 inverted
    std::uint32_t reserved = 0;
};

struct DwgSceneViewportRequest {
    std::uint32_t centreCellLow = 0;
    std::uint32_t centreCellHigh = 0;
    float centreDx = 0.0f;
    float centreDy = 0.0f;
    float halfWidth = 0.0f;
    float halfHeight = 0.0f;
    float tolerance = 0.0f;
    std::uint32_t reserved0 = 0;
    float cellWidth = 0.0f;
    float cellHeight = 0.0f;
    std::array<std::uint32_t, 2> reserved1{};
};

static_assert(sizeof(DwgSceneLatticePoint) == 16);
static_assert(sizeof(DwgSceneTopologyFrame) == 40);
static_assert(sizeof(DwgScenePackedPrototype) == 96);
static_assert(sizeof(DwgSceneInstanceRecord) == 64);
static_assert(sizeof(DwgSceneInstanceBounds) == 48);
static_assert(sizeof(DwgSceneClipMeta) == 16);
static_assert(sizeof(DwgSceneClipRegionRecord) == 16);
static_assert(sizeof(DwgSceneViewportRequest) == 48);

// A copy of a compiled scene kept on a device by the back end that built it.
class IDwgResidentScene {
public:
    virtual ~IDwgResidentScene() = default;
    virtual bool accepts(const Aabb2& view) = 0;
    virtual std::uint64_t deviceBytes() = 0;
    virtual const char* label() = 0;
    virtual bool queueCull(const DwgSceneViewportRequest& request) = 0;
};

struct DwgSceneBuildRequest {
    std::vector<DwgScenePackedPrototype> prototypes;
    std::vector<DwgSceneLatticePoint> points;
    std::vector<DwgSceneInstanceRecord> instances;
    std::vector<DwgSceneClipMeta> instanceClips;
    std::vector<DwgSceneClipRegionRecord> clipRegions;
    std::vector<DwgSceneLatticePoint> clipPoints;
    Vec2 origin;
    Aabb2 bounds;  // drawing extents relative to origin
    Aabb2 domain;  // the same with margins
    DwgSceneTopologyFrame latticeFrame;
};

struct DwgSceneBuildResult {
    std::vector<DwgSceneInstanceBounds> instanceBounds;  // one per request instance, any order
    std::shared_ptr<IDwgResidentScene> residentScene;
    std::string backend = kCpuAcceleratorName;
    bool gpuCompiled = false;
};

}  // namespace ov::compute
