/*
 * Checks how preserveImportedCurveAsPrototype turns a curve entity into a block: one definition
 * with the curve as its member and one instance that shows it. It returns the definition id and
 * the instance id as a pair, or nothing when the entity isn't a live curve. The second test makes
 * sure that such a refusal leaves both the style and the block table as they were.
 */
#include "exchange/imported_curve_prototype.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/document/document.h"
#include "core/geometry/entity.h"

namespace ov {
namespace {

// An open arch whose points span x to x + 2 and 0 to 1, so the expected bounds follow directly
// from x.
std::uint64_t addCurve(Document& doc, double x) {
    const std::vector<Vec2> pts{{x, 0}, {x + 1, 1}, {x + 2, 0}};
    return doc.geometry.addPath(pts, false, EntityType::Curve, doc.currentEntityStyle());
}

TEST(ImportedCurvePrototype, CurveBecomesTheOneMemberOfItsOwnBlockShownByOneIdentityInstance) {
    Document doc;
    // Uses up ids 1 to 41, so the curve gets 42 and the block name shows that it takes the entity
    // id, not a running count of curves.
    for (int i = 0; i < 41; ++i) doc.geometry.addLine({0, 0}, {1, 0}, {});
    const std::uint64_t id = addCurve(doc, 5);
    ASSERT_EQ(id, 42u);
    const auto made = preserveImportedCurveAsPrototype(doc, id, "SVG", "SVG:plan.svg:1");
    ASSERT_TRUE(made);
    const BlockDefinition* def = doc.blocks.definition(made->first);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->name, "SVG_CURVE_42");
    EXPECT_EQ(def->handle, "SVG:plan.svg:1");
    ASSERT_EQ(def->components.size(), 1u);
    EXPECT_EQ(def->components[0].entityId, id);
    EXPECT_EQ(def->components[0].sourceType, "SVG_CURVE_SOURCE");
    EXPECT_EQ(def->components[0].sourceName, "SVG:plan.svg:1");
    EXPECT_TRUE(def->boundsValid);
    // Lowest x and y, then highest x and y, of the points (5,0), (6,1) and (7,0).
    EXPECT_EQ(def->bounds, (std::array<float, 4>{5, 0, 7, 1}));

    const BlockInstance* inst = doc.blocks.instance(made->second);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->definitionId, made->first);
    EXPECT_EQ(inst->parent, 0u);
    EXPECT_EQ(inst->transform, AffineFunction2D{});
    EXPECT_EQ(inst->handle, "SVG:plan.svg:1");
    // The flag takes the curve itself out of selection; it is reached through its instance from
    // now on.
    EXPECT_TRUE(doc.geometry.styleOf(id).flags & style_flags::kComponentOnly);
    EXPECT_FALSE(doc.entitySelectable(id));

    // A second curve gets a definition of its own; an empty prefix reads "IMPORT".
    const std::uint64_t second = addCurve(doc, 10);
    const auto other = preserveImportedCurveAsPrototype(doc, second, "", "x");
    ASSERT_TRUE(other);
    EXPECT_NE(other->first, made->first);
    EXPECT_NE(other->second, made->second);
    EXPECT_EQ(doc.blocks.definition(other->first)->name, "IMPORT_CURVE_43");
    EXPECT_EQ(doc.blocks.definition(other->first)->components[0].sourceType, "IMPORT_CURVE_SOURCE");
}

TEST(ImportedCurvePrototype, AnythingButALiveCurveIsLeftAsItIs) {
    Document doc;
    const std::vector<Vec2> pts{{0, 0}, {1, 1}};
    const std::uint64_t line = doc.geometry.addLine({0, 0}, {1, 0}, {});
    const std::uint64_t polyline = doc.geometry.addPath(pts, false, EntityType::Polyline, {});
    const std::uint64_t text = doc.geometry.addText({0, 0}, "t", 1, 0, {});
    const std::uint64_t erased = addCurve(doc, 0);
    doc.geometry.erase(erased);
    // The erased curve had the right type, so it shows that type alone isn't enough. Ids 0 and 999
    // belong to no entity here, and the call must refuse them too.
    for (const std::uint64_t id : {line, polyline, text, erased, std::uint64_t{0}, std::uint64_t{999}}) {
        const EntityStyle before = doc.geometry.styleOf(id);
        EXPECT_FALSE(preserveImportedCurveAsPrototype(doc, id, "SVG", "x")) << id;
        // A refusal must come before the style is changed, or the entity would be hidden without a
        // block to show it.
        EXPECT_EQ(doc.geometry.styleOf(id), before);
    }
    EXPECT_EQ(doc.blocks.definitions.size(), 0u);
}

}  // namespace
}  // namespace ov
