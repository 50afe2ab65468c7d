/*
 * Builds the object coordinate axes of a DXF entity from its extrusion direction (groups 210, 220
 * and 230) by the arbitrary axis algorithm, and tells whether such axes are the plain world axes.
 */
#include "import/dxf/ocs_basis.h"

#include <cmath>

#include "record_access.h"

namespace ov {

namespace {

constexpr double kTiny = 1e-15;

double norm(Vec3 v) { return std::hypot(v.x, v.y, v.z); }
Vec3 scaled(Vec3 v, double s) { return {v.x * s, v.y * s, v.z * s}; }
Vec3 crossed(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

Vec3 unitOr(Vec3 v, Vec3 fallback) {
    const double len = norm(v);
    return len > kTiny ? scaled(v, 1.0 / len) : fallback;
}

}  // namespace

OcsBasis3 ocsBasis(const EntityRecord& record) {
    Vec3 n{groupDouble(record, 210, "0", 0.0), groupDouble(record, 220, "0", 0.0), groupDouble(record, 230, "1", 1.0)};
    const double len = norm(n);
    // A zero or NaN direction cannot be normalized and yields a value-initialized basis.
    if (!(len > kTiny)) return {};
    n = scaled(n, 1.0 / len);
    constexpr double kArbitrary = 1.0 / 64.0;
    // World Z crossed with a normal this close to it would nearly vanish, so Y is used instead;
    // (0, 0, -1) gives x = (-1, 0, 0) and y = (0, 1, 0).
    const Vec3 x =
        (std::fabs(n.x) < kArbitrary && std::fabs(n.y) < kArbitrary) ? crossed({0, 1, 0}, n) : crossed({0, 0, 1}, n);
    OcsBasis3 b;
    b.xAxis = unitOr(x, {0, 0, 1});
    b.yAxis = unitOr(crossed(n, b.xAxis), {0, 0, 1});
    b.normal = n;
    return b;
}

bool defaultPlanarOcsBasis(const OcsBasis3& b) {
    constexpr double e = 1e-12;
    return std::fabs(b.xAxis.x - 1) < e && std::fabs(b.xAxis.y) < e && std::fabs(b.yAxis.x) < e &&
           std::fabs(b.yAxis.y - 1) < e && std::fabs(b.normal.x) < e && std::fabs(b.normal.y) < e &&
           std::fabs(b.normal.z - 1) < e;
}

}  // namespace ov
