// Objects of an imported drawing, on leaves of real staged drawings: pick distances per primitive kind, rectangle
// selection with the merge of one object's primitives, and what happens without an imported drawing.

#include <gtest/gtest.h>

#include "core/interaction/picking.h"
#include "core/interaction/window_selection.h"
#include "selection_fixture.h"
#include "selection_query.h"
#include "test_support/staged_store.h"

namespace ov {
namespace {

using namespace ov::testing;
using selection_query::semanticLeafCrossesWindow;
using selection_query::semanticLeafPickDistance;

constexpr double kEverywhere = 1e300;

class SemanticTest : public ::testing::Test {
protected:
    SemanticTest() : l(addStateLayers(doc)) {
        frozen = drawing.addLayer("FROZEN", 0xFFFFFF, l.frozen);
        locked = drawing.addLayer("LOCKED", 0xFFFFFF, l.locked);
    }
    // The view of an entity's first leaf as the real store hands it out; without its primitive when asked.
    template <class F>
    void withView(const StagedDrawing& d, std::size_t entity, F&& f, bool dropPrimitive = false) {
        const auto real = d.store();
        ASSERT_TRUE(real);
        bool seen = false;
        real->visitVisible(
            {-kEverywhere, -kEverywhere, kEverywhere, kEverywhere},
            [&](const DwgSemanticLeafView& v) {
                if (seen || v.entityIndex != entity) return;
                seen = true;
                DwgSemanticLeafView copy = v;
                if (dropPrimitive) copy.primitive = nullptr;
                f(copy);
            },
            0);
        ASSERT_TRUE(seen);
    }
    double distance(const StagedDrawing& d, std::size_t entity, Vec2 p, double tol = 0.5, bool drop = false) {
        double out = -1;
        withView(
            d, entity, [&](const DwgSemanticLeafView& v) { out = semanticLeafPickDistance(doc, v, p, tol); }, drop);
        return out;
    }
    bool crosses(const StagedDrawing& d, std::size_t entity, Aabb2 w) {
        bool c = false;
        withView(d, entity, [&](const DwgSemanticLeafView& v) { c = semanticLeafCrossesWindow(v, w); });
        return c;
    }
    // A drawing layered like the document: staged layers 0, FROZEN and LOCKED.
    StagedDrawing layered() const { return drawing; }
    // The text of a block's attribute definition, shown through one reference at the origin with the value.
    std::pair<StagedDrawing, std::size_t> attributed(const std::string& own, const std::string& value,
                                                     double height) const {
        StagedDrawing d = layered();
        const std::int32_t b = d.block("ATTR");
        const std::size_t text = d.attributeDefinition(b, "T", own, {0, 0}, height);
        d.attribute(d.insert(b, {0, 0}), "T", value);
        return {d, text};
    }
    Document doc;
    Layers l;
    StagedDrawing drawing;
    std::uint32_t frozen = 0, locked = 0;
};

TEST_F(SemanticTest, PickDistancesPerPrimitiveKind) {
    StagedDrawing lines = layered();
    const std::size_t line = lines.line({0, 0}, {10, 0});
    EXPECT_DOUBLE_EQ(distance(lines, line, {5, 0.3}), 0.3);
    StagedDrawing placed = layered();
    const std::int32_t up = placed.block("UP");
    const std::size_t placedLine = placed.line({0, 0}, {10, 0}, {up});
    placed.insert(up, {0, 100});
    EXPECT_NEAR(distance(placed, placedLine, {5, 100.3}), 0.3, 1e-12);

    // An arc whose angles are equal is a whole circle in the imported drawing.
    StagedDrawing arcs = layered();
    const std::size_t arc = arcs.arc({0, 0}, 5, kPi / 2, kPi / 2);
    EXPECT_NEAR(distance(arcs, arc, {0, 5.25}), 0.25, 1e-12);
    EXPECT_NEAR(distance(arcs, arc, {-5.1, 0}), 0.1, 1e-2);

    // Text: the oriented box of its laid-out lettering (or of its override's).
    StagedDrawing texts = layered();
    const std::size_t text = texts.text({0, 0}, "abcd", 10);
    const double w = 10 * estimatedTextAdvance("abcd");
    EXPECT_EQ(distance(texts, text, {w - 1, 5}), 0);
    EXPECT_TRUE(std::isinf(distance(texts, text, {w + 1, 5})));
    EXPECT_EQ(distance(texts, text, {w + 0.4, 5}), 0);  // within the tolerance of 0.5
    const auto [shortValue, shortText] = attributed("abcd", "ab", 10);
    EXPECT_TRUE(std::isinf(distance(shortValue, shortText, {20, 5})));
    const auto [emptyValue, emptyText] = attributed("", "", 10);
    EXPECT_TRUE(std::isinf(distance(emptyValue, emptyText, {1, 1})));  // nothing to show
    StagedDrawing squashed = layered();
    const std::int32_t flat = squashed.block("FLAT");
    const std::size_t flatText = squashed.text({0, 0}, "abcd", 10, {flat});
    squashed[squashed.insert(flat, {0, 0})].scaleY = 0;  // squashed to nothing
    EXPECT_TRUE(std::isinf(distance(squashed, flatText, {1, 0})));
    StagedDrawing turned = layered();
    const std::int32_t turn = turned.block("TURN");
    const std::size_t turnedText = turned.text({0, 0}, "abcd", 10, {turn});
    turned.insert(turn, {100, 0}, {}, 2, kPi / 2);  // rotated, doubled: up the y axis, 2 w long
    EXPECT_EQ(distance(turned, turnedText, {95, 2 * w - 1}), 0);
    EXPECT_TRUE(std::isinf(distance(turned, turnedText, {95, 2 * w + 2})));

    // Fill: even-odd over its loops; near an edge it is picked by the edge distance.
    StagedDrawing fills = layered();
    const std::size_t ring = fills.hatch({rectangle(0, 0, 10, 10), rectangle(3, 3, 7, 7)}, true);
    EXPECT_EQ(distance(fills, ring, {1, 5}), 0);
    EXPECT_NEAR(distance(fills, ring, {5, 5}), 2, 1e-12);
    EXPECT_NEAR(distance(fills, ring, {5, 3.2}), 0.2, 1e-12);

    // Hidden layers and leaves without a primitive are skipped.
    StagedDrawing states = layered();
    const std::size_t onFrozen = states.line({0, 100}, {10, 100}, {-1, frozen});
    const std::size_t onLocked = states.line({0, 100}, {10, 100}, {-1, locked});
    EXPECT_TRUE(std::isinf(distance(states, onFrozen, {5, 100})));
    EXPECT_EQ(distance(states, onLocked, {5, 100}), 0);
    EXPECT_TRUE(std::isinf(distance(states, onLocked, {5, 100}, 0.5, true)));
}

TEST_F(SemanticTest, ClipsOfTheLeafCutWhatCanBePicked) {
    StagedDrawing d = layered();
    const std::int32_t b = d.block("CLIPPED");
    const std::size_t line = d.line({0, 0}, {10, 0}, {b});
    d.clip(d.insert(b, {0, 0}), rectangle(-1, -1, 5, 1));
    EXPECT_NEAR(distance(d, line, {4, 0.2}), 0.2, 1e-12);
    EXPECT_TRUE(std::isinf(distance(d, line, {8, 0.2})));  // the query box misses the kept area
    EXPECT_NEAR(distance(d, line, {5.4, 0}), 0.4, 1e-12);
    EXPECT_TRUE(crosses(d, line, {4, -1, 6, 1}));
    EXPECT_FALSE(crosses(d, line, {6, -1, 8, 1}));
}

TEST_F(SemanticTest, CrossingPerPrimitiveKind) {
    StagedDrawing d = layered();
    // A full circle of radius 1: sampled at 202 pieces, so a window just inside the circle still misses it.
    const std::size_t circle = d.circle({0, 0}, 1);
    const std::size_t ring = d.hatch({rectangle(0, 0, 10, 10), rectangle(3, 3, 7, 7)}, true);
    const std::size_t text = d.text({0, 0}, "ab", 10);
    const std::size_t empty = d.text({0, 0}, "", 10);
    const std::size_t dot = d.point({3, 3});
    const std::size_t tri = d.polyline({{0, 0}, {10, 0}, {10, 10}}, true);
    EXPECT_TRUE(crosses(d, circle, {0.99, -0.01, 1.5, 0.01}));
    EXPECT_FALSE(crosses(d, circle, {-0.5, -0.5, 0.5, 0.5}));
    EXPECT_FALSE(crosses(d, ring, {4, 4, 6, 6}));
    EXPECT_TRUE(crosses(d, ring, {1, 1, 2, 2}));
    EXPECT_TRUE(crosses(d, text, {5, 5, 6, 6}));
    const auto [emptyValue, ownText] = attributed("ab", "", 10);
    EXPECT_TRUE(crosses(emptyValue, ownText, {5, 5, 6, 6}));  // an empty value: a square one height wide
    EXPECT_FALSE(crosses(emptyValue, ownText, {10.3, 5, 11, 6}));
    EXPECT_FALSE(crosses(d, empty, {1, 1, 2, 2}));
    EXPECT_TRUE(crosses(d, dot, {3, 3, 4, 4}));
    EXPECT_FALSE(crosses(d, dot, {3.1, 3, 4, 4}));
    EXPECT_TRUE(crosses(d, tri, {4, 4.5, 6, 5.5}));  // the closing edge
    EXPECT_FALSE(crosses(d, tri, {7, 2, 8, 3}));
}

TEST_F(SemanticTest, RectangleSelectionMergesPrimitivesOfOneObject) {
    // Two lines reached through one outer block reference (each through an inner reference of its own), one
    // source entity of two primitives placed directly, one source entity placed by two references, and lines
    // on a frozen and a locked layer.
    StagedDrawing d = layered();
    const std::int32_t outer = d.block("OUTER"), first = d.block("FIRST"), second = d.block("SECOND");
    const std::int32_t twice = d.block("TWICE");
    d.line({0, 0}, {1, 0}, {first});
    d.line({2, 0}, {3, 0}, {second});
    d.insert(first, {0, 0}, {outer});
    d.insert(second, {0, 0}, {outer});
    d.line({0, 0}, {1, 0}, {twice});
    const std::size_t outerRef = d.insert(outer, {0, 0});
    d.loops({{{0, 5}, {1, 5}}, {{2, 5}, {4, 5}}}, false);
    const std::size_t left = d.insert(twice, {0, 9});
    const std::size_t right = d.insert(twice, {2, 9});
    d.line({0, 20}, {1, 20}, {-1, frozen});
    const std::size_t onLocked = d.line({0, 30}, {1, 30}, {-1, locked});
    doc.semanticStore = d.store();
    const auto refs = selectSemanticByBounds(doc, {-1, -1, 10, 40}, true);
    ASSERT_EQ(refs.size(), 5u);
    EXPECT_EQ(refs[0].selectionKey, dwgInstanceKey(0, outerRef, 0, 0));
    EXPECT_EQ(refs[0].worldBox, (Aabb2{0, 0, 3, 0}));
    EXPECT_EQ(refs[0].pickPoint, (Vec2{0.5, 0}));  // the centre of the first primitive
    EXPECT_DOUBLE_EQ(refs[0].pickTolerance, 0.05);
    EXPECT_EQ(refs[1].worldBox, (Aabb2{0, 5, 4, 5}));
    EXPECT_EQ(refs[2].instanceKey, dwgInstanceKey(0, left, 0, 0));
    EXPECT_EQ(refs[3].instanceKey, dwgInstanceKey(0, right, 0, 0));
    EXPECT_EQ(refs[4].semanticId, dwgSemanticId(onLocked));  // locked layers select, frozen ones do not
    // Window mode takes a leaf only with its whole box inside, and a leaf's box is its source entity's: of
    // the outer reference the line inside, of the two-primitive entity nothing until all of it is inside.
    const auto inside = selectSemanticByBounds(doc, {-1, -1, 2.5, 6}, false);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].worldBox, (Aabb2{0, 0, 1, 0}));
    const auto wider = selectSemanticByBounds(doc, {-1, -1, 4.5, 6}, false);
    ASSERT_EQ(wider.size(), 2u);
    EXPECT_EQ(wider[1].worldBox, (Aabb2{0, 5, 4, 5}));
}

TEST_F(SemanticTest, NoImportedDrawingOrAReferenceEditGivesNothing) {
    StagedDrawing d = layered();
    const std::int32_t b = d.block("B");
    const std::size_t line = d.line({0, 0}, {10, 0}, {b});
    const std::uint64_t key = dwgInstanceKey(0, d.insert(b, {0, 0}), 0, 0);
    doc.semanticStore = d.store();
    const auto ref = nearestSemanticSelectable(doc, {5, 0.2}, 0.5);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->semanticId, dwgSemanticId(line));
    EXPECT_EQ(ref->instanceKey, key);
    EXPECT_EQ(ref->selectionKey, key);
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
    StagedDrawing d = layered();
    const std::size_t below = d.line({0, -1}, {10, -1});
    const std::size_t above = d.line({0, 1}, {10, 1});
    const auto store = d.store();
    doc.semanticStore = store;
    EXPECT_EQ(nearestSemanticSelectable(doc, {5, 0}, 2)->semanticId, dwgSemanticId(below));
    EXPECT_EQ(nearestSemanticSelectable(doc, {5, 0.5}, 2)->semanticId, dwgSemanticId(above));
    const auto stats = store->stats();
    EXPECT_EQ(stats.indexQueries + stats.windowReuses, 2u);  // one traversal per pick
}

}  // namespace
}  // namespace ov
