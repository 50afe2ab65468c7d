// The leak screen's wall walk: segments per entity kind, the result-layer rule, the segment limit, block
// leaves, XREF placements (arrays, nesting, cycles, unloaded and clipped ones), selection mode, the imported
// DWG materializer and the imported-leaf step over hand-built leaves, and the bound on walks that yield no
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
#include "test_support/leaf_store.h"

namespace ov::dud_leak {
namespace {

EntityStyle onLayer(std::uint32_t layer, std::uint16_t flags = style_flags::kColorByLayer) {
    EntityStyle s;
    s.layer = layer;
    s.flags = flags;
    return s;
}

WallCollection collect(const Document& doc, std::uint64_t limit = kWallLimit, const Materializer& m = {}) {
    return collectWalls(doc, limit, m);
}

TEST(LeakWalls, SegmentsPerEntityKind) {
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
             const std::vector<Vec2> two{{0, 0}, {10, 0}};
             g.addPath(two, true, EntityType::Polyline, onLayer(0));
         },
         1},
        {"surface of 4", [&](GeometryStore& g) { g.addSurface({square}, onLayer(0), {}); }, 4},
        // The store keeps no loop below three points; the imported fills below cover the shorter ones.
        {"surface with a hole",
         [&](GeometryStore& g) {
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
             g.addLine({3, 3}, {3, 3}, onLayer(0));
         },
         0},
    };
    for (const Case& c : cases) {
        Document doc;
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
    EXPECT_EQ(w.walls[3].a, (Vec2{0, 10}));
    EXPECT_EQ(w.walls[3].b, (Vec2{0, 0}));
}

TEST(LeakWalls, ResultLayersAreNeverWalls) {
    struct Case {
        const char* layer;
        std::size_t walls;
    };
    for (const Case c : {Case{"DUD_RUDEZAV_12", 0}, Case{"DUD_RUDEZAV_1", 0}, Case{"DUD_RUDEZAV", 1},
                         Case{"dud_rudezav_12", 1}, Case{"XDUD_RUDEZAV_1", 1}}) {
        Document doc;
        const auto layer = doc.layers.create(c.layer);
        ASSERT_TRUE(layer);
        doc.geometry.addLine({0, 0}, {10, 0}, onLayer(*layer));
        EXPECT_EQ(collect(doc).walls.size(), c.walls) << c.layer;
    }
}

TEST(LeakWalls, SegmentLimitIsTestedBeforeEveryAppend) {
    Document doc;
    std::vector<Vec2> chain;
    for (int k = 0; k <= 100000; ++k) chain.push_back({double(k), double(k % 2)});
    doc.geometry.addPath(chain, false, EntityType::Polyline, onLayer(0));
    WallCollection w = collect(doc);
    EXPECT_EQ(w.error, "");
    EXPECT_EQ(w.walls.size(), 100000u);
    doc.geometry.addLine({0, 5}, {5, 5}, onLayer(0));
    w = collect(doc);
    EXPECT_EQ(w.error, "RUDEZAV wall segment limit exceeded");
    EXPECT_EQ(w.walls.size(), 100000u);
    // A zero-length segment at the limit is refused too: the limit comes first.
    Document tiny;
    tiny.geometry.addLine({0, 0}, {1, 0}, onLayer(0));
    tiny.geometry.addLine({2, 2}, {2, 2}, onLayer(0));
    EXPECT_EQ(collect(tiny, 1).error, "RUDEZAV wall segment limit exceeded");
}

TEST(LeakWalls, BlockEditOrXrefEditOpenRefuses) {
    Document doc;
    doc.geometry.addLine({0, 0}, {1, 0}, onLayer(0));
    doc.blockEditStack = {7};
    EXPECT_EQ(collect(doc).error, "Exit BLOCKEDIT/XREFEDIT before RUDEZAV");
    EXPECT_TRUE(collect(doc).walls.empty());
    doc.blockEditStack = {7, 0};
    EXPECT_EQ(collect(doc).error, "");
    doc.xrefEditInstance = 3;
    EXPECT_EQ(collect(doc).error, "Exit BLOCKEDIT/XREFEDIT before RUDEZAV");
}

// A block of two lines, placed once at (100, 0); the prototypes carry the block-component flag.
struct BlockDrawing {
    Document doc;
    std::uint64_t instance = 0;
    BlockDrawing() {
        const EntityStyle proto = onLayer(0, style_flags::kComponentOnly);
        const std::uint64_t a = doc.geometry.addLine({0, 0}, {10, 0}, proto);
        const std::uint64_t b = doc.geometry.addLine({0, 0}, {0, 10}, proto);
        const std::vector<std::uint64_t> ids{a, b};
        const std::uint32_t def = doc.blocks.define("TWO", ids);
        AffineFunction2D at;
        at.origin = {100, 0};
        instance = doc.blocks.instantiate(def, at, 0, 0, {});
    }
};

TEST(LeakWalls, BlockLeavesOnceEachAndClipsRefuse) {
    BlockDrawing d;
    d.doc.geometry.addLine({-5, -5}, {-1, -1}, onLayer(0));
    const WallCollection w = collect(d.doc);
    EXPECT_EQ(w.error, "");
    EXPECT_EQ(w.blockLeaves, 2u);
    ASSERT_EQ(w.walls.size(), 3u);
    EXPECT_EQ(w.walls[1].a, (Vec2{100, 0}));
    EXPECT_EQ(w.walls[1].b, (Vec2{110, 0}));
    EXPECT_EQ(w.walls[2].b, (Vec2{100, 10}));

    const std::vector<Vec2> clip{{0, 0}, {5, 0}, {5, 5}};
    ASSERT_TRUE(d.doc.blocks.setInstanceClip(d.instance, true, false, clip));
    EXPECT_EQ(collect(d.doc).error, "RUDEZAV: clipped/unresolved BLOCK requires exact clip interpretation");
    BlockDrawing unresolved;
    unresolved.doc.blocks.mutableInstance(unresolved.instance)->clip.state = 2;
    const WallCollection u = collect(unresolved.doc);
    EXPECT_EQ(u.error, "RUDEZAV: clipped/unresolved BLOCK requires exact clip interpretation");
    EXPECT_EQ(u.blockLeaves, 0u);
}

TEST(LeakWalls, SelectionModeTakesOnlyTheSelection) {
    BlockDrawing d;
    const std::uint64_t line = d.doc.geometry.addLine({-5, -5}, {-1, -1}, onLayer(0));
    d.doc.geometry.addLine({-50, -5}, {-10, -1}, onLayer(0));
    d.doc.selectedEntities = {line};
    WallCollection w = collect(d.doc);
    ASSERT_EQ(w.walls.size(), 1u);
    EXPECT_EQ(w.walls[0].a, (Vec2{-5, -5}));
    EXPECT_EQ(w.blockLeaves, 0u);
    d.doc.selectedEntities.clear();
    d.doc.selectedBlockInstances = {d.instance, 999};
    w = collect(d.doc);
    EXPECT_EQ(w.walls.size(), 2u);
    EXPECT_EQ(w.blockLeaves, 2u);
    // XREF placements are not walked while anything is selected, registry or not.
    d.doc.xrefTree.nodes.emplace_back();
    EXPECT_EQ(collect(d.doc).error, "");
    d.doc.selectedBlockInstances.clear();
    EXPECT_EQ(collect(d.doc).error, "RUDEZAV: unresolved XREF registry");
}

// A host with its own registry and referenced drawings made on demand.
struct XrefDrawing {
    Document host;
    std::shared_ptr<XrefRegistry> registry = std::make_shared<XrefRegistry>();
    XrefDrawing() { host.xrefRegistry = registry; }

    std::uint64_t drawing(const std::string& name, bool withLine = true) {
        auto doc = std::make_shared<Document>();
        if (withLine) doc->geometry.addLine({0, 0}, {10, 0}, onLayer(0));
        const std::uint64_t id = registry->registerLoaded("/nonexistent/" + name + ".dwg", doc, 1);
        EXPECT_NE(id, 0u);
        return id;
    }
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
        e.sourceHandle = "H" + std::to_string(registry->graph.placements.size() + 1);
        const std::uint64_t id = registry->addPlacement(e);
        EXPECT_NE(id, 0u);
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
    EXPECT_EQ(w.walls[0].a, (Vec2{1000, 0}));
    EXPECT_EQ(w.walls[1].a, (Vec2{1020, 0}));
    EXPECT_EQ(w.walls[3].a, (Vec2{1000, 30}));
    EXPECT_EQ(w.walls[5].b, (Vec2{1050, 30}));
    // The registry the host belongs to weakly serves as well.
    Document member = x.host;
    member.xrefRegistry.reset();
    member.xrefOwnerRegistry = x.registry;
    EXPECT_EQ(collect(member).xrefPlacements, 6u);
}

TEST(LeakWalls, XrefArrayLimitsAndRefusals) {
    struct Case {
        const char* name;
        std::function<void(XrefDrawing&)> build;
        const char* error;
        std::uint64_t placements;
    };
    const Case cases[] = {
        {"100 x 100",
         [](XrefDrawing& x) {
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
             x.place(0, x.drawing("a"), {0, 0})->columns = 0;
         },
         "RUDEZAV: XREF array too large", 0},
        {"unloaded",
         [](XrefDrawing& x) {
             const std::uint64_t a = x.drawing("a");
             x.place(0, a, {0, 0});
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
    none.host.xrefTree.nodes.emplace_back();
    EXPECT_EQ(collect(none.host).error, "RUDEZAV: unresolved XREF registry");
    none.host.xrefTree.nodes.clear();
    EXPECT_EQ(collect(none.host).error, "");
}

TEST(LeakWalls, XrefNestingStopsBelowSixtyFourLevels) {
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
        text->geometry.addText({0, 0}, "NOTE", 10, 0, onLayer(0));
        const std::uint64_t inner = x.registry->registerLoaded("/nonexistent/text.dwg", text, 1);
        const std::uint64_t outer = x.drawing("outer", false);
        x.place(0, outer, {0, 0}, 100, static_cast<std::uint16_t>(rows));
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
        for (int k = 0; k < 1000; ++k) doc.blocks.addBlockComponent(outer, leaf, AffineFunction2D{}, "TEXTS");
        doc.blocks.instantiate(outer, AffineFunction2D{}, 0, 0, {});
        const std::vector<std::uint64_t> one{texts.front()};
        if (extra) doc.blocks.instantiate(doc.blocks.define("ONE", one), AffineFunction2D{}, 0, 0, {});
        const WallCollection w = collect(doc);
        EXPECT_EQ(w.error, extra ? "RUDEZAV: drawing too large to screen" : "") << extra;
        EXPECT_EQ(w.blockLeaves, 1000000u);
    }
}

// An imported drawing as a list of hand-built leaves; visits those whose bounds meet the window.
struct Leaf {
    DwgCachedPrimitive primitive;
    DwgSemanticLeafView view;
    std::vector<ClipStackEntry> clips;
    bool decoded = true;
};

class ListStore : public ov::testing::LeafVisitStore {
public:
    std::vector<Leaf> leaves;
    void visitVisible(const Aabb2& window, const DwgSemanticLeafVisitor& visitor, double) const override {
        for (const Leaf& l : leaves) {
            if (!window.intersects(l.view.bounds)) continue;
            DwgSemanticLeafView v = l.view;
            v.primitive = l.decoded ? &l.primitive : nullptr;
            v.clips = l.clips.data();
            v.clipCount = l.clips.size();
            visitor(v);
        }
    }
};

Leaf arcLeaf(std::uint64_t id, double start, double end, double radius = 10) {
    Leaf l;
    l.primitive.kind = 3;
    l.primitive.p0 = {0, 0};
    l.primitive.radius = radius;
    l.primitive.startAngle = start;
    l.primitive.endAngle = end;
    l.view.semanticId = id;
    l.view.bounds = Aabb2{-10, -10, 10, 10};
    l.view.transform.origin = {100, 0};
    return l;
}

DwgSemanticSelectionRef refTo(std::uint64_t id, std::uint64_t instanceKey = 0, std::uint64_t selectionKey = 0) {
    DwgSemanticSelectionRef r;
    r.semanticId = id;
    r.instanceKey = instanceKey;
    r.selectionKey = selectionKey;
    r.worldBox = Aabb2{-10, -10, 10, 10};
    return r;
}

TEST(LeakWalls, ImportedSelectionBecomesChordsAndChains) {
    constexpr std::uint64_t kTop = 1ull << 63;
    const double pi = std::numbers::pi;
    struct Case {
        const char* name;
        Leaf leaf;
        std::size_t walls;
        const char* error;
    };
    Leaf poly;
    poly.primitive.kind = 2;
    poly.primitive.points = {{0, 0}, {5, 0}, {5, 5}};
    poly.primitive.closed = true;
    poly.view.semanticId = kTop | 1;
    poly.view.bounds = Aabb2{0, 0, 5, 5};
    Leaf fill = poly;
    fill.primitive.kind = 5;
    fill.primitive.loops = {{{0, 0}, {5, 0}, {5, 5}, {0, 5}}, {{1, 1}, {2, 1}}};
    Leaf text = poly;
    text.primitive.kind = 4;
    Leaf overflowing = poly;
    overflowing.primitive.kind = 0;
    overflowing.primitive.p0 = {0, 0};
    overflowing.primitive.p1 = {10, 0};
    overflowing.view.transform.xAxis = {1e308, 0};
    Leaf clipped = poly;
    static const ClipRegion region;
    clipped.clips = {ClipStackEntry{&region, {}, 5}};
    const Case cases[] = {
        {"quarter arc", arcLeaf(kTop | 1, 0, pi / 2), 38, ""},
        {"short arc", arcLeaf(kTop | 1, 0, 0.01), 12, ""},
        {"full circle", arcLeaf(kTop | 1, 0, 2 * pi), 151, ""},
        {"long sweep", arcLeaf(kTop | 1, 0, 100), 512, ""},
        {"zero radius", arcLeaf(kTop | 1, 0, 1, 0), 0, "RUDEZAV: invalid semantic ARC"},
        {"infinite sweep", arcLeaf(kTop | 1, 0, HUGE_VAL), 0, "RUDEZAV: invalid semantic ARC"},
        {"closed polyline", poly, 3, ""},
        {"fill loops", fill, 5, ""},
        {"text", text, 0, ""},
        {"placement overflows", overflowing, 0, "Non-finite wall position"},
        {"clipped", clipped, 0, "RUDEZAV: selected imported BLOCK has a clip requiring exact wall clipping"},
    };
    for (const Case& c : cases) {
        Document doc;
        auto store = std::make_shared<ListStore>();
        store->leaves = {c.leaf};
        doc.semanticStore = store;
        doc.selectedImported = {refTo(kTop | 1)};
        const WallCollection w = collect(doc);
        EXPECT_EQ(w.error, c.error) << c.name;
        EXPECT_EQ(w.walls.size(), c.walls) << c.name;
    }
    // The chords of the quarter arc run through the leaf's placement.
    Document doc;
    auto store = std::make_shared<ListStore>();
    store->leaves = {arcLeaf(kTop | 1, 0, pi / 2)};
    doc.semanticStore = store;
    doc.selectedImported = {refTo(kTop | 1)};
    const WallCollection w = collect(doc);
    ASSERT_EQ(w.walls.size(), 38u);
    EXPECT_EQ(w.walls.front().a, (Vec2{110, 0}));
    EXPECT_NEAR(w.walls.back().b.x, 100, 1e-12);
    EXPECT_NEAR(w.walls.back().b.y, 10, 1e-12);
}

TEST(LeakWalls, ImportedSelectionIdentityAndErrors) {
    constexpr std::uint64_t kTop = 1ull << 63;
    auto store = std::make_shared<ListStore>();
    Leaf direct = arcLeaf(kTop | 1, 0, 1);
    Leaf inBlock = arcLeaf(kTop | 2, 0, 1);
    inBlock.view.instanceKey = 7;
    inBlock.view.selectionKey = 40;
    inBlock.view.bounds = Aabb2{500, 500, 520, 520};  // far from the reference's own box
    Leaf sibling = inBlock;
    sibling.view.semanticId = kTop | 3;
    Leaf undecoded = direct;
    undecoded.view.semanticId = kTop | 4;
    undecoded.decoded = false;
    store->leaves = {direct, inBlock, sibling, undecoded};

    Document doc;
    doc.semanticStore = store;
    struct Case {
        const char* name;
        DwgSemanticSelectionRef ref;
        std::size_t walls;
        const char* error;
    };
    DwgSemanticSelectionRef inverted = refTo(kTop | 1);
    inverted.worldBox = Aabb2{1, 1, 0, 0};
    const Case cases[] = {
        {"direct", refTo(kTop | 1), 24, ""},
        // Everything reached through the outermost reference 40, wherever it lies.
        {"through a block", refTo(kTop | 2, 7, 40), 48, ""},
        {"other path key", refTo(kTop | 1, 9), 0,
         "RUDEZAV: imported selection identity not found; no fallback to whole drawing"},
        {"zero id", refTo(0), 0, "RUDEZAV: invalid imported DWG selection"},
        {"inverted box", inverted, 0, "RUDEZAV: invalid imported DWG selection"},
    };
    for (const Case& c : cases) {
        doc.selectedImported = {c.ref};
        const WallCollection w = collect(doc);
        EXPECT_EQ(w.error, c.error) << c.name;
        EXPECT_EQ(w.walls.size(), c.walls) << c.name;
    }
    // A leaf without a decoded primitive is passed over and does not count as a match.
    doc.selectedImported = {refTo(kTop | 4)};
    EXPECT_EQ(collect(doc).error, "RUDEZAV: imported selection identity not found; no fallback to whole drawing");
    undecoded.decoded = true;
    store->leaves.push_back(undecoded);
    EXPECT_EQ(collect(doc).walls.size(), 24u);

    Document plain;
    plain.selectedImported = {refTo(kTop | 1)};
    EXPECT_EQ(collect(plain).error, "RUDEZAV: semantic selection has no DWG source");
}

TEST(LeakWalls, ImportedDrawingIsMaterializedOnACopy) {
    Document doc;
    doc.semanticStore = std::make_shared<ListStore>();
    doc.geometry.addLine({0, 0}, {1, 0}, onLayer(0));
    EXPECT_EQ(collect(doc).error, "RUDEZAV: DWG geometry requires the native materializer");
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
        copy.semanticStore.reset();
        return true;
    });
    EXPECT_EQ(w.error, "");
    EXPECT_EQ(w.walls.size(), 2u);
    EXPECT_EQ(doc.geometry.liveCount(), 1u);
    EXPECT_TRUE(doc.semanticStore);
    // Selection mode never materializes.
    doc.selectedEntities = {doc.geometry.entityIds().front()};
    EXPECT_EQ(collect(doc).walls.size(), 1u);
}

}  // namespace
}  // namespace ov::dud_leak
