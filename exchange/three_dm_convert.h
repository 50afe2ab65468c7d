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
#include "three_dm_exchange.h"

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

// 36 characters: lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by hyphens.
std::string uuidString(const Uuid& id);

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

// The edge list of a mesh, as openNURBS builds it: vertices at equal coordinates are one topology vertex, an
// edge is an unordered pair of distinct topology vertices used by a face side, listed once. Invalid when a
// face names a vertex the mesh does not have.
struct MeshTopologyEdge {
    std::uint32_t a = 0;  // mesh vertex indices of its two ends (the first vertex of each topology vertex)
    std::uint32_t b = 0;
    std::uint64_t firstFace = 0;  // in MeshTopology::edgeFaces
    std::uint32_t faceCount = 0;
};
struct MeshTopology {
    bool valid = false;
    std::vector<MeshTopologyEdge> edges;  // in the order face sides first use them
    std::vector<std::uint32_t> edgeFaces;
};
MeshTopology meshTopology(std::span<const Vec3> vertices, std::span<const std::array<std::int32_t, 4>> faces);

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
