// 2.5D shadow projection: shadow length and direction from the sun, edges per entity kind, block instance
// heights, layer states, the limit and the clip box.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/compute/shadow_projection.h"
#include "core/document/document.h"

namespace ov {
namespace {

using compute::solar25d::project;
using compute::solar25d::ShadowQuad;

class ShadowTest : public ::testing::Test {
protected:
    std::uint64_t wall(double height) {
        const std::uint64_t id = doc.geometry.addLine({0, 0}, {10, 0}, {});
        doc.entitySolarHeights[id] = height;
        return id;
    }
    Document doc;
};

TEST_F(ShadowTest, LengthAndDirectionFollowTheSun) {
    const std::uint64_t id = wall(3000);
    EXPECT_TRUE(project(doc, 180, 0.5, nullptr, 10).empty());  // at or below 0.5 degrees: no shadows
    const std::vector<ShadowQuad> low = project(doc, 180, 0.6, nullptr, 10);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0].entityId, id);
    EXPECT_EQ(low[0].instanceId, 0u);
    // Sun due south: the shadow falls towards +Y, 3000 / tan(0.6 degrees) long.
    EXPECT_NEAR(low[0].corners[3].x, 0.0, 1e-6);
    EXPECT_NEAR(low[0].corners[3].y, 286468.4, 0.05);
    EXPECT_EQ(low[0].corners[0], (Vec2{0, 0}));
    EXPECT_EQ(low[0].corners[1], (Vec2{10, 0}));

    const std::vector<ShadowQuad> east = project(doc, 90, 45, nullptr, 10);
    ASSERT_EQ(east.size(), 1u);
    EXPECT_NEAR(east[0].corners[2].x, 10 - 3000, 1e-6);  // sun in the east: towards -X
    EXPECT_NEAR(east[0].corners[2].y, 0, 1e-6);

    const std::vector<ShadowQuad> noon = project(doc, 0, 90, nullptr, 10);
    ASSERT_EQ(noon.size(), 1u);
    EXPECT_LT(length(noon[0].corners[3] - noon[0].corners[0]), 1e-9);
    EXPECT_TRUE(project(doc, 0, 90.5, nullptr, 10).empty());
}

TEST_F(ShadowTest, UnusableHeightsCastNothing) {
    for (double h : {0.0, -5.0, 2e12, std::nan("")}) {
        doc.entitySolarHeights.clear();
        wall(h);
        EXPECT_TRUE(project(doc, 180, 30, nullptr, 10).empty()) << h;
    }
}

TEST_F(ShadowTest, EdgesPerKind) {
    const std::vector<Vec2> tri{{0, 0}, {10, 0}, {0, 10}};
    const std::uint64_t closed = doc.geometry.addPath(tri, true, EntityType::Polyline, {});
    const std::uint64_t open = doc.geometry.addPath(tri, false, EntityType::Polyline, {});
    const std::vector<Vec2> two{{0, 0}, {10, 0}};
    const std::uint64_t closedTwo = doc.geometry.addPath(two, true, EntityType::Polyline, {});
    const std::uint64_t surface = doc.geometry.addSurface({{{0, 0}, {4, 0}, {4, 4}, {0, 4}}}, {}, {});
    const std::uint64_t text = doc.geometry.addText({0, 0}, "T", 1, 0, {});
    const std::uint64_t point = doc.geometry.addPoint({1, 1}, {});
    const std::vector<std::pair<std::uint64_t, std::size_t>> cases{{closed, 3},  {open, 2}, {closedTwo, 1},
                                                                   {surface, 4}, {text, 0}, {point, 0}};
    for (const auto& [id, edges] : cases) {
        doc.entitySolarHeights = {{id, 10.0}};
        EXPECT_EQ(project(doc, 200, 40, nullptr, 100).size(), edges) << id;
    }
}

TEST_F(ShadowTest, LayerStatesBlockHeightsLimitAndClip) {
    const std::uint32_t off = *doc.layers.create("OFF");
    doc.layers.setOn(off, false);
    EntityStyle onOff;
    onOff.layer = off;
    const std::uint64_t hidden = doc.geometry.addLine({0, 0}, {5, 0}, onOff);
    doc.entitySolarHeights[hidden] = 10;
    EXPECT_TRUE(project(doc, 180, 30, nullptr, 10).empty());

    // The same entity inside a block instance is skipped by its own layer; a visible member casts.
    EntityStyle member;
    member.flags |= style_flags::kComponentOnly;
    const std::uint64_t visible = doc.geometry.addLine({0, 0}, {0, 5}, member);
    const std::vector<std::uint64_t> ents{hidden, visible};
    const std::uint32_t def = doc.blocks.define("B", ents);
    const std::uint64_t inst = doc.blocks.instantiate(def, {{100, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    doc.instanceSolarHeights[inst] = 10;
    doc.entitySolarHeights[visible] = 10;  // a member's own height is not used: it is drawn only in blocks
    const std::vector<ShadowQuad> fromBlock = project(doc, 180, 30, nullptr, 10);
    ASSERT_EQ(fromBlock.size(), 1u);
    EXPECT_EQ(fromBlock[0].entityId, visible);
    EXPECT_EQ(fromBlock[0].instanceId, inst);
    EXPECT_EQ(fromBlock[0].corners[0], (Vec2{100, 0}));

    // Limit 1 with many edges; clip boxes that miss, and that merely touch.
    for (int i = 0; i < 5; ++i) doc.entitySolarHeights[doc.geometry.addLine({0, 0}, {0, 1.0 + i}, {})] = 10;
    EXPECT_EQ(project(doc, 180, 30, nullptr, 1).size(), 1u);
    EXPECT_EQ(project(doc, 180, 30, nullptr, 1000000).capacity(), 256u);
    const double len = 10 / std::tan(30 * (std::numbers::pi / 180.0));
    const Aabb2 away{200, 200, 300, 300};
    EXPECT_TRUE(project(doc, 180, 30, &away, 100).empty());
    const Aabb2 touching{100, 5 + len, 120, 200};  // meets only the top of the member's shadow
    const std::vector<ShadowQuad> touched = project(doc, 180, 30, &touching, 100);
    ASSERT_EQ(touched.size(), 1u);
    EXPECT_EQ(touched[0].instanceId, inst);
}

}  // namespace
}  // namespace ov
