/*
 * Builds semantic stores from staged drawings written in code and checks what they hand out:
 * leaves under a window, GPU seeds, text and similarity searches, figures, reports, and the
 * expansion into editable geometry. Stage collects layers, definitions and entities by index, and
 * its store() creates the store from them. Expected results come from counting by hand, from brute
 * force over array cells, or from a second way to the same answer, such as the text scan or the
 * editable expansion. Later tests put the store into a Document, promote selections or the whole
 * drawing, and save it.
 */
#include "import/dwg/semantic_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <thread>

#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "core/document/semantic_promotion.h"
#include "core/geometry/file_entries.h"
#include "core/geometry/text_layout.h"
#include "core/interaction/picking.h"
#include "import/dwg/dwg_database_files.h"
#include "semantic_geometry.h"
#include "test_support/staged_store.h"
#include "test_support/temp_dir.h"

namespace ov {

// Gives the tests the store's textIndex_, both to read its figures and to invalidate it, so that
// one store can answer the same search by index and then by scan.
struct DwgStagedSemanticStoreProbe {
    static const Wendrell64TextIndex& textIndex(const DwgStagedSemanticStore& s) { return s.textIndex_; }
    // Text search without its index: the scan that answers when the index cannot.
    static void dropTextIndex(DwgStagedSemanticStore& s) { s.textIndex_.invalidate(); }
};

namespace {

namespace k = dwg_staged;
namespace fs = std::filesystem;

// A staged drawing written in code: layers, definitions and entities by index, as the staging reader gives them.
struct Stage {
    DwgStagingDocument doc;
    Stage() {
        // A nonzero id is needed: with 0 the graph database refuses to build as soon as the
        // drawing has a definition or an INSERT. Tests that care whether the database file is new
        // set an id of their own.
        doc.sourceId = 0x1234;
        doc.layers.push_back(DwgStagedLayer{});
    }
    // The returned index is what the other helpers take as owner or target.
    std::int32_t block(std::string name, Vec2 base = {0, 0}, std::string handle = {}) {
        DwgStagedBlock b;
        b.name = std::move(name);
        b.basePoint = base;
        b.handle = std::move(handle);
        doc.blocks.push_back(b);
        return static_cast<std::int32_t>(doc.blocks.size() - 1);
    }
    // Use the returned reference before the next add: growing the entity list may move the entries
    // and leave it dangling.
    DwgStagedEntity& add(std::uint8_t type, std::int32_t owner = -1) {
        DwgStagedEntity& e = doc.entities.emplace_back();
        e.type = type;
        e.ownerBlock = owner;
        return e;
    }
    // Returns the entity's index. dwgSemanticId turns it into the id that searches and selections
    // use, and leaf views carry it as entityIndex.
    std::uint64_t line(Vec2 a, Vec2 b, std::int32_t owner = -1) {
        DwgStagedEntity& e = add(k::kLine, owner);
        e.point = a;
        e.endPoint = b;
        return doc.entities.size() - 1;
    }
    std::uint64_t text(std::string s, Vec2 at, std::int32_t owner = -1) {
        DwgStagedEntity& e = add(k::kText, owner);
        e.text = std::move(s);
        e.point = at;
        e.height = 1.0;
        return doc.entities.size() - 1;
    }
    DwgStagedEntity& insert(std::int32_t target, Vec2 at, std::int32_t owner = -1, int cols = 1, int rows = 1,
                            double dx = 0, double dy = 0) {
        DwgStagedEntity& e = add(k::kInsert, owner);
        e.block = target;
        e.point = at;
        e.columns = cols;
        e.rows = rows;
        e.columnSpacing = dx;
        e.rowSpacing = dy;
        return e;
    }
    // Maps each staged layer to document layer 0; create refuses a list whose length differs from
    // the number of layers. The stage stays intact, so a test can make a second store from it.
    std::shared_ptr<DwgStagedSemanticStore> store(std::string* error = nullptr) {
        return DwgStagedSemanticStore::create(doc, std::vector<std::uint32_t>(doc.layers.size(), 0), error);
    }
};

// A store that comes into being after all fails the test here, so callers need only compare the
// message.
std::string createError(Stage& s) {
    std::string error;
    EXPECT_FALSE(s.store(&error));
    return error;
}

constexpr double kFar = 1e12;
// Holds the drawings made here completely; the farthest coordinate among them is 1e6.
const Aabb2 kEverywhere{-kFar, -kFar, kFar, kFar};

TEST(DwgSemanticStore, ArrayLeavesAndRootFigures) {
    Stage s;
    const std::int32_t d = s.block("D");
    for (int i = 0; i < 5; ++i) s.line({0, 0}, {1, static_cast<double>(i)}, d);
    s.text("A", {0, 0}, d);
    s.text("B", {0, 0}, d);
    s.insert(d, {10, 10}, -1, 3, 2, 5, 5);
    const auto store = s.store();
    ASSERT_TRUE(store);
    const auto st = store->stats();
    EXPECT_EQ(st.roots, 1u);
    // Seven entities in each of 3 x 2 cells give 42 leaves. The five lines make the 30 in the GPU
    // lane and the two texts the 12 in the CPU lane.
    EXPECT_EQ(store->roots()[0].weight, 42u);
    EXPECT_EQ(st.gpuLeaves, 30u);
    EXPECT_EQ(st.cpuLeaves, 12u);
    EXPECT_EQ(st.arrayInserts, 1u);
    // The lines' corner; the texts on the block's origin reach their descenders' depth below it.
    EXPECT_EQ(st.bounds, (Aabb2{10, 10 - TextFontProportions{}.descender, 10 + 10 + 1, 10 + 5 + 4}));
    // An instance key names the placement and not the entity: the seven leaves of a cell share
    // one, so 42 leaves show six keys.
    std::set<std::uint64_t> keys;
    std::uint64_t leaves = 0;
    store->visitVisible(
        kEverywhere, [&](const DwgSemanticLeafView& l) { ++leaves, keys.insert(l.instanceKey); }, 0);
    EXPECT_EQ(leaves, 42u);
    EXPECT_EQ(keys.size(), 6u);
}

// Every INSERT the store holds counts, nested ones too; a clip counts when the store applies it: enabled,
// with three or more points.
TEST(DwgSemanticStore, InsertAndClipCounts) {
    Stage s;
    const std::int32_t d = s.block("D");
    const std::int32_t host = s.block("HOST");
    s.line({0, 0}, {1, 1}, d);
    const auto clip = [](DwgStagedEntity& e, std::uint8_t state, std::vector<Vec2> points) {
        e.clip.state = state;
        e.clip.points = std::move(points);
    };
    clip(s.insert(d, {0, 0}, host), 1, {{0, 0}, {1, 0}, {1, 1}, {0.5, 2}, {0, 1}});
    clip(s.insert(d, {5, 0}), 1, {{0, 0}, {1, 0}, {1, 1}});
    clip(s.insert(d, {9, 0}), 1, {{0, 0}, {1, 0}});
    clip(s.insert(d, {12, 0}), 0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    s.insert(host, {20, 0}, -1, 2, 2, 3, 3);
    const auto store = s.store();
    ASSERT_TRUE(store);
    const DwgStagedSemanticStore::Stats st = store->stats();
    // An INSERT counts once however many cells it has: the nested one and four roots, the 2 x 2
    // array among them, make 5. The clip vertices are 5 + 3; the clip with two points and the one
    // whose state is 0 add nothing.
    EXPECT_EQ(st.inserts, 5u);
    EXPECT_EQ(st.clippedInserts, 2u);
    EXPECT_EQ(st.clipVertices, 8u);
    EXPECT_EQ(st.rootInserts, 4u);
    // An empty drawing holds none.
    Stage empty;
    const DwgStagedSemanticStore::Stats none = empty.store()->stats();
    EXPECT_EQ(none.inserts + none.clippedInserts + none.clipVertices, 0u);
}

// Each drawing breaks one rule and must be refused with the message for it. Definitions may not
// reach themselves, directly or through another; INSERT targets and non-negative owners must be
// existing definitions; and there must be one document layer id for each staged layer.
TEST(DwgSemanticStore, CreationRefusals) {
    {
        Stage s;
        const std::int32_t a = s.block("A"), b = s.block("B");
        s.insert(b, {0, 0}, a);
        s.insert(a, {0, 0}, b);
        EXPECT_EQ(createError(s), "DWG semantic block graph contains a cycle");
    }
    {
        Stage s;
        const std::int32_t a = s.block("A");
        s.insert(a, {0, 0}, a);
        EXPECT_EQ(createError(s), "DWG semantic block graph contains a cycle");
    }
    {
        Stage s;
        s.block("A");
        s.insert(7, {0, 0});
        EXPECT_EQ(createError(s), "DWG semantic root INSERT references invalid definition");
    }
    {
        Stage s;
        const std::int32_t a = s.block("A");
        s.insert(-3, {0, 0}, a);
        EXPECT_EQ(createError(s), "DWG semantic nested INSERT references invalid definition");
    }
    {
        Stage s;
        s.line({0, 0}, {1, 1}, 4);
        EXPECT_EQ(createError(s), "DWG semantic entity has invalid owner block");
    }
    {
        Stage s;
        std::string error;
        EXPECT_FALSE(DwgStagedSemanticStore::create(s.doc, {}, &error));
        EXPECT_EQ(error, "DWG semantic layer-id mapping size mismatch");
    }
}

// Half a million nested definitions must be measured without exhausting the call stack.
TEST(DwgSemanticStore, DeepDefinitionChainIsMeasuredIteratively) {
    Stage s;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int kDepth = 20000;  // a staged entity is large; sanitizer builds keep memory modest
#else
    constexpr int kDepth = 500000;
#endif
    for (int i = 0; i < kDepth; ++i) s.block("B" + std::to_string(i));
    // The only line lies in the last definition, each definition places the next, and the root
    // INSERT puts the first at x = 5. The measured box 5 to 6 therefore has to travel up through
    // the whole chain.
    s.line({0, 0}, {1, 0}, kDepth - 1);
    for (int i = 0; i + 1 < kDepth; ++i) s.insert(i + 1, {0, 0}, i);
    s.insert(0, {5, 0});
    const auto store = DwgStagedSemanticStore::create(std::move(s.doc), {0});
    ASSERT_TRUE(store);
    // Figures and bounds come from measuring the definitions, so they include the line although
    // the visit below does not reach it.
    EXPECT_EQ(store->stats().leaves, 1u);
    EXPECT_EQ(store->worldBounds(), (Aabb2{5, 0, 6, 0}));
    // The traversal stops at depth 63: the line is too deep to be drawn.
    std::uint64_t leaves = 0;
    store->visitVisible(
        kEverywhere, [&](const DwgSemanticLeafView&) { ++leaves; }, 0);
    EXPECT_EQ(leaves, 0u);
}

// What a block holds on layer "0" is drawn on the layer of its nearest reference off "0", by that layer's
// colour where it follows its layer; the same entity keeps its own look elsewhere, and what lies on another
// layer keeps that layer, in the visible walk and in the GPU scene's seeds alike.
TEST(DwgSemanticStore, BlockContentOnLayerZeroIsDrawnOnItsReferencesLayer) {
    testing::StagedDrawing d;
    // The last argument is the layer id the leaves must carry, 3 for RED and 5 for BLUE.
    const std::uint32_t red = d.addLayer("RED", 0xFF0000, 3), blue = d.addLayer("BLUE", 0x0000FF, 5);
    const std::int32_t part = d.block("PART"), outer = d.block("OUTER");
    d.line({0, 0}, {1, 0}, {part});                             // on "0", ByLayer
    d.line({0, 1}, {1, 1}, testing::Look(part, 0, 0x00FF00u));  // on "0", its own green
    d.line({0, 2}, {1, 2}, {part, blue});                       // on BLUE
    d.insert(part, {0, 0}, {outer});                            // nested, on "0"
    d.insert(part, {0, 0}, {-1, red});                          // x 0: RED
    d.insert(part, {10, 0});                                    // x 10: "0"
    d.insert(outer, {20, 0}, {-1, red});                        // x 20: RED through a reference on "0"
    const auto store = d.store();
    ASSERT_TRUE(store);
    struct Seen {
        double x, y;
        std::uint32_t layer, color;
        // Sorting by x and then y puts the nine leaves in a fixed order: x tells the placement (0,
        // 10 or 20) and y the line within PART, so they form three groups of three.
        bool operator<(const Seen& o) const { return std::tie(x, y) < std::tie(o.x, o.y); }
    };
    std::vector<Seen> seen;
    store->visitVisible(
        kEverywhere,
        [&](const DwgSemanticLeafView& l) {
            const Vec2 a = l.transform.apply(l.primitive->p0);
            // Masked to the low 24 bits, as only the RGB part is compared.
            seen.push_back({a.x, a.y, l.primitive->style.layer, l.primitive->style.color & 0xFFFFFFu});
        },
        0);
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 9u);
    // In each group the first line follows the reference's layer and colour, the second takes the
    // layer but keeps its green, and the third stays on BLUE. The middle group, at x = 10, has no
    // reference off "0" and so keeps layer 0 and its white.
    const std::uint32_t expected[9][2] = {{3, 0xFF0000}, {3, 0x00FF00}, {5, 0x0000FF}, {0, 0xFFFFFF}, {0, 0x00FF00},
                                          {5, 0x0000FF}, {3, 0xFF0000}, {3, 0x00FF00}, {5, 0x0000FF}};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(seen[i].layer, expected[i][0]) << i;
        EXPECT_EQ(seen[i].color, expected[i][1]) << i;
    }
    std::vector<Seen> seeds;
    store->visitGpuSceneSeeds([&](const DwgGpuSceneSeedView& l) {
        const Vec2 a = l.transform.apply(l.primitive->p0);
        seeds.push_back({a.x, a.y, l.primitive->style.layer, l.primitive->style.color & 0xFFFFFFu});
    });
    std::sort(seeds.begin(), seeds.end());
    ASSERT_EQ(seeds.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(seeds[i].color, expected[i][1]) << i;
}

// Fixes the keys as literal values. Other tests here compute their expected keys with the same
// function and would not notice a change in how it mixes parent key, entity index, column and row.
TEST(DwgSemanticStore, InstanceKeys) {
    EXPECT_EQ(dwgInstanceKey(0, 5, 0, 0), 0xbe931519d20c5812ULL);
    EXPECT_EQ(dwgInstanceKey(0, 5, 1, 0), 0xbe931519d20c5873ULL);
    EXPECT_EQ(dwgInstanceKey(0, 5, 0, 1), 0xbe931519d20c5813ULL);
    EXPECT_EQ(dwgInstanceKey(0, 0, 0, 0), 0xbe931519d20d5b38ULL);
}

TEST(DwgSemanticStore, WindowMemoAndMinExtentAndLanes) {
    Stage s;
    s.line({0, 0}, {5, 0});
    // A trifle longer than the line above, which is exactly 5: the visit with a minimum extent of
    // 5.0 further down must drop that one and keep this.
    s.line({0, 10}, {5.000001, 10});
    s.add(k::kPoint).point = {2, 2};
    s.text("HELLO WORLD", {0, 20});  // 11 bytes: 7.92 wide
    const auto store = s.store();
    ASSERT_TRUE(store);
    std::vector<std::uint64_t> seen;
    auto collect = [&](const DwgSemanticLeafView& l) { seen.push_back(l.entityIndex); };
    store->visitVisible({0, 0, 10, 10}, collect, 0);
    store->visitVisible({1, 1, 9, 9}, collect, 0);  // inside the padded window: reused
    auto st = store->stats();
    EXPECT_EQ(st.windowReuses, 1u);
    // Two visits, but one query: the second was answered from the window kept by the first. A
    // window reaching far outside, as in the next visit, has to ask the index again.
    EXPECT_EQ(st.indexQueries, 1u);
    store->visitVisible({-1e6, 0, 10, 10}, collect, 0);
    EXPECT_EQ(store->stats().indexQueries, 2u);
    seen.clear();
    store->visitVisible(kEverywhere, collect, 5.0);
    // The point has no extent at all and is still kept: the minimum drops the short line, not the
    // point. The text passes with its 7.92 units of width.
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 3}));
    seen.clear();
    store->visitVisibleCpu(kEverywhere, collect, 0);
    // Of the four entities only the text belongs to the CPU lane.
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{3}));
    // Hinted snap queries leave the memo alone.
    st = store->stats();
    store->visitVisibleForSnap({0, 0, 1, 1}, {0, 0}, {1, 0}, 1, collect);
    EXPECT_EQ(store->stats().windowReuses, st.windowReuses);
    // The snap query goes to the index itself and is counted there, while the number of reused
    // windows stays the same.
    EXPECT_EQ(store->stats().indexQueries, st.indexQueries + 1);
}

TEST(DwgSemanticStore, CacheBudgetAndLruOrder) {
    Stage s;
    for (int i = 0; i < 3; ++i) s.line({0, 0}, {1, 1});
    const auto store = s.store();
    ASSERT_TRUE(store);
    store->setCacheBudgetBytes(0);
    // A budget of 0 is raised to a floor of 1 MiB. The three lines fit in that together, so entity
    // 0 is still there when it is asked for again.
    EXPECT_EQ(store->cacheBudgetBytes(), 1u << 20);
    const auto a = store->cachedEntity(0);
    store->cachedEntity(1);
    store->cachedEntity(2);
    EXPECT_EQ(store->cachedEntity(0), a);  // hit: the same decoded list
    EXPECT_EQ(store->stats().cacheHits, 1u);
    EXPECT_EQ(store->stats().cacheMisses, 3u);
    // An index past the end gives null and counts as a miss, but adds nothing to the cache: three
    // entries remain after four misses.
    EXPECT_FALSE(store->cachedEntity(99));
    EXPECT_EQ(store->stats().cacheMisses, 4u);
    EXPECT_EQ(store->stats().cachedEntities, 3u);
}

TEST(DwgSemanticStore, DecodedArcAndBulgePolyline) {
    Stage s;
    DwgStagedEntity& arc = s.add(k::kArc);
    arc.radius = 1;
    // The arc starts at 5.5 and ends at 0.5, so it runs across angle zero. Decoding adds a full
    // turn to the end, about 6.78, which keeps the end above the start.
    arc.startAngle = 5.5;
    arc.endAngle = 0.5;
    DwgStagedEntity& semi = s.add(k::kPolyline);
    semi.vertices = {{0, 0}, {2, 0}};
    // A bulge of 1 means a half circle: over the chord from 0 to 2 it has radius 1. It decodes
    // into 33 points, that is 32 steps.
    semi.bulges = {1.0, 0.0};
    const auto store = s.store();
    ASSERT_TRUE(store);
    const auto decodedArc = store->cachedEntity(0);
    ASSERT_TRUE(decodedArc);
    EXPECT_DOUBLE_EQ(decodedArc->primitives[0].endAngle, 0.5 + 2 * M_PI);
    const auto decodedSemi = store->cachedEntity(1);
    ASSERT_TRUE(decodedSemi);
    EXPECT_EQ(decodedSemi->primitives[0].points.size(), 33u);
    // The half circle runs counter-clockwise from the first vertex to the second and so passes
    // below the chord. The box must reach y = -1, although both vertices lie at 0.
    const Aabb2 box = stagedLocalBounds(semi);
    EXPECT_NEAR(box.minY, -1, 1e-12);
    EXPECT_NEAR(box.maxX, 2, 1e-12);
}

// Checks that narrowing an array to the cells under a window loses no cell and adds none, for one
// long row and for a square array.
TEST(DwgSemanticStore, LargeArrayNarrowingMatchesBruteForce) {
    Stage s;
    const std::int32_t d = s.block("CELL");
    s.line({0, 0}, {1, 0}, d);
    s.insert(d, {0, 0}, -1, 5000, 1, 2, 0);
    s.insert(d, {0, 100}, -1, 100, 100, 2, 2);
    const auto store = s.store();
    ASSERT_TRUE(store);
    // The cell lines run from 2c to 2c + 1. Columns 50 to 55 meet this window, column 50 by just
    // touching x = 101, and of the square array rows 0 to 25 lie at or below y = 150. That makes 6
    // + 6 x 26 = 162 placements.
    const Aabb2 window{101, -1, 110.5, 150};
    std::set<std::pair<std::uint64_t, std::uint64_t>> got;
    store->visitVisible(
        window,
        [&](const DwgSemanticLeafView& l) {
            got.insert({l.entityIndex, l.instanceKey});
        },
        0);
    // Worked out from the cell positions alone, without the store's index. The line is entity 0
    // and the INSERTs are entities 1 and 2, which is what goes into the keys.
    std::set<std::pair<std::uint64_t, std::uint64_t>> want;
    for (int c = 0; c < 5000; ++c)
        if (2.0 * c + 1 >= window.minX && 2.0 * c <= window.maxX) want.insert({0, dwgInstanceKey(0, 1, c, 0)});
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c)
            if (2.0 * c + 1 >= window.minX && 2.0 * c <= window.maxX && 100 + 2.0 * r <= window.maxY)
                want.insert({0, dwgInstanceKey(0, 2, c, r)});
    EXPECT_EQ(got, want);
}

// A seed and the leaf drawn for the same placement must carry the same key, or the GPU scene and
// the visible walk could not be matched with each other.
TEST(DwgSemanticStore, SeedsShareKeysWithTheTraversal) {
    Stage s;
    const std::int32_t d = s.block("D");
    s.line({0, 0}, {1, 0}, d);
    s.text("NO SEED", {0, 0}, d);
    s.insert(d, {0, 0}, -1, 200, 300, 2, 2);
    const auto store = s.store();
    ASSERT_TRUE(store);
    std::set<std::uint64_t> seedKeys, visibleKeys;
    std::uint64_t seeds = 0;
    store->visitGpuSceneSeeds([&](const DwgGpuSceneSeedView& v) { ++seeds, seedKeys.insert(v.instanceKey); });
    store->visitVisible(
        kEverywhere,
        [&](const DwgSemanticLeafView& l) {
            if (l.gpuLane) visibleKeys.insert(l.instanceKey);
        },
        0);
    // 200 x 300 cells with one line each. The text in the same definition gives no seed, which is
    // also why the visible keys are taken from GPU-lane leaves alone.
    EXPECT_EQ(seeds, 60000u);
    EXPECT_EQ(seedKeys, visibleKeys);
}

TEST(DwgSemanticStore, TextAndSimilarSearches) {
    Stage s;
    const std::int32_t d = s.block("TAG");
    const std::uint64_t inside = s.text("Room Number", {0, 0}, d);
    s.text("other", {0, 0}, d);
    s.insert(d, {0, 0});
    s.insert(d, {10, 0});
    s.insert(d, {20, 0});
    s.text("ROOM", {0, 50});
    s.text("Zimmer \xC3\x84", {0, 60});
    s.text("%%uCODED%%u 45%%d", {0, 70});
    const auto store = s.store();
    ASSERT_TRUE(store);
    // Texts are found by what they read, not by their codes.
    EXPECT_EQ(store->findTextOccurrences("coded 45\xC2\xB0", 10).size(), 1u);
    EXPECT_TRUE(store->findTextOccurrences("%%u", 10).empty());
    // The search ignores ASCII case and matches inside a text: "room" finds "Room Number" in its
    // three placements and "ROOM" in model space.
    const auto found = store->findTextOccurrences("room", 100);
    ASSERT_EQ(found.size(), 4u);
    std::set<std::uint64_t> keys;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(found[i].semanticId, dwgSemanticId(inside));
        keys.insert(found[i].instanceKey);
    }
    EXPECT_EQ(keys.size(), 3u);
    // An entity in model space has no INSERT above it, and its key is 0. It comes last because
    // results follow the order of the staged entities.
    EXPECT_EQ(found[3].instanceKey, 0u);
    // The limit counts placements, not texts: here it cuts off after the second of the three
    // placements of one text.
    EXPECT_EQ(store->findTextOccurrences("room", 2).size(), 2u);
    EXPECT_TRUE(store->findTextOccurrences("", 10).empty());
    EXPECT_TRUE(store->findTextOccurrences("\xC3\xA4", 10).empty());  // only identical bytes match non-ASCII
    EXPECT_EQ(store->findTextOccurrences("\xC3\x84", 10).size(), 1u);

    Stage a;
    const std::int32_t cell = a.block("C");
    const std::uint64_t member = a.line({0, 0}, {1, 0}, cell);
    a.insert(cell, {0, 0}, -1, 2, 3, 5, 5);
    const auto arrays = a.store();
    ASSERT_TRUE(arrays);
    const auto first = arrays->findTextOccurrences("x", 1);
    EXPECT_TRUE(first.empty());
    DwgSemanticSelectionRef ref;
    ref.semanticId = dwgSemanticId(member);
    ref.worldBox = {0, 0, 1, 0};
    // One staged line in a 2 x 3 array gives six occurrences, the one the reference describes
    // included.
    EXPECT_EQ(arrays->similarOccurrences(ref, 100).size(), 6u);
    ref.semanticId = member + 1;  // top bit clear
    EXPECT_TRUE(arrays->similarOccurrences(ref, 100).empty());
}

// Many texts in model space and in nested, arrayed definitions: the text index answers with exactly the
// placements, in the order, that the scan over every staged text gives.
TEST(DwgSemanticStore, TextIndexAndScanAgree) {
    // The seed is fixed, so a failure comes back on the next run of the same build.
    std::mt19937_64 rng(0x7e47);
    const std::vector<std::string> pieces{"a", "B", "c", "room", "ROOM", "Door", "\xC3\xA4", "\xC3\x84", " ", "1", "x"};
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    // A length of 0 makes empty texts part of the mix, and an owner of -1 puts a text in model
    // space instead of one of the three definitions.
    std::uniform_int_distribution<int> length(0, 6), owner(-1, 2);
    std::uniform_real_distribution<double> coord(-100, 100);
    auto randomText = [&] {
        std::string t;
        for (int i = length(rng); i > 0; --i) t += pieces[piece(rng)];
        return t;
    };
    Stage s;
    const std::int32_t inner = s.block("INNER"), outer = s.block("OUTER"), lone = s.block("LONE");
    std::vector<std::string> texts;
    for (int i = 0; i < 600; ++i) {
        const std::int32_t o = owner(rng);
        texts.push_back(randomText());
        s.text(texts.back(), {coord(rng), coord(rng)}, o);
        // MTEXT contents are searched too, but they are not kept in texts, so the random queries
        // further down are cut from TEXT strings alone.
        if (i % 7 == 0) s.add(k::kMText, o).text = randomText();
    }
    s.insert(inner, {5, 5}, outer, 2, 2, 3, 3);
    s.insert(outer, {0, 0}, -1, 3, 1, 50, 0);
    s.insert(inner, {-20, 0});
    // INNER now appears 13 times (2 x 2 cells in each of OUTER's three, plus one by itself), OUTER
    // 3 times and LONE twice. With a limit of 5 a search can therefore stop among the placements
    // of a single text.
    s.insert(lone, {0, -40}, -1, 1, 2, 0, 9);
    const auto store = s.store();
    ASSERT_TRUE(store);
    ASSERT_TRUE(DwgStagedSemanticStoreProbe::textIndex(*store).stats().built);
    EXPECT_EQ(DwgStagedSemanticStoreProbe::textIndex(*store).header().sourceRevision, s.doc.sourceId);

    std::vector<std::string> queries{"room",  "rOOm", "a", "ab", "\xC3\xA4",    "\xC3",
                                     "door1", "zzz",  " ", "Bc", "roomroomroom"};
    for (int i = 0; i < 60; ++i) {
        const std::string& t = texts[rng() % texts.size()];
        if (t.empty()) continue;
        // at lies below the size, so the piece has at least one byte and occurs in at least one
        // text. It is cut by bytes and may begin or end inside a multi-byte character, which a
        // search by bytes must bear.
        const std::size_t at = rng() % t.size();
        std::string q = t.substr(at, 1 + rng() % (t.size() - at));
        // Turns some capitals into small letters, leaving other bytes alone; the query must still
        // find the text it was cut from.
        for (char& c : q)
            if (rng() % 2 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        queries.push_back(q);
    }
    auto search = [&](std::uint64_t limit) {
        std::vector<std::vector<DwgSemanticSelectionRef>> all;
        for (const std::string& q : queries) all.push_back(store->findTextOccurrences(q, limit));
        return all;
    };
    // The answers of the index have to be gathered first, since the index is invalidated below and
    // not built again in this test.
    const auto indexed = search(100000), indexedFew = search(5);
    std::vector<std::uint64_t> ids;
    // Asks the index directly so that its count of scanned records belongs to this query.
    ASSERT_TRUE(DwgStagedSemanticStoreProbe::textIndex(*store).tryQuery("room", ids));
    EXPECT_LT(DwgStagedSemanticStoreProbe::textIndex(*store).lastScannedRecords(), texts.size())
        << "the trigram postings narrow the candidates";

    DwgStagedSemanticStoreProbe::dropTextIndex(*store);
    // When tryQuery returns false the search has to fall back on the scan; asserting it makes sure
    // that the second round really takes the other way.
    ASSERT_FALSE(DwgStagedSemanticStoreProbe::textIndex(*store).tryQuery("room", ids));
    const auto scanned = search(100000), scannedFew = search(5);
    std::size_t hits = 0;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        // Sizes are asserted because the loop below indexes both lists. Results are compared
        // position by position, so the order must agree and not just the set.
        ASSERT_EQ(indexed[i].size(), scanned[i].size()) << queries[i];
        hits += indexed[i].size();
        for (std::size_t r = 0; r < indexed[i].size(); ++r) {
            EXPECT_EQ(indexed[i][r].semanticId, scanned[i][r].semanticId) << queries[i] << " #" << r;
            EXPECT_EQ(indexed[i][r].instanceKey, scanned[i][r].instanceKey) << queries[i] << " #" << r;
            EXPECT_EQ(indexed[i][r].worldBox.minX, scanned[i][r].worldBox.minX) << queries[i] << " #" << r;
            EXPECT_EQ(indexed[i][r].worldBox.maxY, scanned[i][r].worldBox.maxY) << queries[i] << " #" << r;
        }
        // With a small limit both ways must also stop at the same placement, which holds only if
        // they go through the placements in the same order.
        ASSERT_EQ(indexedFew[i].size(), scannedFew[i].size()) << queries[i];
        for (std::size_t r = 0; r < indexedFew[i].size(); ++r)
            EXPECT_EQ(indexedFew[i][r].instanceKey, scannedFew[i][r].instanceKey) << queries[i] << " #" << r;
    }
    // Two ways that both find nothing would agree as well, so a large number of hits is demanded.
    EXPECT_GT(hits, 1000u) << "the fixture finds placements in blocks and arrays";
}

TEST(DwgSemanticStore, BlockTreeReport) {
    Stage s;
    s.block("DOOR", {0, 0}, "1A0");
    s.block("*U5", {0, 0}, "2B1");
    // Makes *U5 an anonymous variant of DOOR. The report then shows it as "DOOR / *U5 [2B1]" and
    // hangs it below DOOR in the tree, although DOOR contains no INSERT of it.
    s.doc.blocks[1].dynamicSource = 0;
    const std::int32_t site = s.block("SITE", {0, 0}, "3C2");
    s.doc.blocks[2].isXref = true;
    s.doc.blocks[2].isOverlay = true;
    s.doc.blocks[2].xrefPath = "xref/site.dwg";
    const std::int32_t frame = s.block("FRAME");
    s.line({0, 0}, {1, 1});
    s.insert(frame, {0, 0}, -1, 2, 3, 1, 1).handle = "4D3";
    s.insert(0, {0, 0}, frame).handle = "4D4";
    DwgStagedEntity& mirrored = s.insert(1, {0, 0});
    mirrored.scaleX = -1;
    mirrored.handle = "4D5";
    s.insert(site, {0, 0}).handle = "4D6";
    s.line({0, 0}, {1, 0}, 0);
    // A fingerprint of its own, and no file left by an earlier run in this process: the database is new.
    s.doc.sourceId = 0xb10c7ee;
    // The counts must match the stage, or another file would be removed: four definitions, and
    // four INSERTs with the nested one included.
    const fs::path file = *processDatabaseFolder() / DwgSemanticDb::fileName(s.doc.sourceId, 4, 4);
    ASSERT_FALSE(dwgDatabaseInUse(file));
    fs::remove(file);
    const auto store = s.store();
    ASSERT_TRUE(store);
    // The number after @ is the entity's index: the first line is 0 and the INSERT inside FRAME is
    // 2, so the roots are 1, 3 and 4. DOOR and its variant are no tops of the tree, as they are
    // reached through FRAME. The array reads columns by rows, 2x3.
    std::vector<std::string> want{
        "SEMANTIC DWG \xC2\xB7 definitions=4 root-inserts=3 dynamic=1/1 unresolved=0 conflicts=0 db=OrvaDB",
        "DEFINITIONS",
        "  DEF #0 DOOR handle=1A0",
        "  DEF #1 DOOR / *U5 [2B1] handle=2B1",
        "  DEF #2 SITE [XREF:overlay] path=xref/site.dwg handle=3C2",
        "  DEF #3 FRAME",
        "DEFINITION TREE (source identities preserved)",
        "  DEF #2 SITE",
        "  DEF #3 FRAME",
        "    DEF #0 DOOR",
        "      DEF #1 DOOR / *U5 [2B1]",
        "ROOT INSERTS",
        "  INSERT @1 -> DEF #3 FRAME [2x3] handle=4D3",
        "  INSERT @3 -> DEF #1 DOOR / *U5 [2B1] [DYNAMIC] [MIRRORED] handle=4D5",
        "  INSERT @4 -> DEF #2 SITE [XREF] handle=4D6",
    };
    EXPECT_EQ(store->blockTreeLines(), want);
    // A second store of the drawing finds the rows written.
    const auto again = s.store();
    ASSERT_TRUE(again);
    // Nothing but the mark in the first line may change: whether the database was written or
    // reused must not alter the report itself.
    want[0] =
        "SEMANTIC DWG \xC2\xB7 definitions=4 root-inserts=3 dynamic=1/1 unresolved=0 conflicts=0 db=OrvaDB(reuse)";
    EXPECT_EQ(again->blockTreeLines(), want);

    // Without definitions and INSERTs there is no database to write, and none is needed.
    Stage plain;
    plain.line({0, 0}, {1, 0});
    const auto lines = plain.store();
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->blockTreeLines().front(),
              "SEMANTIC DWG \xC2\xB7 definitions=0 root-inserts=0 dynamic=0/0 unresolved=0 conflicts=0 db=OrvaDB");
}

TEST(DwgSemanticStore, MaterializeAllMatchesTheLeaves) {
    Stage s;
    const std::int32_t d = s.block("D");
    s.line({0, 0}, {1, 0}, d);
    DwgStagedEntity& arc = s.add(k::kArc, d);
    arc.radius = 1;
    arc.endAngle = M_PI / 2;
    s.text("", {0, 0}, d);  // empty texts add nothing and do not fail
    s.insert(d, {0, 0}, -1, 2, 2, 10, 10);
    const auto store = s.store();
    ASSERT_TRUE(store);
    GeometryStore target;
    std::string error;
    ASSERT_TRUE(store->materializeAll(target, &error)) << error;
    // The line and the arc in each of the four cells make eight entities.
    EXPECT_EQ(target.liveCount(), 8u);
}

// A DIMENSION's picture draws as the DXF import draws the dimension: every line in the dimension's own
// layer and colour, none of the points that mark where it measures; the same block placed by an INSERT of
// its own would draw its entities as they are.
TEST(DwgSemanticStore, DimensionPicturesDrawInTheDimensionsStyleWithoutPoints) {
    Stage s;
    DwgStagedLayer dims;
    dims.name = "DIMS";
    dims.color = 0x00FF00;
    s.doc.layers.push_back(dims);
    const std::int32_t picture = s.block("*D1");
    const std::uint64_t line = s.line({0, 0}, {10, 0}, picture);
    // The line has a colour of its own that differs from the dimension's and from both layers', so
    // the colour it is drawn in shows whose style was used.
    s.doc.entities[line].colorByLayer = false;
    s.doc.entities[line].color = 0xFF0000;
    s.add(k::kPoint, picture).point = {0, 0};
    DwgStagedEntity& dimension = s.insert(picture, {0, 0});
    // This value, and not the block's name, makes the INSERT a dimension's picture; the second
    // half of the test resets it and keeps everything else.
    dimension.dimension = DwgStagedDimension{};
    dimension.layer = 1;
    dimension.colorByLayer = false;
    dimension.color = 0x0000FF;
    // The second staged layer becomes document layer 7, so a staged index used without mapping
    // would show as 1.
    const auto store = DwgStagedSemanticStore::create(s.doc, {0, 7});
    ASSERT_TRUE(store);
    std::vector<std::pair<std::uint8_t, EntityStyle>> leaves;
    store->visitVisible(
        kEverywhere,
        [&](const DwgSemanticLeafView& leaf) { leaves.emplace_back(leaf.primitive->kind, leaf.primitive->style); },
        0.0);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(store->leafCount(), 1u);  // the figures count what is drawn
    EXPECT_EQ(leaves[0].first, 0);      // the line
    EXPECT_EQ(leaves[0].second.color, 0x0000FFu);
    EXPECT_EQ(leaves[0].second.layer, 7u);
    EXPECT_EQ(leaves[0].second.flags & 0x1, 0);

    // As an ordinary INSERT the same block draws both of its entities: the line in its own red,
    // and the point as well.
    s.doc.entities.back().dimension.reset();
    const auto plain = DwgStagedSemanticStore::create(s.doc, {0, 7});
    ASSERT_TRUE(plain);
    std::multiset<std::uint8_t> kinds;
    plain->visitVisible(
        kEverywhere,
        [&](const DwgSemanticLeafView& leaf) {
            kinds.insert(leaf.primitive->kind);
            if (leaf.primitive->kind == 0) {
                EXPECT_EQ(leaf.primitive->style.color, 0xFF0000u);
            }
        },
        0.0);
    // Kind 0 is the line and kind 1 the point.
    EXPECT_EQ(kinds, (std::multiset<std::uint8_t>{0, 1}));
}

TEST(DwgSemanticStore, TwoThreadsSeeEveryLeafOnce) {
    Stage s;
    const std::int32_t d = s.block("D");
    s.line({0, 0}, {1, 0}, d);
    s.insert(d, {0, 0}, -1, 60, 60, 2, 2);
    const auto store = s.store();
    ASSERT_TRUE(store);
    store->setCacheBudgetBytes(0);
    // Each thread writes its own slot, and the slots are read after both joins, so the counts
    // themselves need no lock.
    std::uint64_t counts[2] = {0, 0};
    auto run = [&](int t) {
        for (int i = 0; i < 20; ++i) {
            // Thread 0 moves its window from 0 to 19 along the diagonal and thread 1 from 50 to
            // 69, so the two want different windows while they share one store with the smallest
            // cache budget.
            const double o = t * 50.0 + i;
            std::uint64_t n = 0;
            store->visitVisible(
                {o, o, o + 30, o + 30}, [&](const DwgSemanticLeafView&) { ++n; }, 0);
            counts[t] += n;
        }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    std::uint64_t expected[2] = {0, 0};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 20; ++i) {
            // A line covers 2c to 2c + 1 in x but has a single height of 2r, so x is tested as an
            // interval and y as one value. Touching the window's edge counts.
            const double o = t * 50.0 + i;
            for (int r = 0; r < 60; ++r)
                for (int c = 0; c < 60; ++c)
                    if (2.0 * c + 1 >= o && 2.0 * c <= o + 30 && 2.0 * r >= o && 2.0 * r <= o + 30) ++expected[t];
        }
    EXPECT_EQ(counts[0], expected[0]);
    EXPECT_EQ(counts[1], expected[1]);
}

TEST(DwgSemanticStore, DenseBoundsLeaveAStrayOut) {
    Stage s;
    // The thousand lines together are about 10 units wide, while one point lies a million away.
    // The dense box must leave that point out, and the world bounds must still reach it.
    for (int i = 0; i < 1000; ++i) s.line({i * 0.01, 0}, {i * 0.01 + 0.005, 1});
    s.add(k::kPoint).point = {1e6, 1e6};
    const auto store = s.store();
    ASSERT_TRUE(store);
    const Aabb2 dense = store->denseBounds(0.985);
    EXPECT_LT(dense.maxX, 100.0);
    EXPECT_EQ(store->worldBounds().maxX, 1e6);
}

// Promotion of the whole drawing, then of a selection matched by pick.
TEST(DwgSemanticStore, PromotionReplacesTheStoreAndKeepsLayerStates) {
    Stage s;
    s.doc.layers[0].name = "WALLS";
    const std::uint64_t wall = s.line({0, 0}, {10, 0});
    Document doc;
    std::vector<std::uint32_t> ids;
    std::string error;
    // Comes before the store because it makes the document's layers and fills ids, the mapping
    // that create needs to give leaves their document layers.
    ASSERT_TRUE(DwgStaging::applyDocumentMetadata(s.doc, doc, &ids, nullptr, &error)) << error;
    doc.semanticStore = DwgStagedSemanticStore::create(s.doc, ids, &error);
    ASSERT_TRUE(doc.semanticStore) << error;
    DwgSemanticSelectionRef ref;
    ref.semanticId = dwgSemanticId(wall);
    ref.worldBox = {0, 0, 10, 0};
    ref.pickPoint = {5, 0};
    ref.pickTolerance = 0.5;
    // The same object twice in the selection must end up as one selected entity.
    doc.selectedImported = {ref, ref};
    ASSERT_TRUE(promoteSemanticSelectionForEditing(doc, &error, false)) << error;
    EXPECT_FALSE(doc.semanticStore);
    EXPECT_EQ(doc.selectedEntities.size(), 1u);
    EXPECT_TRUE(doc.selectedImported.empty());
    EXPECT_EQ(doc.geometry.liveCount(), 1u);
}

// The whole drawing: the user's layer choices and the document's own settings survive, the imported
// selection and edit contexts go; an expansion that fails leaves the document exactly as it was.
TEST(DwgSemanticStore, WholeDrawingPromotionKeepsTheUsersLayersAndIsAllOrNothing) {
    Stage s;
    s.doc.layers[0].name = "WALLS";
    DwgStagedLayer doors;
    doors.name = "DOORS";
    s.doc.layers.push_back(doors);
    s.line({0, 0}, {10, 0});
    s.add(k::kLine).layer = 1;
    Document doc;
    std::vector<std::uint32_t> ids;
    std::string error;
    ASSERT_TRUE(DwgStaging::applyDocumentMetadata(s.doc, doc, &ids, nullptr, &error)) << error;
    doc.semanticStore = DwgStagedSemanticStore::create(s.doc, ids, &error);
    ASSERT_TRUE(doc.semanticStore) << error;
    const std::uint32_t walls = *doc.layers.find("WALLS"), door = *doc.layers.find("DOORS");
    doc.layers.setFrozen(walls, true);
    doc.layers.setColor(door, 0x123456);
    doc.layers.setLocked(door, true);
    doc.layers.setLinetype(door, "HIDDEN");
    doc.layers.setCurrent(door);
    doc.snapSpacing = 2.5;
    doc.xrefEditInstance = 9;
    doc.selectedImported = {DwgSemanticSelectionRef{dwgSemanticId(0), 0, {0, 0, 10, 0}, {5, 0}, 0.5, 0}};

    // Not expandable: a model-space polyline of one vertex.
    Document broken = doc;
    Stage bad;
    bad.doc.sourceId = 0x4321;
    // Creating the store accepts this entity; it fails only when it is expanded. The promotion is
    // therefore already under way when the error occurs, which is the case an all-or-nothing rule
    // must cover.
    bad.add(k::kPolyline).vertices = {{0, 0}};
    broken.semanticStore = DwgStagedSemanticStore::create(bad.doc, {0}, &error);
    ASSERT_TRUE(broken.semanticStore) << error;
    // Kept to check that the document still holds the very same store afterwards, not an equal
    // one.
    const auto brokenStore = broken.semanticStore;
    EXPECT_FALSE(promoteSemanticDwgToEditable(broken, &error));
    EXPECT_EQ(error, "failed to materialize root DWG entity");
    EXPECT_EQ(broken.semanticStore, brokenStore);
    EXPECT_EQ(broken.geometry.liveCount(), 0u);
    // Frozen state, colour, lock and linetype were changed before the copy was made, so this also
    // shows that the failed attempt did not reset them.
    EXPECT_EQ(broken.layers.records(), doc.layers.records());
    EXPECT_EQ(broken.xrefEditInstance, 9u);

    error = "untouched";
    ASSERT_TRUE(promoteSemanticDwgToEditable(doc, &error));
    EXPECT_EQ(error, "untouched");
    EXPECT_FALSE(doc.semanticStore);
    EXPECT_EQ(doc.geometry.liveCount(), 2u);
    // The layers are looked up by name again, so the test does not rely on ids staying the same
    // through the promotion.
    const LayerRecord* w = doc.layers.view(*doc.layers.find("WALLS"));
    const LayerRecord* d = doc.layers.view(*doc.layers.find("DOORS"));
    ASSERT_TRUE(w && d);
    EXPECT_TRUE(w->frozen);
    EXPECT_FALSE(d->frozen);
    EXPECT_EQ(d->color, 0x123456u);
    EXPECT_TRUE(d->locked);
    EXPECT_EQ(d->linetype, "HIDDEN");
    EXPECT_EQ(doc.layers.current().name, "DOORS");
    EXPECT_EQ(doc.snapSpacing, 2.5);
    // The promotion ends the edit of an external reference that was under way: the 9 set above
    // goes back to 0, where the failed promotion kept it.
    EXPECT_EQ(doc.xrefEditInstance, 0u);
    EXPECT_TRUE(doc.selectedImported.empty());
    // Promoted once, the document has nothing imported left to promote.
    EXPECT_TRUE(promoteSemanticDwgToEditable(doc, &error));
    EXPECT_EQ(doc.geometry.liveCount(), 2u);
}

TEST(DwgSemanticStore, PromotionRefusalsLeaveTheDocument) {
    Stage s;
    s.line({0, 0}, {10, 0});
    s.text("T", {0, 5});
    Document doc;
    std::vector<std::uint32_t> ids;
    std::string error;
    ASSERT_TRUE(DwgStaging::applyDocumentMetadata(s.doc, doc, &ids, nullptr, &error));
    doc.semanticStore = DwgStagedSemanticStore::create(s.doc, ids, &error);
    DwgSemanticSelectionRef ref;
    ref.semanticId = dwgSemanticId(0);
    ref.worldBox = {0, 0, 10, 0};
    ref.pickPoint = {5, 0};
    ref.pickTolerance = 0.5;
    doc.selectedImported = {ref};
    // The last argument asks for text only, and the selected entity is a line. The refusal leaves
    // the selection in place, so the next step can alter it.
    EXPECT_FALSE(promoteSemanticSelectionForEditing(doc, &error, true));
    EXPECT_EQ(error, "Imported selection is not an editable TEXT/MTEXT entity");
    // A record the drawing does not hold is picked at its point, and there is nothing there.
    doc.selectedImported[0].semanticId = dwgSemanticId(99);
    doc.selectedImported[0].pickPoint = {5, 500};
    EXPECT_FALSE(promoteSemanticSelectionForEditing(doc, &error, false));
    EXPECT_EQ(error, "Imported object could not be matched to editable native geometry");
    EXPECT_TRUE(doc.semanticStore);
    // With a native line beside the store, expanding the whole drawing would mix the two, so the
    // promotion refuses.
    doc.geometry.addLine({0, 0}, {1, 1}, EntityStyle{});
    EXPECT_FALSE(promoteSemanticDwgToEditable(doc, &error));
    EXPECT_EQ(error, "DWG edit promotion refused: native geometry/block edits already coexist with the semantic graph");
}

// The staged drawing as a document holding its store.
struct ImportedDocument {
    Document doc;
    // Uses EXPECT because the ASSERT macros return from the function they stand in, which a
    // constructor does not allow.
    explicit ImportedDocument(const Stage& s) {
        std::vector<std::uint32_t> ids;
        std::string error;
        EXPECT_TRUE(DwgStaging::applyDocumentMetadata(s.doc, doc, &ids, nullptr, &error)) << error;
        doc.semanticStore = DwgStagedSemanticStore::create(s.doc, ids, &error);
        EXPECT_TRUE(doc.semanticStore) << error;
    }

    // The origins of the selected instances after a promotion of refs, or its error.
    std::string promoteInstances(std::vector<DwgSemanticSelectionRef> refs, bool textOnly = false) {
        doc.selectedImported = std::move(refs);
        std::string error;
        if (!promoteSemanticSelectionForEditing(doc, &error, textOnly)) return error;
        std::string out = std::to_string(doc.selectedEntities.size()) + " entities;";
        for (const std::uint64_t id : doc.selectedBlockInstances) {
            const Vec2 o = doc.blocks.worldTransform(id).origin;
            // Rounded to whole units because the editable expansion keeps coordinates on a lattice
            // of its own and may differ by a tiny amount.
            out += " " + std::to_string(std::lround(o.x)) + "," + std::to_string(std::lround(o.y));
        }
        return out;
    }
};

DwgStagedEntity& circle(Stage& s, Vec2 centre, double radius, std::int32_t owner = -1) {
    DwgStagedEntity& e = s.add(k::kCircle, owner);
    e.point = centre;
    e.radius = radius;
    return e;
}

// Array cells found by SUCH promote to their own instances, though a small circle sits at the centre of one.
TEST(DwgSemanticStore, PromotionMatchesArrayCellsByIdentity) {
    Stage s;
    const std::int32_t d = s.block("RING");
    circle(s, {0, 0}, 5, d);
    s.insert(d, {0, 0}, -1, 3, 1, 20, 0);
    // Lies at the centre of the second ring's box, where a match by the middle of the box would
    // find this circle instead of the ring.
    circle(s, {20, 0}, 0.3);
    ImportedDocument imported(s);
    // The point 25, 0 lies on the second ring, whose cell starts at x = 20 and whose radius is 5.
    const std::optional<DwgSemanticSelectionRef> ring = nearestSemanticSelectable(imported.doc, {25, 0}, 0.25);
    ASSERT_TRUE(ring);
    const std::vector<DwgSemanticSelectionRef> cells = imported.doc.semanticStore->similarOccurrences(*ring, 10);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(imported.promoteInstances({cells[1]}), "0 entities; 20,0");
    // The first promotion replaced the store, so the second one needs a freshly imported document.
    ImportedDocument again(s);
    EXPECT_EQ(again.promoteInstances(cells), "0 entities; 0,0 20,0 40,0");
}

// A text two levels down, found by FIND (placement keys only), promotes to the model-space cell holding it;
// a text drawn first over the same point is not taken, and a text-only promotion refuses the block.
TEST(DwgSemanticStore, PromotionMatchesNestedPlacementsToTheirOutermostCell) {
    Stage s;
    const std::int32_t inner = s.block("INNER");
    const std::int32_t outer = s.block("OUTER");
    s.text("XX", {1, 1});
    s.text("TAG", {0, 0}, inner);
    s.insert(inner, {1, 1}, outer);
    s.insert(outer, {0, 0}, -1, 2, 1, 50, 0);
    ImportedDocument imported(s);
    // TAG lands at 1, 1 and 51, 1, once for each cell of OUTER; the XX drawn first shares the
    // first of these points.
    const std::vector<DwgSemanticSelectionRef> found = imported.doc.semanticStore->findTextOccurrences("tag", 10);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(imported.promoteInstances(found, true), "Text inside an imported BLOCK requires BLOCKEDIT");
    // The refused promotion must keep the store, since the same references are promoted again on
    // the next line.
    EXPECT_TRUE(imported.doc.semanticStore);
    // The origins are those of OUTER's cells. Had the INNER instances been chosen, they would read
    // 1,1 and 51,1.
    EXPECT_EQ(imported.promoteInstances(found), "0 entities; 0,0 50,0");
}

// Records the drawing cannot place (an id it does not hold, a placement key it never made) are matched by
// their pick points.
TEST(DwgSemanticStore, PromotionFallsBackToThePickForUnknownRecords) {
    Stage s;
    const std::int32_t d = s.block("D");
    s.line({0, 0}, {4, 0}, d);
    s.insert(d, {10, 0});
    s.line({0, 5}, {4, 5});
    DwgSemanticSelectionRef stranger;
    // The drawing has three entities, so 99 names none; the pick point lies on the model-space
    // line at y = 5.
    stranger.semanticId = dwgSemanticId(99);
    stranger.worldBox = {0, 5, 4, 5};
    stranger.pickPoint = {2, 5};
    stranger.pickTolerance = 0.2;
    DwgSemanticSelectionRef lost = stranger;
    // Entity 0 exists, but no placement has the key set below. The pick point at 12, 0 lies on the
    // block's line, which the INSERT moves to x = 10 to 14.
    lost.semanticId = dwgSemanticId(0);
    lost.instanceKey = 12345;
    lost.worldBox = {10, 0, 14, 0};
    lost.pickPoint = {12, 0};
    ImportedDocument imported(s);
    // The two fall back separately: the loose line becomes a selected entity and the block's line
    // selects its instance at 10, 0.
    EXPECT_EQ(imported.promoteInstances({stranger, lost}), "1 entities; 10,0");
    ASSERT_EQ(imported.doc.selectedEntities.size(), 1u);
    EXPECT_EQ(imported.doc.geometry.line(imported.doc.selectedEntities[0])->a, (Vec2{0, 5}));
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// Random nested arrays, mirrors and windows, on two threads: the leaves the store hands out are exactly the
// lines of the editable expansion (block leaves walked by the block manager) under each window.
TEST(DwgSemanticStore, RandomDrawingsMatchTheirEditableExpansion) {
    std::mt19937_64 rng(20261218);
    std::uniform_real_distribution<double> coord(-50, 50), spacing(-8, 8);
    std::uniform_int_distribution<int> count(1, 4), pick(0, 2);
    for (int round = 0; round < 12; ++round) {
        Stage s;
        constexpr int kDefinitions = 4;
        // The base points are not zero, so a base point left out on either side would show as
        // shifted lines.
        for (int d = 0; d < kDefinitions; ++d) s.block("B" + std::to_string(d), {coord(rng) / 10, coord(rng) / 10});
        for (int d = 0; d < kDefinitions; ++d)
            for (int i = count(rng); i > 0; --i) s.line({coord(rng), coord(rng)}, {coord(rng), coord(rng)}, d);
        // Definition d may place only higher ones: no cycles, three levels of nesting at most.
        auto place = [&](std::int32_t target, std::int32_t owner) {
            DwgStagedEntity& e =
                s.insert(target, {coord(rng), coord(rng)}, owner, count(rng), count(rng), spacing(rng), spacing(rng));
            // On average one placement in three is mirrored in x and, independently, in y. The two
            // scales also differ in size, so swapped axes would not go unnoticed.
            e.scaleX = pick(rng) == 0 ? -1.5 : 0.75;
            e.scaleY = pick(rng) == 0 ? -0.5 : 1.25;
        };
        // The loop stops before the last definition, so the divisor is at least 1. With d = 1 the
        // target is 2 or 3, with d = 2 it can only be 3.
        for (int d = 0; d + 1 < kDefinitions; ++d) place(d + 1 + pick(rng) % (kDefinitions - d - 1), d);
        for (int i = 0; i < 3; ++i) {
            s.line({coord(rng), coord(rng)}, {coord(rng), coord(rng)});
            place(pick(rng), -1);
        }
        Document editable;
        std::vector<std::uint32_t> ids;
        std::string error;
        ASSERT_TRUE(DwgStaging::applyDocumentMetadata(s.doc, editable, &ids, nullptr, &error));
        const auto store = DwgStagedSemanticStore::create(s.doc, ids, &error);
        ASSERT_TRUE(store) << error;
        // Expands the same store into a document that already has the matching layers; this is the
        // side the store's leaves are held against.
        ASSERT_TRUE(store->materializeEditable(editable, nullptr, &error, {})) << error;

        using Segment = std::array<long long, 4>;
        auto key = [](Vec2 a, Vec2 b) {
            // Coordinates are rounded to millionths, so that segments can be sorted and compared
            // as integers.
            return Segment{std::llround(a.x * 1e6), std::llround(a.y * 1e6), std::llround(b.x * 1e6),
                           std::llround(b.y * 1e6)};
        };
        // Tests the segment's box and not the segment: a slanted line whose box meets the window
        // counts even if the line passes by, as the store's own choice of leaves must do for the
        // two to agree.
        auto meets = [](Vec2 a, Vec2 b, const Aabb2& w) {
            return std::max(a.x, b.x) >= w.minX && std::min(a.x, b.x) <= w.maxX && std::max(a.y, b.y) >= w.minY &&
                   std::min(a.y, b.y) <= w.maxY;
        };
        auto bruteForce = [&](const Aabb2& w) {
            std::vector<Segment> out;
            for (const std::uint64_t id : editable.geometry.entityIds()) {
                const LineRec* l = editable.geometry.lineView(id);
                // Lines that belong to block definitions lie in the same geometry, marked
                // kComponentOnly. They are passed over here and counted through their placements
                // below; without this test each would also appear once at the definition's own
                // coordinates.
                if (l && (l->style.flags & style_flags::kComponentOnly) == 0 && meets(l->a, l->b, w))
                    out.push_back(key(l->a, l->b));
            }
            editable.blocks.visitResolvedLeaves(0, [&](const BlockManager::ResolvedLeaf& leaf) {
                const LineRec* l = editable.geometry.lineView(leaf.entityId);
                if (!l) return;
                const Vec2 a = leaf.world.apply(l->a), b = leaf.world.apply(l->b);
                if (meets(a, b, w)) out.push_back(key(a, b));
            });
            std::sort(out.begin(), out.end());
            return out;
        };
        auto fromStore = [&](const Aabb2& w) {
            std::vector<Segment> out;
            store->visitVisible(
                w,
                [&](const DwgSemanticLeafView& leaf) {
                    // p0 and p1 are the ends of a line, and these drawings hold no other kind of
                    // entity. The transform takes them from the definition to the world, as
                    // leaf.world does on the other side.
                    const Vec2 a = leaf.transform.apply(leaf.primitive->p0),
                               b = leaf.transform.apply(leaf.primitive->p1);
                    out.push_back(key(a, b));
                },
                0.0);
            std::sort(out.begin(), out.end());
            return out;
        };
        std::vector<Aabb2> windows;
        for (int i = 0; i < 6; ++i) {
            // The corner lies between -100 and 100 and the sides are 5 to 55 long, so a window
            // never turns inside out.
            const double x = coord(rng) * 2, y = coord(rng) * 2;
            windows.push_back({x, y, x + 30 + coord(rng) / 2, y + 30 + coord(rng) / 2});
        }
        windows.push_back(kEverywhere);
        // Computed before the threads start, so they share the store and otherwise just read
        // finished lists.
        std::vector<std::vector<Segment>> expected;
        for (const Aabb2& w : windows) expected.push_back(bruteForce(w));
        // The editable expansion keeps coordinates on its own lattice: equal within a few micro-units.
        auto same = [](const std::vector<Segment>& x, const std::vector<Segment>& y) {
            // The counts must agree exactly; the tolerance below covers positions, not a lost or
            // doubled line.
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                for (int c = 0; c < 4; ++c)
                    if (std::llabs(x[i][c] - y[i][c]) > 4) return false;
            return true;
        };
        // One flag for each thread, so neither writes what the other uses.
        bool agree[2] = {true, true};
        // Thread 1 starts three windows further on, so the two normally ask for different windows
        // at the same moment and would show it if one disturbed the other's kept window.
        auto run = [&](int t) {
            for (std::size_t i = 0; i < windows.size(); ++i)
                if (!same(fromStore(windows[(i + t * 3) % windows.size()]), expected[(i + t * 3) % windows.size()]))
                    agree[t] = false;
        };
        std::thread a(run, 0), b(run, 1);
        a.join();
        b.join();
        EXPECT_TRUE(agree[0] && agree[1]) << "round " << round;
        // The walk over everything must hand out as many leaves as the store's own figure, which
        // is measured without walking them.
        EXPECT_EQ(fromStore(kEverywhere).size(), store->leafCount()) << "round " << round;
    }
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// Saving writes the imported drawing materialized; native edits made beside it are written with it.
TEST(DwgSemanticStore, NativeSaveWritesTheStoreAndNativeEditsBesideIt) {
    Stage s;
    const std::int32_t d = s.block("D");
    s.line({0, 0}, {1, 0}, d);
    s.insert(d, {0, 0}, -1, 3, 1, 2, 0);
    s.text("NOTE", {0, 5});
    Document doc;
    std::vector<std::uint32_t> ids;
    std::string error;
    ASSERT_TRUE(DwgStaging::applyDocumentMetadata(s.doc, doc, &ids, nullptr, &error));
    doc.semanticStore = DwgStagedSemanticStore::create(s.doc, ids, &error);
    ASSERT_TRUE(doc.semanticStore) << error;
    const testing::TempDir dir("semantic-save");
    ASSERT_TRUE(BinaryFormat::save(doc, dir / "store.ovbin", &error)) << error;
    Document saved;
    ASSERT_TRUE(BinaryFormat::load(saved, dir / "store.ovbin", &error)) << error;
    EXPECT_EQ(saved.blocks.definitions.size(), 1u);
    EXPECT_EQ(saved.blocks.instances.size(), 3u);  // one per array cell
    EXPECT_TRUE(doc.semanticStore);                // the caller's document is never changed

    // A native line now stands beside the store, so the save has to write both.
    doc.geometry.addLine({50, 50}, {60, 60}, EntityStyle{});
    ASSERT_TRUE(BinaryFormat::save(doc, dir / "both.ovbin", &error)) << error;
    // Loading into saved again replaces what the first load left there; otherwise the note would
    // count twice.
    ASSERT_TRUE(BinaryFormat::load(saved, dir / "both.ovbin", &error)) << error;
    // Beside the native line, the line of D counts once per cell, where the first save kept one
    // definition with three instances.
    std::uint64_t lines = 0, texts = 0;
    for (const std::uint64_t id : saved.geometry.entityIds()) {
        lines += saved.geometry.typeOf(id) == EntityType::Line;
        texts += saved.geometry.typeOf(id) == EntityType::Text;
    }
    EXPECT_EQ(lines, 4u);  // the native line and the three placed ones
    EXPECT_EQ(texts, 1u);
}

}  // namespace
}  // namespace ov
