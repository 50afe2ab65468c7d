// The projected scene: what is drawn at the root and one level down, the size tests of entities, roots and
// leaves, layer states, isolation, the PAPER layer, and the fifteen counters over nested, cyclic and
// arrayed references and placed views.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/drawing/linked_document_registry.h"
#include "core/drawing/xref_domain.h"
#include "render_test_support.h"

namespace ov::render {
namespace {

using namespace ov::render::testing;

SceneRenderStats renderWith(const Document& doc, RecordingBackend& b, SceneRenderOptions o,
                            Aabb2 view = {-1000, -1000, 1000, 1000}, double wpp = 1.0) {
    CoreSceneRenderer renderer;
    return renderer.render(doc, frameOf(view, wpp), b, o);
}

// A host with registries of referenced and linked drawings; each drawing holds one line.
class SceneWorld {
public:
    SceneWorld() {
        host.xrefRegistry = xrefs;
        host.xrefOwnerRegistry = xrefs;
        host.linkedDocuments = linked;
        host.linkedOwnerRegistry = linked;
    }
    std::shared_ptr<Document> drawing(const std::string& name, Vec2 from, Vec2 to) {
        auto d = std::make_shared<Document>();
        d->geometry.addLine(from, to, styleOn(0, 0x00FF00));
        const std::uint64_t id = xrefs->registerLoaded("/orv-nowhere/" + name + ".dwg", d, 1);
        EXPECT_NE(id, 0u);
        return d;
    }
    // Placements go into the graph as loaded data would put them, cycles included.
    XrefPlacementEdge& place(std::uint64_t parent, const Document& child, AffineFunction2D at = {}) {
        XrefPlacementEdge e;
        e.id = xrefs->graph.nextId++;
        e.parentAssetId = parent;
        e.childAssetId = child.xrefAssetId;
        e.transform = at;
        xrefs->graph.placements.push_back(e);
        return xrefs->graph.placements.back();
    }
    std::uint64_t link(const std::string& name, std::shared_ptr<Document> d) {
        return linked->registerLoaded("/orv-nowhere/" + name + ".ovbin", std::move(d), 1);
    }
    static MViewInstance& view(Document& owner, std::uint64_t linkedId, AffineFunction2D at = {}) {
        MViewInstance v;
        v.sourceAsset = linkedId;
        v.transform = at;
        owner.mviews.add(v);
        return owner.mviews.views.back();
    }

    std::shared_ptr<XrefRegistry> xrefs = std::make_shared<XrefRegistry>();
    std::shared_ptr<LinkedDocumentRegistry> linked = std::make_shared<LinkedDocumentRegistry>();
    Document host;
};

TEST(ProjectedSceneTest, RootNativeContentOnlyOnRequestNestedContentAlways) {
    SceneWorld w;
    w.host.geometry.addLine({0, 0}, {10, 0}, styleOn(0));
    const std::vector<std::uint64_t> member{w.host.geometry.addLine({0, 5}, {10, 5}, styleOn(0))};
    const std::uint32_t def = w.host.blocks.define("B", member, w.host.geometry, -1.0f);
    w.host.blocks.instantiate(def, translation(0, 20), 0, 0, "");
    ov::testing::StagedDrawing imported;
    imported.line({0, 0}, {10, 0}, ov::testing::Look::colored(0x445566));
    const auto store = imported.store();
    w.host.semanticStore = store;
    const auto child = w.drawing("A", {0, 0}, {10, 0});
    w.place(0, *child, translation(0, 100));

    SceneRenderOptions o;
    RecordingBackend root;
    const SceneRenderStats stats = renderWith(w.host, root, o);
    EXPECT_EQ(stats.nativeDrawn, 1u);  // the referenced drawing's line, one level down
    EXPECT_EQ(stats.blockLeavesDrawn, 0u);
    EXPECT_EQ(stats.semanticLeaves, 1u);
    EXPECT_EQ(stats.xrefDocuments, 1u);
    EXPECT_EQ(root.count(Call::Line), 2u);
    const auto asked = store->stats();
    EXPECT_EQ(asked.indexQueries + asked.windowReuses, 1u);  // one traversal of the imported drawing

    o.drawNativeAtRoot = true;
    RecordingBackend all;
    const SceneRenderStats full = renderWith(w.host, all, o);
    // The member line is a native entity of the host as well (no block-prototype flag here).
    EXPECT_EQ(full.nativeDrawn, 3u);
    EXPECT_EQ(full.blockLeavesDrawn, 1u);
    EXPECT_EQ(all.count(Call::Line), 5u);
    // Drawing order: native entities, block leaves, imported leaves, references.
    const std::vector<Call> lines = all.of(Call::Line);
    EXPECT_EQ(lines[3].style.color, 0x445566u);  // the imported segment
    EXPECT_TRUE(lines[4].style.dimmed);
    EXPECT_EQ(lines[4].a, (Vec2{0, 100}));
}

// Nothing in the view vanishes for being small: what is no larger than the threshold is one dot (a line of
// no length) at the middle of its box.
TEST(ProjectedSceneTest, NativeLevelOfDetail) {
    struct Case {
        Vec2 to;
        bool selected;
        double minPixels;
        bool dot;
    };
    const std::vector<Case> cases{
        {{2.0, 1.0}, false, 2.0, true},  // 2 px wide, 1 px high: not larger than 2 px
        {{2.01, 1.0}, false, 2.0, false},
        {{0.1, 0.0}, true, 2.0, false},  // selected: no size test
        {{0.1, 0.0}, false, 0.0, false},
    };
    for (const Case& c : cases) {
        Document doc;
        const std::uint64_t id = doc.geometry.addLine({0, 0}, c.to, styleOn(0));
        if (c.selected) doc.selectedEntities = {id};
        SceneRenderOptions o = nativeOptions();
        o.minPixelExtent = c.minPixels;
        RecordingBackend b;
        const SceneRenderStats stats = renderWith(doc, b, o, {-10, -10, 10, 10}, 1.0);
        EXPECT_EQ(stats.nativeDrawn, 1u);
        ASSERT_EQ(b.count(Call::Line), 1u) << c.to.x;
        const Call line = b.of(Call::Line)[0];
        // The store keeps its points on the micrometre grid.
        const Vec2 end = c.dot ? c.to * 0.5 : c.to;
        EXPECT_LT(length(line.b - end), 1e-6) << c.to.x;
        if (c.dot) {
            EXPECT_EQ(line.a, line.b);
        }
        EXPECT_EQ(line.style.selected, c.selected);
    }

    // With no pixel threshold, texts and dimensions under one device pixel are dots too; points never are.
    Document doc;
    doc.geometry.addDimension({1, 1}, {1, 1}, {1, 1}, styleOn(0));  // a single point
    doc.geometry.addDimension({0, 0}, {5, 0}, {3, 0}, styleOn(0));  // zero height, 5 px wide
    doc.geometry.addPoint({2, 2}, styleOn(0));
    SceneRenderOptions o = nativeOptions();
    o.minPixelExtent = 0;
    RecordingBackend b;
    const SceneRenderStats stats = renderWith(doc, b, o, {-10, -10, 10, 10}, 1.0);
    EXPECT_EQ(stats.nativeCandidates, 3u);
    EXPECT_EQ(stats.nativeDrawn, 3u);
    EXPECT_EQ(b.count(Call::Point), 1u);
    const std::vector<Call> lines = b.of(Call::Line);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].a, (Vec2{1, 1}));
    EXPECT_EQ(lines[0].b, (Vec2{1, 1}));
    const DimensionGraphics drawn = dimensionGraphics(*doc.geometry.dimension(2), doc.dimensionStyle());
    EXPECT_EQ(lines.size(), 1 + drawn.lines.size());
    EXPECT_EQ(b.count(Call::Fill), drawn.arrowheads.size());
    EXPECT_EQ(b.count(Call::Text), 1u);
}

class BlockRootTest : public ::testing::Test {
protected:
    // A definition of a point and a short line, 0.9 units square, placed at (10, 10).
    void SetUp() override {
        EntityStyle member = styleOn(0);
        member.flags |= style_flags::kComponentOnly;
        const std::vector<std::uint64_t> ents{doc.geometry.addPoint({0, 0}, member),
                                              doc.geometry.addLine({0, 0}, {0.9, 0.9}, member)};
        def = doc.blocks.define("P", ents, doc.geometry, -1.0f);
        inst = doc.blocks.instantiate(def, translation(10, 10), 0, 0, "");
    }
    std::size_t points(double wpp) {
        RecordingBackend b;
        renderWith(doc, b, nativeOptions(), {0, 0, 20, 20}, wpp);
        return b.count(Call::Point);
    }
    Document doc;
    std::uint32_t def = 0;
    std::uint64_t inst = 0;
};

TEST_F(BlockRootTest, RootsUnderOnePixelAreSkippedUnlessSelectedOrUnbounded) {
    EXPECT_EQ(points(1.0), 0u);        // 0.9 px
    EXPECT_EQ(points(0.9 / 1.1), 1u);  // 1.1 px: the point leaf is drawn
    doc.selectedBlockInstances = {inst};
    EXPECT_EQ(points(1.0), 1u);
    doc.selectedBlockInstances.clear();
    doc.blocks.mutableDefinition(def)->boundsValid = false;
    doc.blocks.touch();
    EXPECT_EQ(points(1.0), 1u);
}

TEST_F(BlockRootTest, LeavesFollowLayerStatesIsolationAndTheBlockThreshold) {
    RecordingBackend b;
    SceneRenderStats s = renderWith(doc, b, nativeOptions(), {0, 0, 20, 20}, 0.1);  // 9 px
    EXPECT_EQ(s.blockLeavesDrawn, 2u);
    EXPECT_EQ(s.nativeDrawn, 0u);  // block prototypes are drawn only through their instances

    // A frozen (but on) layer hides block leaves, not native entities.
    const std::uint32_t frozen = *doc.layers.create("F");
    doc.layers.setFrozen(frozen, true);
    for (PointRec& p : doc.geometry.points) p.style.layer = frozen;
    for (LineRec& l : doc.geometry.lines) l.style.layer = frozen;
    doc.geometry.addLine({1, 1}, {5, 5}, styleOn(frozen));
    RecordingBackend f;
    s = renderWith(doc, f, nativeOptions(), {0, 0, 20, 20}, 0.1);
    EXPECT_EQ(s.blockLeavesDrawn, 0u);
    EXPECT_EQ(s.nativeDrawn, 1u);

    // Isolation with empty lists draws nothing.
    doc.isolationActive = true;
    RecordingBackend iso;
    s = renderWith(doc, iso, nativeOptions(), {0, 0, 20, 20}, 0.1);
    EXPECT_EQ(s.nativeDrawn + s.blockLeavesDrawn, 0u);
}

TEST(ProjectedSceneTest, PaperLayerHidesEverythingOnItWhateverItsCase) {
    Document doc;
    const std::uint32_t paper = *doc.layers.create("pApEr");
    doc.geometry.addLine({0, 0}, {10, 0}, styleOn(paper));
    EntityStyle member = styleOn(paper);
    member.flags |= style_flags::kComponentOnly;
    const std::vector<std::uint64_t> ents{doc.geometry.addLine({0, 0}, {10, 10}, member)};
    doc.blocks.instantiate(doc.blocks.define("B", ents, doc.geometry, -1.0f), {}, 0, 0, "");
    ov::testing::StagedDrawing imported(paper);
    imported.line({0, 0}, {10, 0});
    doc.semanticStore = imported.store();
    SceneRenderOptions o = nativeOptions();
    RecordingBackend shown;
    renderWith(doc, shown, o);
    EXPECT_EQ(shown.count(Call::Line), 3u);
    o.hidePaperLayer = true;
    RecordingBackend hidden;
    renderWith(doc, hidden, o);
    EXPECT_EQ(hidden.count(Call::Line), 0u);
}

TEST(ProjectedSceneTest, CountersOverNestedCyclicAndArrayedReferences) {
    struct Case {
        std::string name;
        std::uint64_t maxXrefDepth;
        bool cycle;
        std::uint16_t columns, rows;
        SceneRenderStats want;
    };
    SceneRenderStats nested;  // host -> A -> B
    nested.nativeCandidates = nested.nativeDrawn = 2;
    nested.xrefPlacements = nested.xrefDocuments = 2;
    SceneRenderStats cyclic = nested;  // ... B -> A again: cut
    cyclic.xrefCycles = 1;
    SceneRenderStats arrayed;  // A placed 3 x 2, each copy with its B
    arrayed.nativeCandidates = arrayed.nativeDrawn = 12;
    arrayed.xrefPlacements = arrayed.xrefDocuments = 12;
    SceneRenderStats shallow;  // maxXrefDepth 1: A drawn, its own reference cut once per copy
    shallow.nativeCandidates = shallow.nativeDrawn = 6;
    shallow.xrefPlacements = shallow.xrefDocuments = 6;
    shallow.xrefDepthCuts = 6;
    const std::vector<Case> cases{{"nested", 32, false, 1, 1, nested},
                                  {"cyclic", 32, true, 1, 1, cyclic},
                                  {"3x2", 32, false, 3, 2, arrayed},
                                  {"shallow", 1, false, 3, 2, shallow}};
    for (const Case& c : cases) {
        SceneWorld w;
        const auto a = w.drawing("A", {0, 0}, {10, 0});
        const auto b = w.drawing("B", {0, 0}, {0, 10});
        XrefPlacementEdge& top = w.place(0, *a);
        top.columns = c.columns;
        top.rows = c.rows;
        top.columnStep = {20, 0};
        top.rowStep = {0, 20};
        w.place(a->xrefAssetId, *b, translation(1, 1));
        if (c.cycle) w.place(b->xrefAssetId, *a);
        SceneRenderOptions o;
        o.maxXrefDepth = c.maxXrefDepth;
        RecordingBackend rec;
        EXPECT_EQ(renderWith(w.host, rec, o), c.want) << c.name;
    }
}

// The caller is asked every 1,024 placements of references whether to go on; a true answer stops the
// expansion at once, at every depth, and the stats say so. Unasked, every placement is drawn.
TEST(ProjectedSceneTest, AnInterruptStopsTheExpansionOfReferences) {
    SceneWorld w;
    const auto a = w.drawing("A", {0, 0}, {10, 0});
    const auto b = w.drawing("B", {0, 0}, {0, 10});
    XrefPlacementEdge& top = w.place(0, *a);
    top.columns = top.rows = 100;  // 10,000 copies of A, each with its B
    top.columnStep = {1, 0};
    top.rowStep = {0, 1};
    w.place(a->xrefAssetId, *b);
    RecordingBackend whole;
    const SceneRenderStats all = renderWith(w.host, whole, SceneRenderOptions{});
    EXPECT_EQ(all.xrefPlacements, 20000u);
    EXPECT_FALSE(all.interrupted);

    int asked = 0;
    SceneRenderOptions o;
    o.interrupted = [&] { return ++asked == 3; };
    RecordingBackend cut;
    const SceneRenderStats stopped = renderWith(w.host, cut, o);
    EXPECT_TRUE(stopped.interrupted);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(stopped.xrefPlacements, 2u * 1024);
    EXPECT_LT(stopped.nativeDrawn, all.nativeDrawn);
}

TEST(ProjectedSceneTest, ArrayCellsAreMovedByTheirSteps) {
    SceneWorld w;
    const auto a = w.drawing("A", {0, 0}, {10, 0});
    XrefPlacementEdge& e = w.place(0, *a, translation(100, 0));
    e.columns = 3;
    e.rows = 2;
    e.columnStep = {20, 0};
    e.rowStep = {0, 50};
    RecordingBackend b;
    renderWith(w.host, b, SceneRenderOptions{});
    std::vector<Vec2> starts;
    for (const Call& c : b.of(Call::Line)) starts.push_back(c.a);
    EXPECT_EQ(starts, (std::vector<Vec2>{{100, 0}, {120, 0}, {140, 0}, {100, 50}, {120, 50}, {140, 50}}));
}

TEST(ProjectedSceneTest, ReferencesSkipHiddenLayersOverlaysAndClipTheirContent) {
    SceneWorld w;
    const auto a = w.drawing("A", {-50, 0}, {50, 0});
    const auto b = w.drawing("B", {0, -50}, {0, 50});
    XrefPlacementEdge& e = w.place(0, *a);
    e.clip = normalizeClipRegion(true, false, std::vector<Vec2>{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}, 1);
    w.place(a->xrefAssetId, *b);
    RecordingBackend clipped;
    renderWith(w.host, clipped, SceneRenderOptions{});
    const std::vector<Call> lines = clipped.of(Call::Line);
    ASSERT_EQ(lines.size(), 2u);  // A's line and B's line, both cut to the placement's clip
    EXPECT_EQ(lines[0].a, (Vec2{-10, 0}));
    EXPECT_EQ(lines[0].b, (Vec2{10, 0}));
    EXPECT_EQ(lines[1].a, (Vec2{0, -10}));

    // An overlay's own references are not followed; a placement on a frozen layer is not drawn.
    w.xrefs->graph.placements[0].overlay = true;
    RecordingBackend overlay;
    EXPECT_EQ(renderWith(w.host, overlay, SceneRenderOptions{}).xrefDocuments, 1u);
    const std::uint32_t frozen = *w.host.layers.create("X");
    w.host.layers.setFrozen(frozen, true);
    w.xrefs->graph.placements[0].layerId = frozen;
    RecordingBackend none;
    EXPECT_EQ(renderWith(w.host, none, SceneRenderOptions{}).xrefDocuments, 0u);
}

TEST(ProjectedSceneTest, ReferencedContentIsDimmedAndNeverSelected) {
    SceneWorld w;
    const auto a = w.drawing("A", {0, 0}, {10, 0});
    a->selectedEntities = {1};
    w.place(0, *a);
    RecordingBackend b;
    renderWith(w.host, b, SceneRenderOptions{});
    ASSERT_EQ(b.count(Call::Line), 1u);
    EXPECT_TRUE(b.of(Call::Line)[0].style.dimmed);
    EXPECT_FALSE(b.of(Call::Line)[0].style.selected);
}

TEST(ProjectedSceneTest, PlacedViewsCountCyclesAndDepthCuts) {
    SceneWorld w;
    auto l = std::make_shared<Document>();
    l->geometry.addLine({0, 0}, {10, 0}, styleOn(0));
    const std::uint64_t id = w.link("L", l);
    l->linkedOwnerRegistry = w.linked;
    MViewInstance& v = SceneWorld::view(w.host, id, translation(0, 30));
    v.columns = 2;
    SceneWorld::view(*l, id);  // L shows itself: a cycle
    RecordingBackend b;
    SceneRenderStats s = renderWith(w.host, b, SceneRenderOptions{});
    EXPECT_EQ(s.placedViewPlacements, 2u);
    EXPECT_EQ(s.placedViewDocuments, 2u);
    EXPECT_EQ(s.placedViewCycles, 2u);
    EXPECT_EQ(b.of(Call::Line)[0].a, (Vec2{0, 30}));

    SceneRenderOptions shallow;
    shallow.maxPlacedViewDepth = 1;
    RecordingBackend c;
    s = renderWith(w.host, c, shallow);
    EXPECT_EQ(s.placedViewDocuments, 2u);
    EXPECT_EQ(s.placedViewCycles, 0u);
    EXPECT_EQ(s.placedViewDepthCuts, 2u);
}

TEST(ProjectedSceneTest, ReferenceAssetsAndLinkedDocumentsAreDifferentIdSpaces) {
    // Reference asset 1 shows a placed view of linked document 1: the same number, another drawing.
    SceneWorld w;
    const auto a = w.drawing("A", {0, 0}, {10, 0});
    ASSERT_EQ(a->xrefAssetId, 1u);
    auto l = std::make_shared<Document>();
    l->geometry.addLine({0, 50}, {10, 50}, styleOn(0));
    auto linked = std::make_shared<LinkedDocumentRegistry>();
    const std::uint64_t id = linked->registerLoaded("/orv-nowhere/L.ovbin", l, 1);
    ASSERT_EQ(id, 1u);
    a->linkedDocuments = linked;
    SceneWorld::view(*a, id);
    w.place(0, *a);
    RecordingBackend b;
    const SceneRenderStats s = renderWith(w.host, b, SceneRenderOptions{});
    EXPECT_EQ(s.placedViewCycles, 0u);
    EXPECT_EQ(s.placedViewDocuments, 1u);
    EXPECT_EQ(b.count(Call::Line), 2u);
}

TEST(ProjectedSceneTest, LinesAreFoundAmongOtherKindsErasedRecordsAndReorderedLists) {
    Document doc;
    const std::uint64_t first = doc.geometry.addLine({0, 0}, {1, 0}, styleOn(0));
    const std::vector<Vec2> pts{{0, 5}, {9, 5}};
    doc.geometry.addPath(pts, false, EntityType::Polyline, styleOn(0));
    const std::uint64_t erased = doc.geometry.addLine({0, 9}, {1, 9}, styleOn(0));
    doc.geometry.addPoint({4, 4}, styleOn(0));
    doc.geometry.addLine({0, 2}, {3, 2}, styleOn(0));
    doc.geometry.erase(erased);
    const auto starts = [&]() {
        SceneRenderOptions o = nativeOptions();
        o.minPixelExtent = 0;
        RecordingBackend b;
        renderWith(doc, b, o, {-10, -10, 10, 10});
        std::vector<Vec2> out;
        for (const Call& c : b.calls)
            if (c.kind == Call::Line || c.kind == Call::Point) out.push_back(c.a);
        return out;
    };
    // Ascending ids: line 1, path 2, point 4, line 5.
    EXPECT_EQ(starts(), (std::vector<Vec2>{{0, 0}, {0, 5}, {4, 4}, {0, 2}}));
    // Line 1 moved to id 100: its record now stands last in id order but first in the list.
    ASSERT_TRUE(doc.geometry.reassignId(first, 100));
    EXPECT_EQ(starts(), (std::vector<Vec2>{{0, 5}, {4, 4}, {0, 2}, {0, 0}}));
    // A list put out of order by a loader, without the reassignment mark.
    std::swap(doc.geometry.lines.front(), doc.geometry.lines.back());
    doc.geometry.idsReassigned = false;
    doc.geometry.rebuildRefs();
    EXPECT_EQ(starts(), (std::vector<Vec2>{{0, 5}, {4, 4}, {0, 2}, {0, 0}}));
}

TEST(ProjectedSceneTest, RandomEditsDrawWhatTheStoreHolds) {
    // Differential check of the native loop against the store's own look-ups, over adds, erases, id
    // reassignments and views.
    std::mt19937_64 rng(7);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    for (int round = 0; round < 20; ++round) {
        Document doc;
        std::vector<std::uint64_t> live;
        for (int step = 0; step < 300; ++step) {
            const int action = static_cast<int>(rng() % 10);
            if (action < 6) {
                const Vec2 a{uniform(-100, 100), uniform(-100, 100)};
                live.push_back(doc.geometry.addLine(a, a + Vec2{uniform(-9, 9), uniform(-9, 9)}, styleOn(0)));
            } else if (action < 8) {
                live.push_back(doc.geometry.addPoint({uniform(-100, 100), uniform(-100, 100)}, styleOn(0)));
            } else if (action == 8 && !live.empty()) {
                const std::size_t k = rng() % live.size();
                doc.geometry.erase(live[k]);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
            } else if (!live.empty()) {
                const std::size_t k = rng() % live.size();
                const std::uint64_t to = doc.geometry.nextId + rng() % 50;
                if (doc.geometry.reassignId(live[k], to)) live[k] = to;
            }
        }
        const Aabb2 view{uniform(-120, 0), uniform(-120, 0), uniform(0, 120), uniform(0, 120)};
        std::vector<Vec2> want;
        for (const std::uint64_t id : doc.geometry.queryAabb(view)) {
            if (const auto line = doc.geometry.line(id)) want.push_back(line->a);
            if (const auto point = doc.geometry.point(id)) want.push_back(point->position);
        }
        SceneRenderOptions o = nativeOptions();
        o.minPixelExtent = 0;
        RecordingBackend b;
        renderWith(doc, b, o, view);
        std::vector<Vec2> got;
        for (const Call& c : b.calls)
            if (c.kind == Call::Line || c.kind == Call::Point) got.push_back(c.a);
        ASSERT_EQ(got, want) << "round " << round;
    }
}

TEST(ProjectedSceneTest, DegenerateMapsDrawNothing) {
    Document doc;
    doc.geometry.addLine({0, 0}, {10, 0}, styleOn(0));
    CoreSceneRenderer renderer;
    RecordingBackend b;
    SceneRenderStats stats;
    RenderAncestry ancestry;
    const FrameInfo frame = frameOf({-100, -100, 100, 100});
    for (const AffineFunction2D& map :
         {AffineFunction2D{{0, 0}, {1, 0}, {2, 0}}, AffineFunction2D{{0, 0}, {1e-10, 0}, {0, 1e-10}},
          AffineFunction2D{{0, 0}, {std::nan(""), 0}, {0, 1}}})
        renderer.renderProjected(doc, frame, b, nativeOptions(), map, {}, {}, false, true, 0, ancestry, 1, stats);
    EXPECT_TRUE(b.calls.empty());
    EXPECT_EQ(stats, SceneRenderStats{});
}

}  // namespace
}  // namespace ov::render
