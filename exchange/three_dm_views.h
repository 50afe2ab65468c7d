#pragma once
// Views of a 3DM model: the projector a view selector resolves to and the projection of single objects into
// 2D entities.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry/entity.h"
#include "exchange/three_dm_io.h"
#include "three_dm_convert.h"

namespace ov {

class GeometryStore;

namespace threedm {

struct Projector {
    std::uint32_t type = 0;
    std::string name;
    Xform worldToCamera = kIdentity;
    bool hasCamera = false;
    bool perspective = false;
    double nearDistance = 1.0;
};

// "Top" ... "Bottom", "Perspective", the named view's name ("Named View" when empty), else "World XY".
std::string importViewLabel(const ThreeDmImportView& view);
// The saved perspective viewport named "perspective" (ASCII case ignored), else the first perspective one.
const View* findPerspectiveView(const Model& model);
// Empty, with the reason in error (when given), when the view cannot be resolved.
std::optional<Projector> makeProjector(const Model& model, const ThreeDmImportView& view, std::string* error);
// The 2D image of p under the object transform and the projector, or nothing when it is rejected.
std::optional<Vec2> projectPoint(const Projector& projector, const Xform& transform, Vec3 p);
// The one entity of a curve, point or (never for rhino3dm's hatches) hatch, projected; 0 when none.
std::uint64_t appendProjectedGeometryObject(GeometryStore& store, const Model& model, const Object& object,
                                            const EntityStyle& style, const Projector& projector,
                                            const Xform& transform);

// Projected expansion of block references stops at this nesting depth and after this many member visits.
inline constexpr std::uint32_t kMaxProjectedDepth = 64;
inline constexpr std::uint64_t kMaxProjectedVisits = 1000000;

}  // namespace threedm
}  // namespace ov
