// Objects of an imported drawing, on leaves built by hand: pick distances per primitive kind, rectangle
// selection with the merge of one object's primitives, and what happens without an imported drawing.

#include <gtest/gtest.h>

#include "core/interaction/picking.h"
#include "core/interaction/window_selection.h"
#include "selection_fixture.h"
#include "selection_query.h"

namespace ov {
namespace {

using namespace ov::testing;
using selection_query::semanticLeafCrossesWindow;
using selection_query::semanticLeafPickDistance;

constexpr std::uint64_t kTop = 1ull << 63;

DwgCachedPrimitive textPrimitive(const std::string& text, double height, double rotation = 0, double width = 0) {
    DwgCachedPrimitive p;
    p.kind = 4;
    p.text = text;
    p.textHeight = height;
    p.textRotation = rotation;
    p.textWidth = width;
    return p;
}

DwgCachedPrimitive arcPrimitive(Vec2 centre, double radius, double start, double end) {
    DwgCachedPrimitive p;
    p.kind = 3;
    p.p0 = centre;
    p.radius = radius;
    p.startAngle = start;
    p.endAngle = end;
    return p;
}

class SemanticTest : public ::testing::Test {
protected:
    SemanticTest() : l(addStateLayers(doc)) { doc.semanticStore = store; }
    // The view of one leaf as the store hands it out.
    template <class F>
    void withView(const HandBuiltSemanticStore::Leaf& leaf, F&& f) {
        HandBuiltSemanticStore one;
        one.leaves.push_back(leaf);
        bool seen = false;
        one.visitVisible(
            {-1e300, -1e300, 1e300, 1e300},
            [&](const DwgSemanticLeafView& v) {
                seen = true;
                f(v);
            },
            0);
        ASSERT_TRUE(seen);
    }
    double distance(const HandBuiltSemanticStore::Leaf& leaf, Vec2 p, double tol = 0.5) {
        double d = -1;
        withView(leaf, [&](const DwgSemanticLeafView& v) { d = semanticLeafPickDistance(doc, v, p, tol); });
        return d;
    }
    bool crosses(const HandBuiltSemanticStore::Leaf& leaf, Aabb2 w) {
        bool c = false;
        withView(leaf, [&](const DwgSemanticLeafView& v) { c = semanticLeafCrossesWindow(v, w); });
        return c;
    }
    Document doc;
    Layers l;
    std::shared_ptr<HandBuiltSemanticStore> store = std::make_shared<HandBuiltSemanticStore>();
};

TEST_F(SemanticTest, PickDistancesPerPrimitiveKind) {
    auto& line = store->add(importedLine({0, 0}, {10, 0}), {0, 0, 10, 0}, kTop | 1);
    EXPECT_DOUBLE_EQ(distance(line, {5, 0.3}), 0.3);
    line.transform = translation({0, 100});
    EXPECT_NEAR(distance(line, {5, 100.3}), 0.3, 1e-12);

    // A zero sweep is a chord of length 0 at the start angle.
    auto& arc = store->add(arcPrimitive({0, 0}, 5, kPi / 2, kPi / 2), {0, 5, 0, 5}, kTop | 2);
    EXPECT_NEAR(distance(arc, {0, 5.25}), 0.25, 1e-12);
    EXPECT_NEAR(distance(arc, {-5, 0}), std::hypot(5.0, 5.0), 1e-12);
    arc.primitive->endAngle = 2 * kPi + kPi / 2;
    EXPECT_NEAR(distance(arc, {-5.1, 0}), 0.1, 1e-2);

    // Text: an oriented box, width from the text (or its override) when none is stored.
    auto& text = store->add(textPrimitive("abcd", 10), {0, 0, 28.8, 10}, kTop | 3);
    EXPECT_EQ(distance(text, {28, 5}), 0);
    EXPECT_TRUE(std::isinf(distance(text, {30, 5})));
    EXPECT_EQ(distance(text, {29.2, 5}), 0);  // within the tolerance of 0.5
    text.attribute = "ab";
    EXPECT_TRUE(std::isinf(distance(text, {20, 5})));
    text.primitive->text.clear();
    text.attribute = "";
    EXPECT_TRUE(std::isinf(distance(text, {1, 1})));  // nothing to show
    text.primitive->text = "abcd";
    text.attribute.reset();
    text.transform = {{0, 0}, {1, 0}, {0, 0}};  // squashed to nothing
    EXPECT_TRUE(std::isinf(distance(text, {1, 0})));
    text.transform = similarity({100, 0}, kPi / 2, 2);  // rotated, doubled: up the y axis, 57.6 long
    EXPECT_EQ(distance(text, {95, 50}), 0);
    EXPECT_TRUE(std::isinf(distance(text, {95, 60})));

    // Fill: even-odd over its loops; near an edge it is picked by the edge distance.
    DwgCachedPrimitive fill;
    fill.kind = 5;
    fill.loops = {rectangle(0, 0, 10, 10), rectangle(3, 3, 7, 7)};
    auto& ring = store->add(fill, {0, 0, 10, 10}, kTop | 4);
    EXPECT_EQ(distance(ring, {1, 5}), 0);
    EXPECT_NEAR(distance(ring, {5, 5}), 2, 1e-12);
    EXPECT_NEAR(distance(ring, {5, 3.2}), 0.2, 1e-12);
    ring.primitive->loops.clear();
    EXPECT_TRUE(std::isinf(distance(ring, {1, 5})));

    // Hidden layers and leaves without a primitive are skipped.
    line.primitive->style.layer = l.frozen;
    EXPECT_TRUE(std::isinf(distance(line, {5, 100})));
    line.primitive->style.layer = l.locked;
    EXPECT_EQ(distance(line, {5, 100}), 0);
    line.primitive.reset();
    EXPECT_TRUE(std::isinf(distance(line, {5, 100})));
}

TEST_F(SemanticTest, ClipsOfTheLeafCutWhatCanBePicked) {
    const ClipRegion keep = normalizeClipRegion(true, false, rectangle(-1, -1, 5, 1), 1);
    auto& line = store->add(importedLine({0, 0}, {10, 0}), {0, 0, 10, 0}, kTop | 1);
    line.clips = {{&keep, {}, 9}};
    EXPECT_NEAR(distance(line, {4, 0.2}), 0.2, 1e-12);
    EXPECT_TRUE(std::isinf(distance(line, {8, 0.2})));  // the query box misses the kept area
    EXPECT_NEAR(distance(line, {5.4, 0}), 0.4, 1e-12);
    EXPECT_TRUE(crosses(line, {4, -1, 6, 1}));
    EXPECT_FALSE(crosses(line, {6, -1, 8, 1}));
}

TEST_F(SemanticTest, CrossingPerPrimitiveKind) {
    // A full circle of radius 1: sampled at 202 pieces, so a window just inside the circle still misses it.
    auto& circle = store->add(arcPrimitive({0, 0}, 1, 0, 2 * kPi), {-1, -1, 1, 1}, kTop | 1);
    EXPECT_TRUE(crosses(circle, {0.99, -0.01, 1.5, 0.01}));
    EXPECT_FALSE(crosses(circle, {-0.5, -0.5, 0.5, 0.5}));
    DwgCachedPrimitive fill;
    fill.kind = 5;
    fill.loops = {rectangle(0, 0, 10, 10), rectangle(3, 3, 7, 7)};
    auto& ring = store->add(fill, {0, 0, 10, 10}, kTop | 2);
    EXPECT_FALSE(crosses(ring, {4, 4, 6, 6}));
    EXPECT_TRUE(crosses(ring, {1, 1, 2, 2}));
    auto& text = store->add(textPrimitive("ab", 10), {0, 0, 14.4, 10}, kTop | 3);
    EXPECT_TRUE(crosses(text, {5, 5, 6, 6}));
    text.attribute = "";
    EXPECT_TRUE(crosses(text, {5, 5, 6, 6}));  // its own string, width 0.72 x height
    EXPECT_FALSE(crosses(text, {7.3, 5, 8, 6}));
    text.primitive->text.clear();
    EXPECT_FALSE(crosses(text, {1, 1, 2, 2}));
    DwgCachedPrimitive point;
    point.kind = 1;
    point.p0 = {3, 3};
    auto& dot = store->add(point, {3, 3, 3, 3}, kTop | 4);
    EXPECT_TRUE(crosses(dot, {3, 3, 4, 4}));
    EXPECT_FALSE(crosses(dot, {3.1, 3, 4, 4}));
    DwgCachedPrimitive closed;
    closed.kind = 2;
    closed.points = {{0, 0}, {10, 0}, {10, 10}};
    closed.closed = true;
    auto& tri = store->add(closed, {0, 0, 10, 10}, kTop | 5);
    EXPECT_TRUE(crosses(tri, {4, 4.5, 6, 5.5}));  // the closing edge
    EXPECT_FALSE(crosses(tri, {7, 2, 8, 3}));
}

TEST_F(SemanticTest, RectangleSelectionMergesPrimitivesOfOneObject) {
    // Two primitives reached through one outer block reference, two placed directly with one source entity,
    // and two of one source entity on different occurrence paths.
    store->add(importedLine({0, 0}, {1, 0}), {0, 0, 1, 0}, kTop | 1, 11, 100);
    store->add(importedLine({2, 0}, {3, 0}), {2, 0, 3, 0}, kTop | 2, 12, 100);
    store->add(importedLine({0, 5}, {1, 5}), {0, 5, 1, 5}, kTop | 3);
    store->add(importedLine({2, 5}, {4, 5}), {2, 5, 4, 5}, kTop | 3);
    store->add(importedLine({0, 9}, {1, 9}), {0, 9, 1, 9}, kTop | 4, 21);
    store->add(importedLine({2, 9}, {3, 9}), {2, 9, 3, 9}, kTop | 4, 22);
    store->add(importedLine({0, 20}, {1, 20}, l.frozen), {0, 20, 1, 20}, kTop | 5);
    store->add(importedLine({0, 30}, {1, 30}, l.locked), {0, 30, 1, 30}, kTop | 6);
    const auto refs = selectSemanticByBounds(doc, {-1, -1, 10, 40}, true);
    ASSERT_EQ(refs.size(), 5u);
    EXPECT_EQ(refs[0].selectionKey, 100u);
    EXPECT_EQ(refs[0].worldBox, (Aabb2{0, 0, 3, 0}));
    EXPECT_EQ(refs[0].pickPoint, (Vec2{0.5, 0}));  // the centre of the first primitive
    EXPECT_DOUBLE_EQ(refs[0].pickTolerance, 0.05);
    EXPECT_EQ(refs[1].worldBox, (Aabb2{0, 5, 4, 5}));
    EXPECT_EQ(refs[2].instanceKey, 21u);
    EXPECT_EQ(refs[3].instanceKey, 22u);
    EXPECT_EQ(refs[4].semanticId, kTop | 6);  // locked layers select, frozen ones do not
    // Window mode takes a primitive only with its whole box inside.
    const auto inside = selectSemanticByBounds(doc, {-1, -1, 2.5, 6}, false);
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[0].worldBox, (Aabb2{0, 0, 1, 0}));
    EXPECT_EQ(inside[1].worldBox, (Aabb2{0, 5, 1, 5}));
}

TEST_F(SemanticTest, NoImportedDrawingOrAReferenceEditGivesNothing) {
    store->add(importedLine({0, 0}, {10, 0}), {0, 0, 10, 0}, kTop | 1, 5, 7);
    const auto ref = nearestSemanticSelectable(doc, {5, 0.2}, 0.5);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->semanticId, kTop | 1);
    EXPECT_EQ(ref->instanceKey, 5u);
    EXPECT_EQ(ref->selectionKey, 7u);
    EXPECT_EQ(ref->pickPoint, (Vec2{5, 0.2}));
    EXPECT_EQ(ref->pickTolerance, 0.5);
    EXPECT_EQ(ref->worldBox, (Aabb2{0, 0, 10, 0}));
    EXPECT_EQ(selectLogicalByBounds(doc, {-1, -1, 1, 1}, true).semantic.size(), 1u);
    doc.xrefEditInstance = 3;
    EXPECT_FALSE(nearestSemanticSelectable(doc, {5, 0.2}, 0.5));
    EXPECT_TRUE(selectSemanticByBounds(doc, {-1, -1, 1, 1}, true).empty());
    doc.xrefEditInstance = 0;
    doc.semanticStore.reset();
    EXPECT_FALSE(nearestSemanticSelectable(doc, {5, 0.2}, 0.5));
    EXPECT_TRUE(selectSemanticByBounds(doc, {-1, -1, 1, 1}, true).empty());
    EXPECT_FALSE(selectSemanticByResolvedColor(doc, *ref));
}

TEST_F(SemanticTest, FirstVisitedLeafWinsATie) {
    store->add(importedLine({0, -1}, {10, -1}), {0, -1, 10, -1}, kTop | 1);
    store->add(importedLine({0, 1}, {10, 1}), {0, 1, 10, 1}, kTop | 2);
    EXPECT_EQ(nearestSemanticSelectable(doc, {5, 0}, 2)->semanticId, kTop | 1);
    EXPECT_EQ(nearestSemanticSelectable(doc, {5, 0.5}, 2)->semanticId, kTop | 2);
    EXPECT_EQ(store->visits, 2u);
}

}  // namespace
}  // namespace ov
