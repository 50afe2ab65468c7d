/*
 * Checks the arithmetic on hatch line families and the editing functions built around it. The
 * first tests feed families to the normalize and transform functions and compare angle, origin,
 * offset and dashes with values worked out by hand. The hatch_edit tests then start from a
 * complete SurfaceAppearance and look at the optional that comes back: either an edited copy with
 * its cached segments cleared, or nothing when an input or a result is out of range. Stored
 * families already include the pattern's scale and rotation, so an edit applies just its own
 * factor or angle to them and updates the two stored numbers alongside.
 */
#include "core/drawing/hatch_pattern_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/drawing/hatch_pattern_catalog.h"
#include "core/geometry/hatch_pattern_transform.h"

namespace ov {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Angles here are in radians, while patternRotation and the angle given to hatch_edit::rotate are
// in degrees.
HatchPatternLineDef family(double angle, Vec2 origin, Vec2 offset, std::vector<double> dashes = {}) {
    return {angle, origin, offset, std::move(dashes)};
}

// Builds an appearance that passes as a pattern hatch, which takes kind 4. It carries one segment
// on purpose: without it, the checks that an edit empties hatchSegments would pass trivially.
SurfaceAppearance hatch(std::vector<HatchPatternLineDef> lines, double scale = 1, double rotation = 0) {
    SurfaceAppearance a;
    a.kind = 4;
    a.patternName = "ANSI31";
    a.patternScale = scale;
    a.patternRotation = rotation;
    a.patternLines = std::move(lines);
    a.hatchSegments = {{{0, 0}, {1, 1}}};
    return a;
}

void expectNear(Vec2 got, Vec2 want, double tol = 1e-12) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
}

TEST(NormalizeHatchPatternTest, ScalesThenRotatesAboutTheOrigin) {
    // At scale 2 the origin (1, 2) becomes (2, 4) and a quarter turn takes it to (-4, 2); the
    // offset (0, 3) goes through (0, 6) to (-6, 0). The dashes are scaled only, keeping sign and
    // the zero entry.
    const std::vector<HatchPatternLineDef> in{family(0.25, {1, 2}, {0, 3}, {2, -1, 0})};
    const auto out = normalizeHatchPatternDefinitions(in, 2, kPi / 2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0].angle, 0.25 + kPi / 2);
    expectNear(out[0].origin, {-4, 2});
    expectNear(out[0].offset, {-6, 0});
    EXPECT_EQ(out[0].dashes, (std::vector<double>{4, -2, 0}));

    // The built-in ANSI31 turned by a right angle at scale 2: 6.35 apart across its 135 degree lines.
    const auto ansi = normalizeHatchPatternDefinitions(pat::patternLines("ANSI31", 1, 0), 2, kPi / 2);
    EXPECT_NEAR(ansi[0].angle, 3 * kPi / 4, 1e-15);
    expectNear(ansi[0].offset, {-6.35 * std::sqrt(0.5), -6.35 * std::sqrt(0.5)});

    // Unusable arguments count as scale 1 and angle 0; no wrapping, no validation.
    for (const double bad : {0.0, -3.0, kNaN}) EXPECT_EQ(normalizeHatchPatternDefinitions(in, bad, 0), in);
    // An infinite angle would turn sine and cosine into NaN, so it has to be replaced before the
    // rotation.
    EXPECT_EQ(normalizeHatchPatternDefinitions(in, 1, kInf), in);
    EXPECT_DOUBLE_EQ(normalizeHatchPatternDefinitions(in, 1, 10 * kPi)[0].angle, 0.25 + 10 * kPi);
    // A zero offset is passed through without complaint; rejecting such families is left to
    // validLines.
    const std::vector<HatchPatternLineDef> broken{family(0, {0, 0}, {0, 0})};
    EXPECT_EQ(normalizeHatchPatternDefinitions(broken, 3, 0)[0].offset, (Vec2{0, 0}));
}

TEST(TransformHatchPatternTest, MapsLinesOntoTheImagesOfTheOldLines) {
    const std::vector<HatchPatternLineDef> in{family(kPi / 4, {1, 0}, {0, 3.175}, {1, -0.5})};

    // Mirror about the y axis: 45 degrees becomes 135, dashes keep their lengths.
    const auto mirrored = transformHatchPatternDefinitions(in, {{0, 0}, {-1, 0}, {0, 1}});
    // The three vectors of the map are the shift and the images of the x and y unit vectors. The
    // direction (0.71, 0.71) becomes (-0.71, 0.71), which is 135 degrees, and the offset has no x
    // part to flip.
    EXPECT_NEAR(mirrored[0].angle, 3 * kPi / 4, 1e-15);
    EXPECT_EQ(mirrored[0].offset, (Vec2{0, 3.175}));
    EXPECT_EQ(mirrored[0].origin, (Vec2{-1, 0}));
    EXPECT_NEAR(mirrored[0].dashes[0], 1, 1e-15);

    // Uniform scale by 2 and a shift: dashes double, origin maps as a point, offset as a vector.
    const auto scaled = transformHatchPatternDefinitions(in, {{5, 1}, {2, 0}, {0, 2}});
    EXPECT_NEAR(scaled[0].dashes[0], 2, 1e-15);
    EXPECT_NEAR(scaled[0].dashes[1], -1, 1e-15);
    // 5 + 2 * 1 = 7 and 1 + 2 * 0 = 1. The offset below leaves out the shift (5, 1), since it is a
    // difference between points.
    EXPECT_EQ(scaled[0].origin, (Vec2{7, 1}));
    EXPECT_EQ(scaled[0].offset, (Vec2{0, 6.35}));

    // A shear keeps every mapped line on the image of an old line.
    const AffineFunction2D shear{{0, 0}, {1, 0}, {0.5, 1}};
    const auto sheared = transformHatchPatternDefinitions(in, shear);
    for (int i = -2; i <= 2; ++i) {
        // A point 3 units along the i-th old line, so that the check covers direction as well as
        // position.
        const Vec2 oldPoint = in[0].origin + in[0].offset * i + Vec2{std::cos(in[0].angle), std::sin(in[0].angle)} * 3;
        const Vec2 image = shear.apply(oldPoint);
        const Vec2 base = sheared[0].origin + sheared[0].offset * i;
        // The cross product with the new unit direction is the distance of the mapped point from
        // the i-th new line; zero means it lies on it.
        EXPECT_NEAR(cross({std::cos(sheared[0].angle), std::sin(sheared[0].angle)}, image - base), 0, 1e-12);
    }

    // Squashing the line direction to 1e-19 keeps the angle and shrinks the dashes.
    const std::vector<HatchPatternLineDef> flat{family(0, {0, 0}, {0, 1}, {1, -1})};
    const auto squashed = transformHatchPatternDefinitions(flat, {{0, 0}, {1e-19, 0}, {0, 1}});
    // The mapped direction (1e-19, 0) is tiny but still has a direction, so it must not be treated
    // as zero length.
    EXPECT_EQ(squashed[0].angle, 0);
    EXPECT_DOUBLE_EQ(squashed[0].dashes[0], 1e-19);
}

TEST(HatchEditTest, ValidLinesLimits) {
    // Both upper limits at once: 64 families with 64 dashes each are allowed, and 65 of either is
    // refused.
    const auto ok = family(0, {0, 0}, {0, 1}, std::vector<double>(64, 1.0));
    EXPECT_TRUE(hatch_edit::validLines(std::vector<HatchPatternLineDef>(64, ok)));
    EXPECT_FALSE(hatch_edit::validLines({}));
    EXPECT_FALSE(hatch_edit::validLines(std::vector<HatchPatternLineDef>(65, ok)));
    // Each entry breaks one rule: too many dashes, an offset that is too short, or a number that
    // is not finite. They are tested behind a valid family, so looking at the first one alone
    // would not be enough.
    const HatchPatternLineDef bad[] = {
        family(0, {0, 0}, {0, 1}, std::vector<double>(65, 1.0)),
        family(0, {0, 0}, {1e-11, 0}),
        family(0, {0, 0}, {0, 1}, {1, kNaN}),
        family(kNaN, {0, 0}, {0, 1}),
        family(0, {kInf, 0}, {0, 1}),
        family(0, {0, 0}, {0, kInf}),
    };
    for (const auto& b : bad) EXPECT_FALSE(hatch_edit::validLines(std::vector<HatchPatternLineDef>{ok, b}));
    // Spacing across the lines is not this check's concern: an offset along the line passes.
    EXPECT_TRUE(hatch_edit::validLines(std::vector<HatchPatternLineDef>{family(0, {0, 0}, {1, 0})}));

    SurfaceAppearance a = hatch({ok});
    EXPECT_TRUE(hatch_edit::isProcedural(a));
    a.kind = 3;
    EXPECT_FALSE(hatch_edit::isProcedural(a));
}

TEST(HatchEditTest, ScaleChecksTheResultingScale) {
    // The stored scale is 3, yet the offset goes from 2 to 4 and not to 12: the families already
    // contain the 3, so only the factor 2 is applied.
    const auto base = hatch({family(0, {1, 0}, {0, 2}, {1, -1})}, 3);
    const auto scaled = hatch_edit::scale(base, 2);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->patternScale, 6);
    EXPECT_EQ(scaled->patternLines[0].offset, (Vec2{0, 4}));
    EXPECT_EQ(scaled->patternLines[0].origin, (Vec2{2, 0}));
    EXPECT_EQ(scaled->patternLines[0].dashes, (std::vector<double>{2, -2}));
    EXPECT_TRUE(scaled->hatchSegments.empty());
    EXPECT_EQ(scaled->patternName, "ANSI31");

    // 6e8 * 2 = 1.2e9 exceeds the limit of 1e9 although the factor itself is fine. A stored scale
    // of NaN is refused even with factor 1.
    EXPECT_FALSE(hatch_edit::scale(hatch(base.patternLines, 6e8), 2));
    EXPECT_FALSE(hatch_edit::scale(hatch(base.patternLines, 1), 1e-10));
    EXPECT_FALSE(hatch_edit::scale(hatch(base.patternLines, kNaN), 1));
    for (const double f : {0.0, -1.0, 1.5e9, kNaN, kInf}) EXPECT_FALSE(hatch_edit::scale(base, f)) << f;
    // The product 1e9 is still allowed, so the upper limit is inclusive.
    EXPECT_TRUE(hatch_edit::scale(hatch(base.patternLines, 1), 1e9));
    // A family that the scaling would shrink below the offset limit is refused.
    EXPECT_FALSE(hatch_edit::scale(hatch({family(0, {0, 0}, {0, 1e-9})}, 1), 1e-2));
    // Its families stay valid, so the refusal is due to the kind alone.
    SurfaceAppearance notHatch = base;
    notHatch.kind = 2;
    EXPECT_FALSE(hatch_edit::scale(notHatch, 2));
}

TEST(HatchEditTest, RotateUsesTheIeeeRemainder) {
    const auto base = hatch({family(0, {1, 0}, {0, 1})}, 1, 10);
    const auto r = hatch_edit::rotate(base, 540);
    ASSERT_TRUE(r);
    // 540 / 360 = 1.5 lies halfway, and the IEEE remainder rounds that to the even quotient 2,
    // giving 540 - 720 = -180 and 10 - 180 = -170. With fmod it would be +180 and 190.
    EXPECT_DOUBLE_EQ(r->patternRotation, -170);
    EXPECT_DOUBLE_EQ(r->patternLines[0].angle, -kPi);  // 540 = 2 x 360 - 180
    expectNear(r->patternLines[0].origin, {-1, 0});
    EXPECT_TRUE(r->hatchSegments.empty());

    // The limit of 1e9 degrees is inclusive. The refusals below cover the angle, the stored
    // rotation and a hatch without families.
    EXPECT_TRUE(hatch_edit::rotate(base, 1e9));
    EXPECT_FALSE(hatch_edit::rotate(base, 1.5e9));
    EXPECT_FALSE(hatch_edit::rotate(base, kNaN));
    EXPECT_FALSE(hatch_edit::rotate(hatch(base.patternLines, 1, kInf), 10));
    EXPECT_FALSE(hatch_edit::rotate(hatch({}), 10));
}

TEST(HatchEditTest, MatchCopiesThePatternOnly) {
    // Target and source differ in every field checked below, so each expectation shows which side
    // the value came from.
    auto source = hatch({family(1, {0, 0}, {0, 2})}, 5, 30);
    source.patternName = "AR-BRSTD";
    SurfaceAppearance target;
    target.kind = 3;
    target.baseColor = 0x123456;
    target.materialTexts[0] = "oak";
    // These segments belong to the target's old look and must be gone after the match.
    target.hatchSegments = {{{0, 0}, {2, 2}}};
    const auto m = hatch_edit::match(target, source);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, 4);
    EXPECT_EQ(m->patternName, "AR-BRSTD");
    EXPECT_EQ(m->patternScale, 5);
    EXPECT_EQ(m->patternRotation, 30);
    // The families are taken over as they are; applying the copied scale 5 and rotation 30 again
    // would count them twice.
    EXPECT_EQ(m->patternLines, source.patternLines);
    EXPECT_EQ(m->baseColor, 0x123456u);
    EXPECT_EQ(m->materialTexts[0], "oak");
    EXPECT_TRUE(m->hatchSegments.empty());

    auto empty = source;
    // A source without families has no pattern to give, so the match is refused even though its
    // kind is 4.
    empty.patternLines.clear();
    EXPECT_FALSE(hatch_edit::match(target, empty));
}

}  // namespace
}  // namespace ov
