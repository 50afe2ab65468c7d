// The leak screen's wall walk: segments per entity kind, the result-layer rule, the segment limit, block
// leaves, XREF placements (arrays, nesting, cycles, unloaded and clipped ones), selection mode, the imported
// DWG materializer and the imported-leaf step over real staged drawings, and the bound on walks that yield no
// walls.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/commands/dud_leak.h"
#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/drawing/xref_domain.h"
#include "test_support/staged_store.h"

namespace ov::dud_leak {
namespace {

// The flags argument replaces the default instead of adding to it, so a style built with
// kComponentOnly no longer carries kColorByLayer.
EntityStyle onLayer(std::uint32_t layer, std::uint16_t flags = style_flags::kColorByLayer) {
    EntityStyle s;
    s.layer = layer;
    s.flags = flags;
    return s;
}

// The default limit is the production one, and the default materializer is empty. A document
// holding a semantic store and no selection is therefore refused unless the test passes a
// materializer of its own.
WallCollection collect(const Document& doc, std::uint64_t limit = kWallLimit, const Materializer& m = {}) {
    return collectWalls(doc, limit, m);
}

TEST(LeakWalls, SegmentsPerEntityKind) {
    // A case adds its entities through the callback and gives the number of walls they must yield.
    // An entity kind that yields none is still a success: the error has to stay empty.
    struct Case {
        const char* name;
        std::function<void(GeometryStore&)> add;
        std::size_t walls;
    };
    const std::vector<Vec2> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Case cases[] = {
        {"three lines",
         [](GeometryStore& g) {
             for (int k = 0; k < 3; ++k) g.addLine({0, double(k)}, {5, double(k)}, onLayer(0));
         },
         3},
        {"closed path of 4", [&](GeometryStore& g) { g.addPath(square, true, EntityType::Polyline, onLayer(0)); }, 4},
        {"open path of 4", [&](GeometryStore& g) { g.addPath(square, false, EntityType::Polyline, onLayer(0)); }, 3},
        {"closed path of 2",
         [](GeometryStore& g) {
             // Two points joined both ways would lay the same segment twice. The closing segment
             // is left out, so a closed path of two counts 1, while a closed path of four counts
             // 4.
             const std::vector<Vec2> two{{0, 0}, {10, 0}};
             g.addPath(two, true, EntityType::Polyline, onLayer(0));
         },
         1},
        {"surface of 4", [&](GeometryStore& g) { g.addSurface({square}, onLayer(0), {}); }, 4},
        // The store keeps no loop below three points; the imported fills below cover the shorter ones.
        {"surface with a hole",
         [&](GeometryStore& g) {
             // The outer square gives 4 segments and the triangular hole gives 3, so hole edges
             // count as walls and the total is 7.
             g.addSurface({square, {{1, 1}, {2, 1}, {2, 2}}}, onLayer(0), {});
         },
         7},
        {"text, point, dimension",
         [](GeometryStore& g) {
             g.addText({0, 0}, "WALL", 10, 0, onLayer(0));
             g.addPoint({1, 1}, onLayer(0));
             g.addDimension({0, 0}, {10, 0}, {5, 5}, onLayer(0));
         },
         0},
        {"zero-length line",
         [](GeometryStore& g) {
             // A segment whose ends coincide is dropped without an error while the walk is below
             // its limit.
             g.addLine({3, 3}, {3, 3}, onLayer(0));
         },
         0},
    };
    for (const Case& c : cases) {
        Document doc;
        // Every case fills a document of its own, so the counts do not add up across cases.
        c.add(doc.geometry);
        const WallCollection w = collect(doc);
        EXPECT_EQ(w.error, "") << c.name;
        EXPECT_EQ(w.walls.size(), c.walls) << c.name;
    }
    // Consecutive points, then the closing segment.
    Document doc;
    doc.geometry.addPath(square, true, EntityType::Polyline, onLayer(0));
    const WallCollection w = collect(doc);
    ASSERT_EQ(w.walls.size(), 4u);
    // The closing segment comes last and runs from the last vertex to the first, so its direction
    // follows the path: from (0, 10) back to (0, 0).
    EXPECT_EQ(w.walls[3].a, (Vec2{0, 10}));
    EXPECT_EQ(w.walls[3].b, (Vec2{0, 0}));
}

TEST(LeakWalls, ResultLayersAreNeverWalls) {
    struct Case {
        const char* layer;
        std::size_t walls;
    };
    // The rule is a case-sensitive match at the start of the name, including the underscore after
    // RUDEZAV. Without that underscore, in lower case, or with a letter in front, the layer's
    // lines still count as walls.
    for (const Case c : {Case{"DUD_RUDEZAV_12", 0}, Case{"DUD_RUDEZAV_1", 0}, Case{"DUD_RUDEZAV", 1},
                         Case{"dud_rudezav_12", 1}, Case{"XDUD_RUDEZAV_1", 1}}) {
        Document doc;
        const auto layer = doc.layers.create(c.layer);
        // The layer id is dereferenced below, so a failed create has to end the test here.
        ASSERT_TRUE(layer);
        doc.geometry.addLine({0, 0}, {10, 0}, onLayer(*layer));
        EXPECT_EQ(collect(doc).walls.size(), c.walls) << c.layer;
    }
}

TEST(LeakWalls, SegmentLimitIsTestedBeforeEveryAppend) {
    Document doc;
    std::vector<Vec2> chain;
    // 100,001 points make 100,000 segments, exactly the default limit. The alternating y keeps the
    // chain from being one straight line, and the rising x keeps every segment longer than zero.
    for (int k = 0; k <= 100000; ++k) chain.push_back({double(k), double(k % 2)});
    doc.geometry.addPath(chain, false, EntityType::Polyline, onLayer(0));
    WallCollection w = collect(doc);
    EXPECT_EQ(w.error, "");
    EXPECT_EQ(w.walls.size(), 100000u);
    // One segment past the limit turns success into an error. The 100,000 walls already collected
    // stay in the result, so a caller has to look at the error and not at the wall count.
    doc.geometry.addLine({0, 5}, {5, 5}, onLayer(0));
    w = collect(doc);
    EXPECT_EQ(w.error, "RUDEZAV wall segment limit exceeded");
    EXPECT_EQ(w.walls.size(), 100000u);
    // A zero-length segment at the limit is refused too: the limit comes first.
    Document tiny;
    tiny.geometry.addLine({0, 0}, {1, 0}, onLayer(0));
    tiny.geometry.addLine({2, 2}, {2, 2}, onLayer(0));
    // With a limit of 1, the first line fills the list. The second would have been dropped as
    // zero-length, but the limit test runs before the length test and reports an error.
    EXPECT_EQ(collect(tiny, 1).error, "RUDEZAV wall segment limit exceeded");
}

TEST(LeakWalls, BlockEditOrXrefEditOpenRefuses) {
    Document doc;
    doc.geometry.addLine({0, 0}, {1, 0}, onLayer(0));
    // A non-zero entry at the end of the stack means a block edit is open, and the walk is refused
    // before any wall is added.
    doc.blockEditStack = {7};
    EXPECT_EQ(collect(doc).error, "Exit BLOCKEDIT/XREFEDIT before RUDEZAV");
    EXPECT_TRUE(collect(doc).walls.empty());
    // With 0 as the last entry the walk goes ahead, even though 7 is still beneath it.
    doc.blockEditStack = {7, 0};
    EXPECT_EQ(collect(doc).error, "");
    // The XREF edit is checked separately: the block stack passed just above, and a non-zero
    // instance here is enough to refuse with the same message.
    doc.xrefEditInstance = 3;
    EXPECT_EQ(collect(doc).error, "Exit BLOCKEDIT/XREFEDIT before RUDEZAV");
}

// A block of two lines, placed once at (100, 0); the prototypes carry the block-component flag.
struct BlockDrawing {
    Document doc;
    std::uint64_t instance = 0;
    BlockDrawing() {
        // The component flag keeps the two prototype lines out of the walk as loose entities.
        // Without it they would appear once at the origin and again through the block, and the
        // wall counts below would be too high.
        const EntityStyle proto = onLayer(0, style_flags::kComponentOnly);
        const std::uint64_t a = doc.geometry.addLine({0, 0}, {10, 0}, proto);
        const std::uint64_t b = doc.geometry.addLine({0, 0}, {0, 10}, proto);
        const std::vector<std::uint64_t> ids{a, b};
        // Order matters: the lines must exist before the block is defined from their ids, and the
        // definition before it is instantiated.
        const std::uint32_t def = doc.blocks.define("TWO", ids);
        AffineFunction2D at;
        at.origin = {100, 0};
        instance = doc.blocks.instantiate(def, at, 0, 0, {});
    }
};

TEST(LeakWalls, BlockLeavesOnceEachAndClipsRefuse) {
    BlockDrawing d;
    // This loose line is walked before the block leaves, so it takes walls[0] and the leaves
    // follow at 1 and 2. It does not count towards blockLeaves.
    d.doc.geometry.addLine({-5, -5}, {-1, -1}, onLayer(0));
    const WallCollection w = collect(d.doc);
    EXPECT_EQ(w.error, "");
    EXPECT_EQ(w.blockLeaves, 2u);
    ASSERT_EQ(w.walls.size(), 3u);
    // The leaves come out in world coordinates: the prototype (0, 0)-(10, 0) moved by the
    // insertion point (100, 0) becomes (100, 0)-(110, 0), and the end (0, 10) becomes (100, 10).
    EXPECT_EQ(w.walls[1].a, (Vec2{100, 0}));
    EXPECT_EQ(w.walls[1].b, (Vec2{110, 0}));
    EXPECT_EQ(w.walls[2].b, (Vec2{100, 10}));

    const std::vector<Vec2> clip{{0, 0}, {5, 0}, {5, 5}};
    // A clipped instance is refused as a whole, since walls cut by a clip would need its exact
    // outline.
    ASSERT_TRUE(d.doc.blocks.setInstanceClip(d.instance, true, false, clip));
    EXPECT_EQ(collect(d.doc).error, "RUDEZAV: clipped/unresolved BLOCK requires exact clip interpretation");
    BlockDrawing unresolved;
    // State 2 is written straight into the instance with no clip points, so the state alone must
    // cause the refusal. It comes before any leaf is counted, hence blockLeaves 0.
    unresolved.doc.blocks.mutableInstance(unresolved.instance)->clip.state = 2;
    const WallCollection u = collect(unresolved.doc);
    EXPECT_EQ(u.error, "RUDEZAV: clipped/unresolved BLOCK requires exact clip interpretation");
    EXPECT_EQ(u.blockLeaves, 0u);
}

TEST(LeakWalls, SelectionModeTakesOnlyTheSelection) {
    BlockDrawing d;
    const std::uint64_t line = d.doc.geometry.addLine({-5, -5}, {-1, -1}, onLayer(0));
    // This line is left unselected. One wall in the result shows that neither it nor the placed
    // block slipped in.
    d.doc.geometry.addLine({-50, -5}, {-10, -1}, onLayer(0));
    d.doc.selectedEntities = {line};
    WallCollection w = collect(d.doc);
    ASSERT_EQ(w.walls.size(), 1u);
    EXPECT_EQ(w.walls[0].a, (Vec2{-5, -5}));
    EXPECT_EQ(w.blockLeaves, 0u);
    d.doc.selectedEntities.clear();
    // The id 999 belongs to no instance placed here. It is skipped without an error, and the real
    // instance still gives its two leaves.
    d.doc.selectedBlockInstances = {d.instance, 999};
    w = collect(d.doc);
    EXPECT_EQ(w.walls.size(), 2u);
    EXPECT_EQ(w.blockLeaves, 2u);
    // XREF placements are not walked while anything is selected, registry or not.
    d.doc.xrefTree.nodes.emplace_back();
    EXPECT_EQ(collect(d.doc).error, "");
    // With the last selection gone, the same document falls back to the whole-drawing walk. The
    // XREF tree node now matters and there is no registry to resolve it.
    d.doc.selectedBlockInstances.clear();
    EXPECT_EQ(collect(d.doc).error, "RUDEZAV: unresolved XREF registry");
}

// A host with its own registry and referenced drawings made on demand.
struct XrefDrawing {
    Document host;
    // The fixture and the host share ownership, so a test can drop the host's pointer and still
    // have a live registry to hand out weakly.
    std::shared_ptr<XrefRegistry> registry = std::make_shared<XrefRegistry>();
    XrefDrawing() { host.xrefRegistry = registry; }

    // The name must differ between drawings of one registry, as it forms the path they are
    // registered under. Pass withLine as false when a test should count placements without adding
    // walls.
    std::uint64_t drawing(const std::string& name, bool withLine = true) {
        auto doc = std::make_shared<Document>();
        if (withLine) doc->geometry.addLine({0, 0}, {10, 0}, onLayer(0));
        const std::uint64_t id = registry->registerLoaded("/nonexistent/" + name + ".dwg", doc, 1);
        EXPECT_NE(id, 0u);
        return id;
    }
    // Parent 0 stands for the host drawing, and any other parent is an id returned by drawing().
    // Copies step 20 along x per column and 30 along y per row.
    XrefPlacementEdge* place(std::uint64_t parent, std::uint64_t child, Vec2 at, std::uint16_t columns = 1,
                             std::uint16_t rows = 1) {
        XrefPlacementEdge e;
        e.parentAssetId = parent;
        e.childAssetId = child;
        e.transform.origin = at;
        e.columnStep = {20, 0};
        e.rowStep = {0, 30};
        e.columns = columns;
        e.rows = rows;
        // The handle is numbered from the placements already present, so successive edges get H1,
        // H2 and so on.
        e.sourceHandle = "H" + std::to_string(registry->graph.placements.size() + 1);
        const std::uint64_t id = registry->addPlacement(e);
        EXPECT_NE(id, 0u);
        // The result is the edge stored in the graph and not the local copy, so a case can still
        // change its columns or clip before the walk. The cases do so at once, before adding
        // another placement.
        return registry->graph.placement(id);
    }
};

TEST(LeakWalls, XrefArraysAreWalkedCopyByCopy) {
    XrefDrawing x;
    const std::uint64_t a = x.drawing("a");
    x.place(0, a, {1000, 0}, 3, 2);
    const WallCollection w = collect(x.host);
    EXPECT_EQ(w.error, "");
    EXPECT_EQ(w.xrefPlacements, 6u);
    ASSERT_EQ(w.walls.size(), 6u);
    // Columns run fastest: index 1 is one column on at x = 1020, and index 3 starts the second row
    // at y = 30. Index 5 is the third column of that row, so its line ends at 1000 + 2 * 20 + 10 =
    // 1050.
    EXPECT_EQ(w.walls[0].a, (Vec2{1000, 0}));
    EXPECT_EQ(w.walls[1].a, (Vec2{1020, 0}));
    EXPECT_EQ(w.walls[3].a, (Vec2{1000, 30}));
    EXPECT_EQ(w.walls[5].b, (Vec2{1050, 30}));
    // The registry the host belongs to weakly serves as well.
    Document member = x.host;
    // The owning pointer is dropped first, so the six placements can be found only through the
    // weak one. The fixture keeps the registry alive meanwhile.
    member.xrefRegistry.reset();
    member.xrefOwnerRegistry = x.registry;
    EXPECT_EQ(collect(member).xrefPlacements, 6u);
}

TEST(LeakWalls, XrefArrayLimitsAndRefusals) {
    struct Case {
        const char* name;
        std::function<void(XrefDrawing&)> build;
        const char* error;
        // The number of copies visited before the walk ended. It is 0 where the refusal comes
        // before the first copy is counted.
        std::uint64_t placements;
    };
    const Case cases[] = {
        {"100 x 100",
         [](XrefDrawing& x) {
             // 100 * 100 = 10,000 copies is the largest array accepted, and 101 * 100 = 10,100 is
             // refused before any copy is visited. The drawing has no line, so the wall limit
             // plays no part.
             x.place(0, x.drawing("a", false), {0, 0}, 100, 100);
         },
         "", 10000},
        {"101 x 100",
         [](XrefDrawing& x) {
             x.place(0, x.drawing("a", false), {0, 0}, 101, 100);
         },
         "RUDEZAV: XREF array too large", 0},
        {"zero columns",
         [](XrefDrawing& x) {
             // The zero is set on the stored edge after it was added. An empty array is refused
             // with the same message as an oversized one instead of passing as nothing to walk.
             x.place(0, x.drawing("a"), {0, 0})->columns = 0;
         },
         "RUDEZAV: XREF array too large", 0},
        {"unloaded",
         [](XrefDrawing& x) {
             const std::uint64_t a = x.drawing("a");
             x.place(0, a, {0, 0});
             // Unloading after the placement leaves an edge whose drawing is known but not
             // available. The walk refuses instead of leaving its walls out.
             x.registry->unload(a);
         },
         "RUDEZAV: an XREF is not loaded", 0},
        {"clipped",
         [](XrefDrawing& x) {
             XrefPlacementEdge* e = x.place(0, x.drawing("a"), {0, 0});
             e->clip.state = 1;
             e->clip.points = {{0, 0}, {1, 0}, {1, 1}};
         },
         "RUDEZAV: clipped/unresolved XREF requires exact clip interpretation", 0},
        {"two-point clip is no clip",
         [](XrefDrawing& x) {
             XrefPlacementEdge* e = x.place(0, x.drawing("a"), {0, 0});
             e->clip.state = 1;
             // Two points enclose no area, so the placement is walked as unclipped and counted
             // once. Three points, as in the case above, are refused.
             e->clip.points = {{0, 0}, {1, 0}};
         },
         "", 1},
        {"unresolved clip",
         [](XrefDrawing& x) {
             x.place(0, x.drawing("a"), {0, 0})->clip.state = 2;
         },
         "RUDEZAV: clipped/unresolved XREF requires exact clip interpretation", 0},
        {"cycle",
         [](XrefDrawing& x) {
             const std::uint64_t a = x.drawing("a"), b = x.drawing("b");
             x.place(0, a, {0, 0});
             x.place(a, b, {0, 0});
             // The graph refuses a cycle, so one is written in directly, as a damaged file could leave it.
             XrefPlacementEdge back = *x.registry->graph.placementsFrom(a).front();
             back.id = 99;
             back.parentAssetId = b;
             back.childAssetId = a;
             x.registry->graph.placements.push_back(back);
         },
         "RUDEZAV: circular XREF dependency", 2},
    };
    for (const Case& c : cases) {
        XrefDrawing x;
        c.build(x);
        const WallCollection w = collect(x.host);
        EXPECT_EQ(w.error, c.error) << c.name;
        EXPECT_EQ(w.xrefPlacements, c.placements) << c.name;
    }
    XrefDrawing none;
    none.host.xrefRegistry.reset();
    // Tree nodes without a registry mean references that cannot be resolved. With the tree empty
    // as well there is nothing to resolve, and the missing registry is no error.
    none.host.xrefTree.nodes.emplace_back();
    EXPECT_EQ(collect(none.host).error, "RUDEZAV: unresolved XREF registry");
    none.host.xrefTree.nodes.clear();
    EXPECT_EQ(collect(none.host).error, "");
}

TEST(LeakWalls, XrefNestingStopsBelowSixtyFourLevels) {
    // Each drawing is placed in the one before it, one unit along x, so the line of level k starts
    // at x = k. The deepest drawing has no placements of its own, yet level 65 is refused on
    // entering that step.
    for (const int levels : {64, 65}) {
        XrefDrawing x;
        std::uint64_t parent = 0;
        for (int k = 0; k < levels; ++k) {
            const std::uint64_t child = x.drawing("level" + std::to_string(k));
            x.place(parent, child, {1, 0});
            parent = child;
        }
        const WallCollection w = collect(x.host);
        EXPECT_EQ(w.error, levels == 64 ? "" : "RUDEZAV: XREF nesting limit exceeded") << levels;
        // The 65th level's walls are added before its own placements are looked at.
        EXPECT_EQ(w.walls.size(), std::size_t(levels));
        EXPECT_EQ(w.walls.back().a, (Vec2{double(levels), 0}));
    }
}

// Walks that yield no walls: copies of a text-only drawing and a block of many text leaves.
TEST(LeakWalls, WalksWithoutWallsAreBounded) {
    for (const int rows : {99, 100}) {
        XrefDrawing x;
        auto text = std::make_shared<Document>();
        // Text gives no walls, so the wall limit would never stop this walk. A separate bound on
        // visits has to.
        text->geometry.addText({0, 0}, "NOTE", 10, 0, onLayer(0));
        const std::uint64_t inner = x.registry->registerLoaded("/nonexistent/text.dwg", text, 1);
        const std::uint64_t outer = x.drawing("outer", false);
        x.place(0, outer, {0, 0}, 100, static_cast<std::uint16_t>(rows));
        // Both levels count. With 99 rows there are 9,900 outer copies plus 9,900 * 100 inner
        // ones, and with 100 rows 10,000 + 1,000,000.
        x.place(outer, inner, {0, 0}, 10, 10);
        const WallCollection w = collect(x.host);
        // 100 x 99 copies holding 10 x 10 each: 999,900 visits; one row more passes 1,000,000.
        EXPECT_EQ(w.error, rows == 99 ? "" : "RUDEZAV: drawing too large to screen") << rows;
        if (rows == 99) {
            EXPECT_EQ(w.xrefPlacements, 999900u);
        }
    }
    for (const int extra : {0, 1}) {
        Document doc;
        std::vector<std::uint64_t> texts;
        for (int k = 0; k < 1000; ++k)
            texts.push_back(doc.geometry.addText({double(k), 0}, "T", 1, 0, onLayer(0, style_flags::kComponentOnly)));
        const std::uint32_t leaf = doc.blocks.define("TEXTS", texts);
        const std::uint32_t outer = doc.blocks.defineEmpty("MANY", {}, {0, 0});
        // The thousand components share one transform and lie on top of each other. They are still
        // visited one by one, giving 1,000 * 1,000 = 1,000,000 leaves, exactly the bound.
        for (int k = 0; k < 1000; ++k) doc.blocks.addBlockComponent(outer, leaf, AffineFunction2D{}, "TEXTS");
        doc.blocks.instantiate(outer, AffineFunction2D{}, 0, 0, {});
        const std::vector<std::uint64_t> one{texts.front()};
        // One more leaf passes the bound. It is refused before it is counted, so blockLeaves reads
        // 1,000,000 whether or not it is there.
        if (extra) doc.blocks.instantiate(doc.blocks.define("ONE", one), AffineFunction2D{}, 0, 0, {});
        const WallCollection w = collect(doc);
        EXPECT_EQ(w.error, extra ? "RUDEZAV: drawing too large to screen" : "") << extra;
        EXPECT_EQ(w.blockLeaves, 1000000u);
    }
}

// A staged drawing whose first entity (index 0) is the object under test, in block "P" beside an anchor
// point, with P placed at (100, 0): its leaves are placed by the reference, as imported objects in blocks are.
struct PlacedObject {
    // The members initialize in this order: block needs the drawing, and the style needs the block
    // index. Moving them would read members not yet set.
    testing::StagedDrawing drawing;
    std::int32_t block = drawing.block("P");
    testing::Look in{block};
    std::size_t reference = 0;

    // Add the object under test before calling this. ref() addresses index 0, and the anchor point
    // staged here would take that index otherwise.
    std::shared_ptr<DwgSemanticStore> place(double scale = 1, bool clipped = false) {
        drawing.point({0, 0}, in);
        reference = drawing.insert(block, {100, 0}, {}, scale);
        if (clipped) drawing.clip(reference, {{-1, -1}, {6, -1}, {6, 6}, {-1, 6}});
        return drawing.store();
    }
    // Call this after place(), because the instance key is built from the reference index stored
    // there. The box spans 10 units around the insertion point (100, 0).
    DwgSemanticSelectionRef ref() const {
        DwgSemanticSelectionRef r;
        r.semanticId = dwgSemanticId(0);
        r.instanceKey = dwgInstanceKey(0, reference, 0, 0);
        r.worldBox = Aabb2{90, -10, 110, 10};
        return r;
    }
};

DwgSemanticSelectionRef refTo(std::uint64_t id, std::uint64_t instanceKey = 0, std::uint64_t selectionKey = 0,
                              Aabb2 box = Aabb2{-10, -10, 10, 10}) {
    DwgSemanticSelectionRef r;
    r.semanticId = id;
    r.instanceKey = instanceKey;
    r.selectionKey = selectionKey;
    r.worldBox = box;
    return r;
}

TEST(LeakWalls, ImportedSelectionBecomesChordsAndChains) {
    const double pi = std::numbers::pi;
    using Object = void (*)(PlacedObject&);
    struct Case {
        const char* name;
        Object object;
        std::size_t walls;
        const char* error;
        double scale = 1;
        bool clipped = false;
    };
    // Static storage lets the lambdas below use the triangle without a capture, and without
    // captures they convert to the plain function pointer type Object.
    static const std::vector<Vec2> triangle{{0, 0}, {5, 0}, {5, 5}};
    const Case cases[] = {
        {"quarter arc",
         [](PlacedObject& o) {
             // Arcs become chords of about equal angle. The full circle takes 151, so a quarter
             // needs 37.75, rounded up to 38.
             o.drawing.arc({0, 0}, 10, 0, std::numbers::pi / 2, o.in);
         },
         38, ""},
        {"short arc",
         [](PlacedObject& o) {
             // A sweep this small would need a single chord at the usual step, but the count does
             // not fall below 12.
             o.drawing.arc({0, 0}, 10, 0, 0.01, o.in);
         },
         12, ""},
        {"full circle",
         [](PlacedObject& o) {
             o.drawing.circle({0, 0}, 10, o.in);
         },
         151, ""},
        {"long sweep",
         [](PlacedObject& o) {
             // At about 24 chords per radian, a sweep of 100 would take some 2,400. The count is
             // capped at 512.
             o.drawing.arc({0, 0}, 10, 0, 100, o.in);
         },
         512, ""},
        {"zero radius",
         [](PlacedObject& o) {
             o.drawing.arc({0, 0}, 0, 0, 1, o.in);
         },
         0, "RUDEZAV: invalid semantic ARC"},
        {"infinite sweep",
         [](PlacedObject& o) {
             // An infinite sweep has no usable chord count, so it is refused as an invalid arc
             // instead of being capped like the long one.
             o.drawing.arc({0, 0}, 10, 0, HUGE_VAL, o.in);
         },
         0, "RUDEZAV: invalid semantic ARC"},
        {"closed polyline", [](PlacedObject& o) { o.drawing.polyline(triangle, true, o.in); }, 3, ""},
        {"fill loops",
         [](PlacedObject& o) {
             // The square loop gives 4 segments and the two-point loop gives 1, with no closing
             // segment back over it.
             o.drawing.hatch({{{0, 0}, {5, 0}, {5, 5}, {0, 5}}, {{1, 1}, {2, 1}}}, true, o.in);
         },
         5, ""},
        {"text",
         [](PlacedObject& o) {
             o.drawing.text({0, 0}, "T", 2, o.in);
         },
         0, ""},
        {"clipped", [](PlacedObject& o) { o.drawing.polyline(triangle, true, o.in); }, 0,
         "RUDEZAV: selected imported BLOCK has a clip requiring exact wall clipping", 1, true},
    };
    for (const Case& c : cases) {
        PlacedObject o;
        c.object(o);
        Document doc;
        // The store is built before ref() is called below, as place() also sets the reference the
        // key depends on.
        doc.semanticStore = o.place(c.scale, c.clipped);
        ASSERT_TRUE(doc.semanticStore) << c.name;
        doc.selectedImported = {o.ref()};
        const WallCollection w = collect(doc);
        EXPECT_EQ(w.error, c.error) << c.name;
        EXPECT_EQ(w.walls.size(), c.walls) << c.name;
    }
    // A placement beyond the coordinate range has no box the root index can keep: the drawing is refused
    // when its store is made, so no wall is ever computed from it.
    {
        PlacedObject o;
        o.drawing.line({0, 0}, {10, 0}, o.in);
        o.drawing.point({0, 0}, o.in);
        // The line's end at 10 scaled by 1e308 overflows a double to infinity. The insert is
        // staged directly because place() gives no access to the error text.
        o.drawing.insert(o.block, {100, 0}, {}, 1e308);
        std::string error;
        EXPECT_FALSE(o.drawing.store(&error));
        EXPECT_EQ(error, "DWG OrvaDB spatial index build failed; no fallback backend is permitted");
    }
    // The chords of the quarter arc run through the leaf's placement.
    PlacedObject o;
    o.drawing.arc({0, 0}, 10, 0, pi / 2, o.in);
    Document doc;
    doc.semanticStore = o.place();
    doc.selectedImported = {o.ref()};
    const WallCollection w = collect(doc);
    ASSERT_EQ(w.walls.size(), 38u);
    // The start is exact, 100 + 10 * cos 0 = 110. The end comes from the cosine of a rounded pi /
    // 2, so it is compared with a tolerance.
    EXPECT_EQ(w.walls.front().a, (Vec2{110, 0}));
    EXPECT_NEAR(w.walls.back().b.x, 100, 1e-12);
    EXPECT_NEAR(w.walls.back().b.y, 10, 1e-12);
}

TEST(LeakWalls, ImportedSelectionIdentityAndErrors) {
    // A model-space arc, two arcs of an inner block placed through an outer reference far from the origin,
    // and a polyline of one vertex, which decodes to nothing.
    testing::StagedDrawing d;
    const std::size_t direct = d.arc({0, 0}, 10, 0, 1);
    const std::int32_t inner = d.block("INNER"), outer = d.block("OUTER");
    const std::size_t inBlock = d.arc({0, 0}, 10, 0, 1, {inner});
    d.arc({0, 0}, 10, 0, 1, {inner});
    const std::size_t nested = d.insert(inner, {0, 0}, {outer});
    // At (510, 510) the nested arcs lie far outside refTo's default box of -10 to 10. Finding them
    // shows that the keys decide the match and not the box.
    const std::size_t reference = d.insert(outer, {510, 510});
    const std::size_t undecodable = d.polyline({{3, 3}}, false);
    const std::uint64_t outerKey = dwgInstanceKey(0, reference, 0, 0);
    // Keys chain from the outermost reference inwards: the outer key is the parent of the nested
    // one. Built in the other order, the key would name a different path.
    const std::uint64_t innerKey = dwgInstanceKey(outerKey, nested, 0, 0);

    Document doc;
    doc.semanticStore = d.store();
    ASSERT_TRUE(doc.semanticStore);
    struct Case {
        const char* name;
        DwgSemanticSelectionRef ref;
        std::size_t walls;
        const char* error;
    };
    DwgSemanticSelectionRef inverted = refTo(dwgSemanticId(direct));
    // The minimum corner lies beyond the maximum, which makes the selection invalid before any
    // lookup.
    inverted.worldBox = Aabb2{1, 1, 0, 0};
    const Case cases[] = {
        {"direct", refTo(dwgSemanticId(direct)), 24, ""},
        // Everything reached through the outermost reference, wherever it lies.
        {"through a block", refTo(dwgSemanticId(inBlock), innerKey, outerKey), 48, ""},
        {"other path key", refTo(dwgSemanticId(direct), 9), 0,
         "RUDEZAV: imported selection identity not found; no fallback to whole drawing"},
        {"zero id", refTo(0), 0, "RUDEZAV: invalid imported DWG selection"},
        {"inverted box", inverted, 0, "RUDEZAV: invalid imported DWG selection"},
        // An entity that decodes to no primitive yields no leaf and so no match.
        {"nothing decoded", refTo(dwgSemanticId(undecodable), 0, 0, Aabb2{0, 0, 5, 5}), 0,
         "RUDEZAV: imported selection identity not found; no fallback to whole drawing"},
    };
    for (const Case& c : cases) {
        // The block case names one arc but carries the outer reference as its selection key, so
        // both inner arcs are taken: 2 * 24 = 48. The direct arc has the same sweep and gives 24.
        doc.selectedImported = {c.ref};
        const WallCollection w = collect(doc);
        EXPECT_EQ(w.error, c.error) << c.name;
        EXPECT_EQ(w.walls.size(), c.walls) << c.name;
    }

    Document plain;
    // The id is well formed, but this document has no semantic store to look it up in, which gets
    // an error of its own.
    plain.selectedImported = {refTo(dwgSemanticId(direct))};
    EXPECT_EQ(collect(plain).error, "RUDEZAV: semantic selection has no DWG source");
}

TEST(LeakWalls, ImportedDrawingIsMaterializedOnACopy) {
    Document doc;
    // The staged drawing is empty. The presence of a store is enough to require a materializer,
    // even with nothing in it to import.
    doc.semanticStore = testing::StagedDrawing().store();
    doc.geometry.addLine({0, 0}, {1, 0}, onLayer(0));
    EXPECT_EQ(collect(doc).error, "RUDEZAV: DWG geometry requires the native materializer");
    // A materializer that fails without writing a message gets the general text. One that writes a
    // message, as in the next check, has it passed on unchanged.
    EXPECT_EQ(collect(doc, kWallLimit, [](Document&, std::string*) { return false; }).error,
              "RUDEZAV: could not materialize imported DWG geometry");
    EXPECT_EQ(collect(doc, kWallLimit,
                      [](Document&, std::string* e) {
                          *e = "promotion refused: native edits exist";
                          return false;
                      })
                  .error,
              "promotion refused: native edits exist");
    const WallCollection w = collect(doc, kWallLimit, [](Document& copy, std::string*) {
        copy.geometry.addLine({0, 5}, {9, 5}, onLayer(0));
        // Dropping the store changes the copy alone. The checks below confirm that the source
        // document still has its store and its single line, while the walk saw two.
        copy.semanticStore.reset();
        return true;
    });
    EXPECT_EQ(w.error, "");
    EXPECT_EQ(w.walls.size(), 2u);
    EXPECT_EQ(doc.geometry.liveCount(), 1u);
    EXPECT_TRUE(doc.semanticStore);
    // Selection mode never materializes.
    doc.selectedEntities = {doc.geometry.entityIds().front()};
    // The store is still set and no materializer is passed, which was refused at the start of this
    // test. With an entity selected, the walk succeeds.
    EXPECT_EQ(collect(doc).walls.size(), 1u);
}

}  // namespace
}  // namespace ov::dud_leak
