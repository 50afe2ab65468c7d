/*
 * Computes where a block's content lands for one INSERT cell, and solves the reverse problem of
 * which block-local map, followed by that placement, puts a definition's text onto an attribute's.
 */
#include "import/dxf/insert_function.h"

#include <cmath>

namespace ov {

AffineFunction2D insertFunction(Vec2 insertion, Vec2 base, double scaleX, double scaleY, double rotation,
                                Vec2 arrayOffset, Vec2 ocsX, Vec2 ocsY) {
    const double c = std::cos(rotation), s = std::sin(rotation);
    const auto mr = [&](Vec2 v) {
        const Vec2 r{c * v.x - s * v.y, s * v.x + c * v.y};
        return ocsX * r.x + ocsY * r.y;
    };
    AffineFunction2D f;
    // The array offset is added after scaling, so cell spacing turns with the insert but is not
    // scaled. With base (10, 0), scale 2, no rotation or offset and insertion (100, 50), the
    // origin is (80, 50) and the base lands on (100, 50).
    f.origin = insertion + mr(arrayOffset - Vec2{scaleX * base.x, scaleY * base.y});
    f.xAxis = mr({scaleX, 0.0});
    f.yAxis = mr({0.0, scaleY});
    return f;
}

std::optional<AffineFunction2D> attributeLocalTransform(const AffineFunction2D& insert, const TextFrame& attribute,
                                                        const TextFrame& definition) {
    // Written negated so that a NaN height is refused too.
    if (!(definition.height > 1e-12)) return std::nullopt;
    const Vec2 x = insert.xAxis, y = insert.yAxis;
    const double det = x.x * y.y - y.x * x.y;
    if (!std::isfinite(det) || std::fabs(det) <= 1e-18) return std::nullopt;
    // Undoes only the linear part, so positions need the insert's origin subtracted first.
    const auto inverse = [&](Vec2 v) { return Vec2{(y.y * v.x - y.x * v.y) / det, (-x.y * v.x + x.x * v.y) / det}; };
    const double k = attribute.height / definition.height;
    if (!std::isfinite(k) || !(k > 0.0)) return std::nullopt;
    // The attribute's own width factor: its letters are that much wider than the definition's.
    const double w = attribute.widthFactor > 0 && definition.widthFactor > 0 && std::isfinite(attribute.widthFactor)
                         ? attribute.widthFactor / definition.widthFactor
                         : 1.0;
    const double phi = attribute.rotation, psi = definition.rotation;
    // Images of the definition's unit baseline and upward directions.
    const Vec2 u = inverse(Vec2{k * w * std::cos(phi), k * w * std::sin(phi)});
    const Vec2 v = inverse(Vec2{-k * std::sin(phi), k * std::cos(phi)});
    AffineFunction2D local;
    local.xAxis = u * std::cos(psi) - v * std::sin(psi);
    local.yAxis = u * std::sin(psi) + v * std::cos(psi);
    // Chosen last, so that the definition's anchor lands on the attribute's.
    local.origin = inverse(attribute.position - insert.origin) - local.applyLinear(definition.position);
    if (!std::isfinite(local.origin.x) || !std::isfinite(local.origin.y)) return std::nullopt;
    return local;
}

}  // namespace ov
