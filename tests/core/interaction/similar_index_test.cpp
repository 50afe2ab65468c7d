// Select-similar: the reason table, the shape error at the edges of its limit, shape classes, block
// instances, lazy rebuilds, and candidates that must stay selectable while a block is edited.
#include "core/interaction/similar_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/document/document.h"
#include "selection_fixture.h"

namespace ov {
namespace {

using testing::addStateLayers;
using testing::prototypeOn;
using testing::rectangle;
using testing::styleOn;
using testing::translation;

// A document with the index that searches it. The index outlives a single select call, which lets
// a test see whether it was rebuilt in between.
struct Such {
    Document doc;
    SuchObjectIndex index;
    // Replaces all three selections before searching, so an argument left out clears what an
    // earlier call selected. The search takes its seed from the document's selection, and a
    // successful one writes its matches back there.
    SuchSearchResult select(std::vector<std::uint64_t> entities, std::vector<std::uint64_t> instances = {},
                            std::vector<DwgSemanticSelectionRef> imported = {}) {
        doc.selectedEntities = std::move(entities);
        doc.selectedBlockInstances = std::move(instances);
        doc.selectedImported = std::move(imported);
        return index.selectSimilar(doc);
    }
};

// Turns v counterclockwise about the origin by a radians; its length stays the same.
Vec2 rotated(Vec2 v, double a) {
    return {v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a)};
}

// Runs one document through selections that cannot serve as a seed, and checks the reason given,
// the empty result and the untouched selection for each.
TEST(SelectSimilar, RefusalsLeaveTheSelectionAsItWas) {
    Such s;
    const std::uint64_t a = s.doc.geometry.addLine({0, 0}, {10, 0}, EntityStyle{});
    const std::uint64_t b = s.doc.geometry.addLine({0, 5}, {10, 5}, EntityStyle{});
    const std::uint64_t text = s.doc.geometry.addText({0, 0}, "T", 1, 0, EntityStyle{});
    // Both ends coincide, so this line has no extent to compare and is refused as a seed.
    const std::uint64_t dot = s.doc.geometry.addLine({3, 3}, {3, 3}, EntityStyle{});
    const std::uint32_t def = s.doc.blocks.define("B", std::vector<std::uint64_t>{});
    const std::uint64_t inst = s.doc.blocks.instantiate(def, translation({0, 0}), 0, 0, "");
    const DwgSemanticSelectionRef ref{};
    struct Case {
        std::vector<std::uint64_t> entities, instances;
        std::vector<DwgSemanticSelectionRef> imported;
        const char* reason;
    };
    // Mixing kinds is ambiguous even with one object of each, while several of one kind ask for a
    // single selection. The pair inst and inst + 100 shows that the count is judged before
    // existence: the second id belongs to no instance, yet the reason is not block-missing. Alone,
    // that id does give block-missing.
    const Case cases[] = {
        {{}, {}, {}, "ambiguous"},
        {{a, b}, {}, {}, "requires-single-selection"},
        {{a}, {}, {ref}, "ambiguous"},
        {{a}, {inst}, {}, "ambiguous"},
        {{}, {inst}, {ref}, "ambiguous"},
        {{}, {inst, inst + 100}, {}, "requires-single-selection"},
        {{}, {}, {ref}, "requires-single-selection"},  // no imported-drawing store
        {{text}, {}, {}, "unsupported-text"},
        {{dot}, {}, {}, "unsupported-geometry"},
        {{}, {inst + 100}, {}, "block-missing"},
    };
    // Group key 0 marks a refusal; a successful search gives 1 for geometry or the definition's id
    // for blocks.
    for (const Case& c : cases) {
        const SuchSearchResult r = s.select(c.entities, c.instances, c.imported);
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_EQ(r.groupKey, 0u);
        EXPECT_TRUE(r.entityIds.empty() && r.blockInstanceIds.empty());
        EXPECT_EQ(s.doc.selectedEntities, c.entities);
        EXPECT_EQ(s.doc.selectedBlockInstances, c.instances);
        EXPECT_EQ(s.doc.selectedImported.size(), c.imported.size());
    }
}

// The seed is 100 long. Moving, turning or reversing a line must leave its error at about zero,
// and lengths of 90 and 110 must still fall under the limit of 0.05.
TEST(SelectSimilar, LinesMatchWithinTenPercentAndAnyPlacement) {
    Such s;
    GeometryStore& g = s.doc.geometry;
    const std::uint64_t seed = g.addLine({0, 0}, {100, 0}, EntityStyle{});
    const std::uint64_t moved = g.addLine({500, 300}, {600, 300}, EntityStyle{});
    // Turning by 0.7 radians keeps the length at 100, so this copy differs in direction alone.
    const Vec2 r = rotated({100, 0}, 0.7);
    const std::uint64_t turned = g.addLine({-50, 20}, Vec2{-50 + r.x, 20 + r.y}, EntityStyle{});
    const std::uint64_t mirrored = g.addLine({0, 50}, {-100, 50}, EntityStyle{});
    const std::uint64_t longer10 = g.addLine({0, 10}, {110, 10}, EntityStyle{});
    const std::uint64_t shorter10 = g.addLine({0, 20}, {90, 20}, EntityStyle{});
    // The check at the end of this test reaches this line as seed + 6, relying on ids that rise by
    // one with each add. An entity inserted above it would make that check measure something else.
    g.addLine({0, 30}, {112, 30}, EntityStyle{});
    g.addLine({0, 40}, {88, 40}, EntityStyle{});
    // An open polyline of two points has the same shape as a line, so it must match even though
    // its entity type differs.
    const Vec2 open[] = {{0, 60}, {100, 60}};
    const std::uint64_t polyline = g.addPath(open, false, EntityType::Polyline, EntityStyle{});
    // The outline is 4 x 25 = 100 long, the same as the seed, but it is closed, and that alone
    // must keep it out.
    const auto square = rectangle(0, 0, 25, 25);
    g.addPath(square, true, EntityType::Polyline, EntityStyle{});
    g.addPoint({1, 1}, EntityStyle{});

    const SuchSearchResult res = s.select({seed});
    EXPECT_EQ(res.reason, "geometry-rmse");
    EXPECT_EQ(res.groupKey, 1u);
    // The seed and its exact copies first, then the two 10 % lines.
    ASSERT_EQ(res.entityIds.size(), 7u);
    EXPECT_EQ(res.entityIds[0], seed);
    // Sorts a slice of the result by id, because exact copies may come in any order among
    // themselves when their errors differ by rounding.
    const auto sortedPart = [&](std::size_t from, std::size_t to) {
        std::vector<std::uint64_t> ids(res.entityIds.begin() + from, res.entityIds.begin() + to);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(sortedPart(0, 5), (std::vector<std::uint64_t>{seed, moved, turned, mirrored, polyline}));
    // The errors run parallel to the entity ids, so the first five belong to the seed and its
    // copies.
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(res.errors[i], 0.0f, 1e-6f);
    EXPECT_EQ(sortedPart(5, 7), (std::vector<std::uint64_t>{longer10, shorter10}));
    EXPECT_TRUE(std::is_sorted(res.errors.begin(), res.errors.end()));
    EXPECT_NEAR(res.errors[5], 0.046f, 0.001f);
    EXPECT_NEAR(res.errors[6], 0.046f, 0.001f);
    // With errors in ascending order, the last one is also the worst.
    EXPECT_EQ(res.worstError, res.errors[6]);
    EXPECT_EQ(s.doc.selectedEntities, res.entityIds);

    // The 12 % lines lie just outside the limit.
    const float twelve = suchShapeRmse(suchShapeDescriptor(s.doc, seed), suchShapeDescriptor(s.doc, seed + 6));
    EXPECT_NEAR(twelve, 0.055f, 0.001f);
    EXPECT_GT(twelve, 0.05f);
}

// A descriptor's class number must be equal on both sides before two shapes are compared at all.
// This test pins the numbers, then checks that differing classes give an infinite error, which no
// limit can admit.
TEST(SelectSimilar, ClassesKeepShapesApart) {
    Document doc;
    GeometryStore& g = doc.geometry;
    const auto sq = rectangle(0, 0, 10, 10);
    const std::uint64_t closedSquare = g.addPath(sq, true, EntityType::Polyline, EntityStyle{});
    const std::uint64_t openSquare = g.addPath(sq, false, EntityType::Polyline, EntityStyle{});
    const std::uint64_t surface = g.addSurface({sq}, EntityStyle{}, SurfaceAppearance{});
    const std::uint64_t holed = g.addSurface({sq, rectangle(2, 2, 4, 4)}, EntityStyle{}, SurfaceAppearance{});
    const std::uint64_t p1 = g.addPoint({0, 0}, EntityStyle{});
    const std::uint64_t dim = g.addDimension({0, 0}, {10, 0}, {5, 5}, EntityStyle{});
    const auto d = [&](std::uint64_t id) { return suchShapeDescriptor(doc, id); };
    // Closing a path adds 256 to its class: 1 + 256 = 257, against 1 for the same points left
    // open.
    EXPECT_EQ(d(closedSquare).shapeClass, 257u);
    EXPECT_EQ(d(openSquare).shapeClass, 1u);
    // A surface is class 2 plus 65536 for each loop, so one outline gives 65538 and an outline
    // with one hole gives 131074. Surfaces with different loop counts therefore never match.
    EXPECT_EQ(d(surface).shapeClass, 2u + 65536u);
    EXPECT_EQ(d(holed).shapeClass, 2u + 2u * 65536u);
    EXPECT_EQ(d(p1).shapeClass, 4u);
    // A point has no size to measure, yet its scale is 1, not 0.
    EXPECT_EQ(d(p1).scale, 1.0f);
    EXPECT_EQ(d(dim).shapeClass, 3u);
    // No entity has id 999, and an unknown id yields a descriptor marked invalid.
    EXPECT_FALSE(d(999).valid);
    constexpr float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(suchShapeRmse(d(closedSquare), d(openSquare)), inf);
    EXPECT_EQ(suchShapeRmse(d(surface), d(holed)), inf);
    EXPECT_EQ(suchShapeRmse(d(closedSquare), d(closedSquare)), 0.0f);
    // The same outline as a surface and as a closed polyline: equal quantiles, different classes.
    EXPECT_EQ(suchShapeRmse(d(surface), d(closedSquare)), inf);

    SuchObjectIndex index;
    const std::uint64_t p2 = g.addPoint({50, 50}, EntityStyle{});
    doc.selectedEntities = {p2};
    const SuchSearchResult r = index.selectSimilar(doc);
    // The lower id leads although p2 is the seed: both points have the same error, so being the
    // seed earns no first place.
    EXPECT_EQ(r.entityIds, (std::vector<std::uint64_t>{p1, p2}));

    // Signatures: placement-free, never 0 for a live id.
    const std::uint64_t l1 = g.addLine({0, 0}, {3, 4}, EntityStyle{});
    const std::uint64_t l2 = g.addLine({7, 7}, {10, 11}, EntityStyle{});
    // This line is also 5 long but points another way. Signatures therefore ignore position but
    // not direction, which makes them stricter than the shape error, where a turned line still
    // matches.
    const std::uint64_t l3 = g.addLine({0, 0}, {4, 3}, EntityStyle{});
    EXPECT_EQ(suchEntitySignature(doc, l1), suchEntitySignature(doc, l2));
    EXPECT_NE(suchEntitySignature(doc, l1), suchEntitySignature(doc, l3));
    EXPECT_EQ(suchEntitySignature(doc, 999), 0u);
    // Texts that read alike are alike, whatever codes they were written with.
    const std::uint64_t coded = g.addText({0, 0}, "%%uR%%u 45%%d", 2, 0, EntityStyle{});
    // In the coded text %%u switches underlining on and off and %%d stands for the degree sign, so
    // both strings read "R 45°"; the bytes C2 B0 are that sign in UTF-8.
    const std::uint64_t plain = g.addText({5, 5}, "R 45\xC2\xB0", 2, 0, EntityStyle{});
    const std::uint64_t other = g.addText({5, 5}, "R 46\xC2\xB0", 2, 0, EntityStyle{});
    EXPECT_EQ(suchEntitySignature(doc, coded), suchEntitySignature(doc, plain));
    EXPECT_NE(suchEntitySignature(doc, coded), suchEntitySignature(doc, other));
    // Covers the paths, surfaces, points, dimension, lines and texts added above, since 0 is kept
    // for ids that do not exist.
    for (const std::uint64_t id : g.entityIds()) EXPECT_NE(suchEntitySignature(doc, id), 0u);
}

// With a block instance as the seed, the match is by definition and not by shape. An instance
// nested in another block's instance counts as well as one placed directly.
TEST(SelectSimilar, BlockInstancesOfOneDefinitionIncludingNestedOnes) {
    Such s;
    const std::uint64_t line = s.doc.geometry.addLine({0, 0}, {1, 0}, prototypeOn(0));
    const std::uint32_t inner = s.doc.blocks.define("INNER", std::vector<std::uint64_t>{line});
    const std::uint32_t outer = s.doc.blocks.define("OUTER", std::vector<std::uint64_t>{});
    const std::uint64_t component = s.doc.blocks.addBlockComponent(outer, inner, translation({5, 0}), "INNER");
    const std::uint64_t a = s.doc.blocks.instantiate(inner, translation({0, 0}), 0, 0, "");
    const std::uint64_t host = s.doc.blocks.instantiate(outer, translation({20, 0}), 0, 0, "");
    // Names its host instance and the component of OUTER it stands for, where the directly placed
    // instances pass 0 for both.
    const std::uint64_t nested = s.doc.blocks.instantiate(inner, translation({5, 0}), host, component, "");
    const std::uint64_t b = s.doc.blocks.instantiate(inner, translation({0, 9}), 0, 0, "");
    const SuchSearchResult r = s.select({}, {b});
    EXPECT_EQ(r.reason, "block-definition");
    EXPECT_EQ(r.groupKey, inner);
    // The seed b comes last, in the order the instances were made. The host is left out: it
    // contains an INNER but is itself an instance of OUTER.
    EXPECT_EQ(r.blockInstanceIds, (std::vector<std::uint64_t>{a, nested, b}));
    EXPECT_EQ(s.doc.selectedBlockInstances, r.blockInstanceIds);
    // The prototype line is not indexed.
    EXPECT_FALSE(s.index.descriptors.contains(line));
}

// The index is built at the first search and again only at a search that follows a change to the
// drawing; the builds counter shows which searches did so.
TEST(SelectSimilar, RebuildsOnlyWhenTheDrawingChanged) {
    Such s;
    const std::uint64_t seed = s.doc.geometry.addLine({0, 0}, {10, 0}, EntityStyle{});
    EXPECT_EQ(s.select({seed}).entityIds.size(), 1u);
    EXPECT_EQ(s.select({seed}).entityIds.size(), 1u);
    // Two searches, one build: writing the matches into the document's selection does not count as
    // a change.
    EXPECT_EQ(s.index.builds, 1u);
    const std::uint64_t copy = s.doc.geometry.addLine({0, 5}, {10, 5}, EntityStyle{});
    EXPECT_EQ(s.select({seed}).entityIds, (std::vector<std::uint64_t>{seed, copy}));
    EXPECT_EQ(s.index.builds, 2u);
    // Even an empty definition, which adds no entity, makes the next search rebuild.
    s.doc.blocks.define("X", std::vector<std::uint64_t>{});
    s.select({seed});
    EXPECT_EQ(s.index.builds, 3u);
}

// Matches are filtered by whether they can be selected at present, and the seed gets no exemption.
TEST(SelectSimilar, CandidatesStaySelectableEvenWhileABlockIsEdited) {
    Such s;
    const auto layers = addStateLayers(s.doc);
    GeometryStore& g = s.doc.geometry;
    // All lines here are 10 long, so shape never decides the outcome; layer state and isolation
    // do.
    const std::uint64_t frozenSeed = g.addLine({0, 0}, {10, 0}, styleOn(layers.frozen));
    const std::uint64_t off = g.addLine({0, 5}, {10, 5}, styleOn(layers.off));
    const std::uint64_t visible = g.addLine({0, 9}, {10, 9}, styleOn(layers.on));
    const std::uint64_t outside = g.addLine({0, 12}, {10, 12}, styleOn(layers.on));

    // A seed on a frozen layer with nothing else like it: the selection empties.
    g.erase(visible);
    g.erase(outside);
    SuchSearchResult r = s.select({frozenSeed});
    // The search itself succeeded, so the reason is the usual one and the empty result replaces
    // the selection, whereas a refusal would have kept it.
    EXPECT_EQ(r.reason, "geometry-rmse");
    EXPECT_TRUE(r.entityIds.empty());
    EXPECT_TRUE(s.doc.selectedEntities.empty());

    // With a block open for editing the hidden and the isolated-out lines stay out all the same.
    const std::uint64_t shown = g.addLine({0, 20}, {10, 20}, styleOn(layers.on));
    const std::uint64_t hiddenByIsolation = g.addLine({0, 25}, {10, 25}, styleOn(layers.on));
    const std::uint32_t def = s.doc.blocks.define("E", std::vector<std::uint64_t>{});
    s.doc.blocks.instantiate(def, translation({0, 0}), 0, 0, "");
    // The instance just made is the last in the list; putting its id on the stack opens that block
    // for editing.
    s.doc.blockEditStack = {s.doc.blocks.instances.back().id};
    s.doc.isolationActive = true;
    // The frozen and off lines are isolated too, so only their layers can keep them out. The line
    // at height 25 is on a visible layer but missing from this set, so only isolation can keep it
    // out.
    s.doc.isolatedEntities = {frozenSeed, off, shown};
    r = s.select({shown});
    EXPECT_EQ(r.entityIds, (std::vector<std::uint64_t>{shown}));
    (void)hiddenByIsolation;
}

}  // namespace
}  // namespace ov
