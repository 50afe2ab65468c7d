/*
 * Scales, rotates and copies line-family hatch patterns held in a surface appearance. Each edit
 * returns a changed copy, or nullopt when a check fails, so a refused edit leaves the caller's
 * value alone. scale and rotate map the families through normalizeHatchPatternDefinitions and
 * validate them both before and after.
 */
#include "core/drawing/hatch_pattern_edit.h"

#include <cmath>
#include <numbers>

namespace ov {

namespace {

// The family and dash limits match those of hatch_pattern_file.cpp. Lower ones here would make
// isProcedural turn down patterns that the reader accepts.
constexpr std::size_t kMaxFamilies = 64;
constexpr std::size_t kMaxDashes = 64;
constexpr std::uint8_t kPatternHatch = 4;

bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

bool validFamily(const HatchPatternLineDef& f) {
    if (!std::isfinite(f.angle) || !finite(f.origin) || !finite(f.offset)) return false;
    // The squared length is compared, so a step of 1e-10 or shorter is refused.
    if (!(dot(f.offset, f.offset) > 1e-20)) return false;
    if (f.dashes.size() > kMaxDashes) return false;
    for (const double d : f.dashes)
        if (!std::isfinite(d)) return false;
    return true;
}

SurfaceAppearance withLines(const SurfaceAppearance& appearance, std::vector<HatchPatternLineDef> lines) {
    SurfaceAppearance out = appearance;
    out.patternLines = std::move(lines);
    // The copied segments belong to the former lines and must not travel with the new ones.
    out.hatchSegments.clear();
    return out;
}

}  // namespace

std::vector<HatchPatternLineDef> normalizeHatchPatternDefinitions(std::span<const HatchPatternLineDef> families,
                                                                  double scale, double angle) {
    // Bad arguments fall back to no turn and unit scale instead of failing; callers that want a
    // refusal test them first.
    if (!std::isfinite(angle)) angle = 0.0;
    if (!std::isfinite(scale) || scale <= 0.0) scale = 1.0;
    const double c = std::cos(angle), s = std::sin(angle);
    // Scales, then rotates about the coordinate origin: with scale 2 and a quarter turn, (1, 0)
    // becomes (0, 2).
    const auto turn = [&](Vec2 p) {
        const double x = scale * p.x, y = scale * p.y;
        return Vec2{c * x - s * y, s * x + c * y};
    };
    std::vector<HatchPatternLineDef> out;
    out.reserve(families.size());
    for (const HatchPatternLineDef& f : families) {
        HatchPatternLineDef g;
        g.angle = f.angle + angle;
        g.origin = turn(f.origin);
        g.offset = turn(f.offset);
        g.dashes.reserve(f.dashes.size());
        for (const double d : f.dashes) g.dashes.push_back(d * scale);
        out.push_back(std::move(g));
    }
    return out;
}

namespace hatch_edit {

bool validLines(std::span<const HatchPatternLineDef> families) {
    if (families.empty() || families.size() > kMaxFamilies) return false;
    for (const HatchPatternLineDef& f : families)
        if (!validFamily(f)) return false;
    return true;
}

bool isProcedural(const SurfaceAppearance& appearance) {
    return appearance.kind == kPatternHatch && validLines(appearance.patternLines);
}

std::optional<SurfaceAppearance> scale(const SurfaceAppearance& appearance, double factor) {
    if (!isProcedural(appearance)) return std::nullopt;
    if (!std::isfinite(factor) || !(factor > 0.0) || factor > 1e9) return std::nullopt;
    if (!std::isfinite(appearance.patternScale)) return std::nullopt;
    const double newScale = appearance.patternScale * factor;
    if (!std::isfinite(newScale) || newScale < 1e-9 || newScale > 1e9) return std::nullopt;
    std::vector<HatchPatternLineDef> lines = normalizeHatchPatternDefinitions(appearance.patternLines, factor, 0.0);
    // Mapping can break a valid family: a step of 1e-5 scaled by 1e-6 is 1e-11, below the limit of
    // validFamily.
    if (!validLines(lines)) return std::nullopt;
    SurfaceAppearance out = withLines(appearance, std::move(lines));
    out.patternScale = newScale;
    return out;
}

std::optional<SurfaceAppearance> rotate(const SurfaceAppearance& appearance, double degrees) {
    if (!isProcedural(appearance)) return std::nullopt;
    if (!std::isfinite(degrees) || std::fabs(degrees) > 1e9) return std::nullopt;
    if (!std::isfinite(appearance.patternRotation)) return std::nullopt;
    // Reduces to -180..180 before the conversion to radians, so 450 turns the lines by 90.
    const double turn = std::remainder(degrees, 360.0);
    std::vector<HatchPatternLineDef> lines =
        normalizeHatchPatternDefinitions(appearance.patternLines, 1.0, turn * std::numbers::pi / 180.0);
    if (!validLines(lines)) return std::nullopt;
    SurfaceAppearance out = withLines(appearance, std::move(lines));
    // Stored in degrees and wrapped the same way: 170 plus 20 gives -170.
    out.patternRotation = std::remainder(appearance.patternRotation + degrees, 360.0);
    return out;
}

std::optional<SurfaceAppearance> match(const SurfaceAppearance& target, const SurfaceAppearance& source) {
    if (!isProcedural(source)) return std::nullopt;
    // Only the source must be procedural; the target may be of another kind and keeps its
    // remaining fields.
    SurfaceAppearance out = withLines(target, source.patternLines);
    out.kind = kPatternHatch;
    out.patternName = source.patternName;
    out.patternScale = source.patternScale;
    out.patternRotation = source.patternRotation;
    return out;
}

}  // namespace hatch_edit

}  // namespace ov
