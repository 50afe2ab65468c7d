#include "core/document/resolved_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/document/document.h"
#include "core/geometry/entity.h"

namespace ov {
namespace {

EntityStyle memberStyle(std::uint32_t color = 0xFFFFFF) {
    EntityStyle s;
    s.color = color;
    s.flags |= style_flags::kComponentOnly;
    return s;
}

AffineFunction2D placement(double x, double y, double degrees) {
    const double r = degrees * std::numbers::pi / 180.0;
    return {{x, y}, {std::cos(r), std::sin(r)}, {-std::sin(r), std::cos(r)}};
}

void expectNear(Vec2 p, double x, double y) {
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}

// A definition OUTER holds a point, an attribute definition (a tagged text) and INNER (one line) placed 10 to the
// right; OUTER is placed twice at the top level, and the second placement carries a text value with a placement of its
// own.
struct NestedBlocks {
    Document doc;
    std::uint64_t own = 0;
    std::uint64_t innerLine = 0, outerPoint = 0, outerText = 0;
    std::uint64_t first = 0, second = 0;

    NestedBlocks() {
        own = doc.geometry.addLine({-1, -1}, {-2, -2}, {});
        innerLine = doc.geometry.addLine({0, 0}, {1, 0}, memberStyle(0xFF0000));
        outerPoint = doc.geometry.addPoint({0, 0}, memberStyle());
        outerText = doc.geometry.addText({0, 2}, "DEFAULT", 2.5, 0.0, memberStyle());
        BlockManager& blocks = doc.blocks;
        const std::uint32_t inner = blocks.define("INNER", std::vector<std::uint64_t>{innerLine});
        const std::uint32_t outer = blocks.define("OUTER", std::vector<std::uint64_t>{outerPoint, outerText});
        EXPECT_NE(blocks.addBlockComponent(outer, inner, placement(10, 0, 0), ""), 0u);
        for (const BlockComponent& c : blocks.definition(outer)->components) {
            if (c.entityId == outerText) {
                EXPECT_TRUE(blocks.setComponentAttributeTag(c.id, "ROOM"));
            }
        }
        first = blocks.instantiate(outer, placement(100, 0, 0), 0, 0, "");
        second = blocks.instantiate(outer, placement(0, 100, 90), 0, 0, "");
        BlockAttributeValue value;
        value.tag = "ROOM";
        value.value = "KITCHEN";
        value.hasTransform = true;
        value.transform = placement(0, 5, 0);
        EXPECT_TRUE(blocks.setInstanceAttributes(second, std::vector<BlockAttributeValue>{value}));
    }
};

TEST(MaterializeResolvedGeometry, EveryTopLevelInstanceBecomesWorldCopiesAndMembersAreGone) {
    NestedBlocks f;
    const std::uint64_t before = f.doc.geometry.liveCount();
    const GeometryStore g = materializeResolvedGeometry(f.doc);

    // The document is untouched.
    EXPECT_EQ(f.doc.geometry.liveCount(), before);
    EXPECT_TRUE(f.doc.geometry.exists(f.innerLine));

    // Its own line keeps its id; the members are erased; two instances of three leaves each are added, but for
    // the attribute text of the first, which has no value for it: a definition shows only through a value.
    EXPECT_TRUE(g.exists(f.own));
    for (const std::uint64_t member : {f.innerLine, f.outerPoint, f.outerText}) EXPECT_FALSE(g.exists(member));
    ASSERT_EQ(g.liveCount(), 1u + 5u);

    std::vector<LineRec> lines;
    std::vector<PointRec> points;
    std::vector<TextRec> texts;
    for (const std::uint64_t id : g.entityIds()) {
        EXPECT_EQ(g.styleOf(id).flags & style_flags::kComponentOnly, 0) << id;
        if (id == f.own) continue;
        EXPECT_GE(id, f.doc.geometry.nextId);  // fresh ids, after every id the document has used
        if (const auto l = g.line(id)) lines.push_back(*l);
        if (const auto p = g.point(id)) points.push_back(*p);
        if (const auto t = g.text(id)) texts.push_back(*t);
    }
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(points.size(), 2u);
    ASSERT_EQ(texts.size(), 1u);

    // Instance order, and inside each the definition's component order: point, text, then the nested line.
    expectNear(points[0].position, 100, 0);
    expectNear(points[1].position, 0, 100);
    expectNear(lines[0].a, 110, 0);
    expectNear(lines[0].b, 111, 0);
    expectNear(lines[1].a, 0, 110);
    expectNear(lines[1].b, 0, 111);
    EXPECT_EQ(lines[0].style.color, 0xFF0000u);

    // The value's placement is applied first, inside the rotated instance.
    EXPECT_EQ(texts[0].text, "KITCHEN");
    expectNear(texts[0].position, -7, 100);
    EXPECT_NEAR(texts[0].rotation, std::numbers::pi / 2, 1e-12);
}

TEST(MaterializeResolvedGeometry, NestedInstancesStandForTheirComponentsAndCyclesAreSkipped) {
    NestedBlocks f;
    BlockManager& blocks = f.doc.blocks;
    const std::uint32_t outer = blocks.definitionByName("OUTER")->id;
    const std::uint32_t inner = blocks.definitionByName("INNER")->id;
    std::uint64_t nestedComponent = 0;
    for (const BlockComponent& c : blocks.definition(outer)->components)
        if (c.kind == BlockComponent::kBlock) nestedComponent = c.id;
    // The first instance moves its copy of INNER through an instance of its own.
    blocks.instantiate(inner, placement(0, 50, 0), f.first, nestedComponent, "");
    // INNER reaching OUTER again is a cycle the walk does not follow.
    ASSERT_NE(blocks.addImportedBlockComponent(inner, outer, placement(0, 0, 0), ""), 0u);

    const GeometryStore g = materializeResolvedGeometry(f.doc);
    std::vector<LineRec> lines;
    for (const std::uint64_t id : g.entityIds())
        if (const auto l = g.line(id); l && id != f.own) lines.push_back(*l);
    ASSERT_EQ(lines.size(), 2u);
    expectNear(lines[0].a, 100, 50);  // the nested instance's own placement, not the component's
    expectNear(lines[1].a, 0, 110);
}

TEST(MaterializeResolvedGeometry, ADrawingWithoutBlocksIsACopy) {
    Document doc;
    doc.geometry.addLine({0, 0}, {1, 1}, {});
    doc.geometry.addText({1, 2}, "A", 1, 0, {});
    const GeometryStore g = materializeResolvedGeometry(doc);
    EXPECT_EQ(std::vector<std::uint64_t>(g.entityIds().begin(), g.entityIds().end()),
              std::vector<std::uint64_t>(doc.geometry.entityIds().begin(), doc.geometry.entityIds().end()));
}

}  // namespace
}  // namespace ov
