#pragma once
// The hidden-line projection of a decoded 3DM model: meshes, B-rep face meshes and surface grids turned into
// the feature wires and occluding triangles of a MAKE2D scene, in world coordinates.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/document/make2d.h"
#include "core/document/ortho5.h"
#include "exchange/three_dm_model.h"
#include "three_dm_convert.h"

namespace ov::threedm {

// Mesh modes: a mesh object of the model, or the cached mesh of one B-rep face (its outline comes from the
// B-rep's own edges).
inline constexpr int kMeshObject = 1;
inline constexpr int kBrepFaceMesh = 2;

// Wires of creases sharper than 30 degrees, boundaries (mode 1) and silhouettes; every face as triangles.
bool appendMeshScene(Make2DScene3& scene, std::span<const Vec3> vertices,
                     std::span<const std::array<std::int32_t, 4>> faces, Make2DView view, int mode, std::string* error);
// The sample grid of a surface: (steps + 1)^2 points, row i for the i-th parameter of the first direction.
bool appendSurfaceScene(Make2DScene3& scene, std::span<const Vec3> grid, std::uint32_t steps, Make2DView view,
                        std::string* error);
// Unit normal of a face over its first three corners; zero for an index outside the mesh or a collapsed face.
Vec3 meshFaceNormal(std::span<const Vec3> vertices, std::span<const std::array<std::int32_t, 4>> faces, int face);

// The point through the transform, false when the transform is not finite or sends it to infinity.
bool transformPoint(const Xform& x, Vec3 p, Vec3& out);

// Every object of the model in world coordinates, references followed; false at the first that cannot be drawn.
bool buildMake2DScene(const Model& model, const Make2DOptions& options, Make2DScene3& scene, std::string* error);

// One wire for the curve: its polyline vertices or samples that are finite; false, adding nothing, when fewer
// than two are.
bool appendCurveWire(std::vector<OrthoWire3d>& out, const Model& model, const Curve& curve);
// The 3D wires of every object of the model for ORTHO5; objects that give none are counted in skipped.
std::vector<OrthoWire3d> fiveViewWires(const Model& model, std::uint64_t& skipped);

}  // namespace ov::threedm
