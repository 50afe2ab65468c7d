#pragma once
// The conversion of one 3DM object of a decoded model into entities of a geometry store, flattened onto XY,
// and the small functions every 3DM operation shares: styles from object attributes, instance transforms,
// identifier texts and the edge list of a mesh.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"
#include "exchange/three_dm_io.h"
#include "exchange/three_dm_model.h"

namespace ov {

class GeometryStore;

namespace threedm {

// A 4 x 4 transform, row-major, row 3 the projective row.
using Xform = std::array<double, 16>;
inline constexpr Xform kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The product a · b: b is applied first.
Xform multiply(const Xform& a, const Xform& b);
// The point through the transform, divided by its homogeneous weight unless that is 0.
Vec3 apply(const Xform& x, Vec3 p);

inline constexpr std::size_t kMaxWarnings = 128;
// Appends a warning line while the report holds fewer than 128.
void warn(ThreeDmImportReport& report, std::string line);

EntityStyle styleFromAttributes(const Attributes* attributes, const ThreeDmOptions& options);

// B-reps, meshes, surfaces, point clouds and other objects with a B-rep form.
bool isThreeDObject(const Object& object);

// One line or path for the curve: its polyline vertices, or its samples that are finite. 0 when nothing was
// added. Store exceptions (a polyline vertex that is not finite among them) pass through.
std::uint64_t appendCurve(GeometryStore& store, const Model& model, const Curve& curve, const EntityStyle& style);
// The entities of one model object, in the order they were added; empty when it cannot be represented.
std::vector<std::uint64_t> appendModelObjectGeometry(GeometryStore& store, const Model& model, const Object& object,
                                                     const EntityStyle& style);

// The XY part of an instance transform, or nothing when it is not a finite affine map. planar tells whether
// the transform has no 3D terms; source receives the 16 entries unless one is not finite.
std::optional<AffineFunction2D> affineFromInstanceXform(const Xform& xform, bool* planar, Transform4d* source);

// The model's objects by identifier.
class ObjectIndex {
public:
    explicit ObjectIndex(const Model& model);
    const Object* find(const Uuid& id) const;
    const Definition* definition(const Uuid& id) const;

private:
    const Model& model_;
    std::unordered_map<Uuid, std::uint64_t, UuidHash> objects_;  // the first in model order of each identifier
    std::unordered_map<Uuid, std::uint64_t, UuidHash> definitions_;
};

}  // namespace threedm
}  // namespace ov
