/*
 * Tests the store's spatial index by comparing its box queries with a scan over the entities'
 * bounds, through edits, copies, extreme coordinates and rebuilds. A query brings the index up to
 * date first, and a probe shows which state that left: a full rebuild due, a short list of edited
 * ids, or cells still to be built. The in-memory cell grid is then tested alone with both of its
 * kernels. The last part starts this test program again as child processes, because the folder for
 * the shard files is chosen per process from the environment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/geometry/file_entries.h"
#include "core/geometry/geometry_store.h"
#include "orvadb/database.h"
#include "spatial_cells.h"
#include "spatial_shard_files.h"
#include "test_support/eventually.h"
#include "test_support/temp_dir.h"

namespace ov {

// The test hook the store befriends: read-only views of its index state.
struct GeometryStoreIndexProbe {
    // A dirty store needs a full rebuild, while dirtyIds lists entities edited since the last one.
    // Pending cells mean that the entries are built but the grid over them and its shard files are
    // not.
    static bool dirty(const GeometryStore& s) { return s.spatialDirty; }
    static std::uint32_t cellsPerAxis(const GeometryStore& s) { return s.cellsPerAxis; }
    static const std::vector<std::uint64_t>& dirtyIds(const GeometryStore& s) { return s.dirtyIds; }
    static bool cellsPending(const GeometryStore& s) { return s.spatialCellsPending; }
};

namespace {

using Probe = GeometryStoreIndexProbe;

namespace fs = std::filesystem;
const EntityStyle kStyle{};

// The reference answer. Boxes that merely touch count as hits, an inverted query finds nothing,
// and entities with empty or non-finite bounds are left out. Results are compared as whole
// vectors, so the index must also return its ids in the order of entityIds().
std::vector<std::uint64_t> bruteForce(const GeometryStore& s, const Aabb2& box) {
    std::vector<std::uint64_t> out;
    if (box.maxX < box.minX || box.maxY < box.minY) return out;
    for (std::uint64_t id : s.entityIds()) {
        const Aabb2 b = s.bounds(id);
        const bool finite =
            std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
        if (finite && !b.empty() && b.maxX >= box.minX && b.minX <= box.maxX && b.maxY >= box.minY &&
            b.minY <= box.maxY)
            out.push_back(id);
    }
    return out;
}

// The folder belongs to the whole process, so callers compare with a count taken beforehand
// instead of expecting absolute numbers. Without a folder the count is 0.
std::size_t shardFilesOnDisk() {
    const auto folder = processDatabaseFolder();
    if (!folder) return 0;
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(*folder))
        if (e.path().extension() == ".ovdb") ++n;
    return n;
}

// Lines in rows of 100, each reaching half a step right and a quarter step up. In a new store line
// i gets id i + 1, so at step 1 the box from (0, 0) to (1, 1) touches ids 1, 2, 101 and 102.
void addGrid(GeometryStore& s, int n, double step = 1.0) {
    for (int i = 0; i < n; ++i) {
        const double x = (i % 100) * step, y = (i / 100) * step;
        s.addLine({x, y}, {x + 0.5 * step, y + 0.25 * step}, kStyle);
    }
}

TEST(SpatialIndexTest, EmptyStoreFindsNothingAndWritesNoFiles) {
    const std::size_t before = shardFilesOnDisk();
    GeometryStore s;
    EXPECT_TRUE(s.queryAabb({-1e9, -1e9, 1e9, 1e9}).empty());
    EXPECT_FALSE(s.spatialIndexStats().active);
    EXPECT_EQ(shardFilesOnDisk(), before);
    s.addPoint({0, 0}, kStyle);
    // Adding an entity only marks the index as outdated; the work waits for a query.
    EXPECT_TRUE(Probe::dirty(s));
}

TEST(SpatialIndexTest, InvertedBoxFindsNothingWithoutRebuilding) {
    GeometryStore s;
    addGrid(s, 10);
    // The box is rejected before the index is brought up to date, so the store stays dirty.
    EXPECT_TRUE(s.queryAabb({1, 0, 0, 1}).empty());
    EXPECT_TRUE(Probe::dirty(s));
    // A zero-size box on an entity's edge finds it.
    EXPECT_EQ(s.queryAabb({0.5, 0.25, 0.5, 0.25}), (std::vector<std::uint64_t>{1}));
    EXPECT_FALSE(Probe::dirty(s));
}

TEST(SpatialIndexTest, GridSizeAndShardCountFollowTheEntityCount) {
    struct Case {
        int entities;
        std::uint32_t cells;
        std::uint8_t shards;
    };
    // The expected cells per axis agree with the square root of entities / 24, rounded up: 25
    // gives 1.02 and so 2, 3000 gives 11.2 and so 12, 30000 gives 35.4 and so 36.
    for (const Case c : {Case{1, 1, 2}, Case{24, 1, 2}, Case{25, 2, 2}, Case{3000, 12, 4}, Case{30000, 36, 8}}) {
        GeometryStore s;
        addGrid(s, c.entities);
        // Asking for the statistics builds the index without any query, so this has to come before
        // the probe reads cellsPerAxis.
        const SpatialIndexStats st = s.spatialIndexStats();
        EXPECT_EQ(Probe::cellsPerAxis(s), c.cells) << c.entities;
        EXPECT_EQ(st.shardCount, c.shards) << c.entities;
        EXPECT_TRUE(st.active);
        EXPECT_EQ(st.entityCount, static_cast<std::uint64_t>(c.entities));
        // There may be more rows than entities, so this is a lower bound.
        EXPECT_GE(st.indexedRows, static_cast<std::uint64_t>(c.entities));
    }
}

TEST(SpatialIndexTest, ShardFilesLiveAsLongAsAStoreCopyHoldsThem) {
    const std::size_t before = shardFilesOnDisk();
    auto s = std::make_unique<GeometryStore>();
    addGrid(*s, 2000);
    s->queryAabb({0, 0, 1, 1});
    const std::uint8_t shards = s->spatialIndexStats().shardCount;
    ASSERT_GE(shards, 2);
    EXPECT_EQ(shardFilesOnDisk(), before + shards);
    for (const auto& e : fs::directory_iterator(*processDatabaseFolder())) {
        if (e.path().extension() == ".ovdb") {
            EXPECT_EQ(e.path().filename().string().rfind("canvas_v3_", 0), 0u);
        }
    }
    // The copy shares the original's shard files instead of writing its own. Destroying the
    // original leaves them in place, and they go with the last store that holds them.
    auto copy = std::make_unique<GeometryStore>(*s);
    s.reset();
    EXPECT_EQ(shardFilesOnDisk(), before + shards);
    EXPECT_EQ(copy->queryAabb({0, 0, 1, 1}), (std::vector<std::uint64_t>{1, 2, 101, 102}));
    copy.reset();
    EXPECT_EQ(shardFilesOnDisk(), before);
}

TEST(SpatialIndexTest, ShardRowsLiveInTheirFilesAndQueriesStayExact) {
    // Built on the threads, the shards are closed once written: every row is in its file, none in memory.
    const auto folder = processDatabaseFolder();
    ASSERT_TRUE(folder);
    // Files already in the folder may belong to other stores, so only those that appear after this
    // point are read.
    std::set<fs::path> before;
    for (const auto& e : fs::directory_iterator(*folder)) before.insert(e.path());
    GeometryStore s;
    addGrid(s, 20000, 3.0);
    const Aabb2 box{30.2, 60.1, 90.7, 151.0};
    EXPECT_EQ(s.queryAabb(box), bruteForce(s, box));
    const SpatialIndexStats st = s.spatialIndexStats();
    ASSERT_EQ(st.shardCount, 8);
    std::uint64_t rows = 0;
    for (const auto& e : fs::directory_iterator(*folder)) {
        if (e.path().extension() != ".ovdb" || before.count(e.path())) continue;
        // Opening the file separately reads what was really written to it, independent of the
        // store's own state.
        const orvadb::Database shard(e.path(), {}, 1 << 20);
        const orvadb::Snapshot snap = shard.snapshot();
        for (std::uint64_t row = 0; row < snap.physical_rows(); ++row) {
            if (!snap.alive(row)) continue;
            ++rows;
            // Ids run from 1 to 20000, so column 1 cannot be the id: the last one would fail this
            // limit.
            ASSERT_LT(std::get<std::uint64_t>(snap.get(row, 1)), 20000u);
        }
    }
    EXPECT_EQ(rows, st.indexedRows);
    EXPECT_GE(rows, 20000u);
    // The index answers the same after the shards were closed, as often as it is asked.
    for (int q = 0; q < 50; ++q) {
        const double x = (q * 37) % 290, y = (q * 53) % 190;
        const Aabb2 b{x, y, x + 7.5 + q, y + 4.25};
        ASSERT_EQ(s.queryAabb(b), bruteForce(s, b)) << q;
    }
}

TEST(SpatialIndexTest, DirtyListAndFullRebuildThresholds) {
    GeometryStore s;
    addGrid(s, 1000);
    s.queryAabb({0, 0, 1, 1});
    ASSERT_TRUE(s.spatialIndexStats().active);
    s.transform(5, Mat3::translation(1000, 1000));
    // A second edit of the same entity must not add a second entry, or repeated moves of one
    // entity would use up the list.
    s.transform(5, Mat3::translation(1, 0));
    EXPECT_EQ(Probe::dirtyIds(s), (std::vector<std::uint64_t>{5}));
    // Found at the new place, not the old one; an erased entity never comes back.
    EXPECT_EQ(s.queryAabb({1005, 1000, 1006, 1001}), (std::vector<std::uint64_t>{5}));
    EXPECT_TRUE(s.queryAabb({4, 0, 4.4, 0.1}).empty());
    s.erase(7);
    EXPECT_TRUE(s.queryAabb({6, 0, 6.4, 0.1}).empty());
    // An identity transform counts as an edit too. With 5 and 7 already listed, ids 10 to 518
    // bring the list to 511, the most it holds here without a full rebuild.
    for (std::uint64_t id = 10; Probe::dirtyIds(s).size() < 511; ++id) s.transform(id, Mat3::identity());
    EXPECT_FALSE(Probe::dirty(s));
    EXPECT_EQ(Probe::dirtyIds(s).size(), 511u);
    EXPECT_EQ(s.queryAabb({0, 0, 100, 100}), bruteForce(s, {0, 0, 100, 100}));
    // Id 900 is not listed yet and would be the 512th entry, so the store gives up the list,
    // empties it and marks itself for a full rebuild.
    s.transform(900, Mat3::identity());
    EXPECT_TRUE(Probe::dirty(s));
    EXPECT_TRUE(Probe::dirtyIds(s).empty());
}

TEST(SpatialIndexTest, WholeExtentQueryLeavesTheCellsToTheFirstNarrowOne) {
    const std::size_t before = shardFilesOnDisk();
    GeometryStore s;
    addGrid(s, 1000);
    // A box around everything needs no cells: the entries alone answer it, and no shard file is
    // written.
    EXPECT_EQ(s.queryAabb({-1, -1, 200, 200}), s.allIds());
    EXPECT_TRUE(Probe::cellsPending(s));
    EXPECT_EQ(shardFilesOnDisk(), before);
    // Edits before the cells exist stay on the short list, and the cells built later from the older entries
    // answer with their current boxes.
    s.transform(5, Mat3::translation(1000, 1000));
    s.erase(7);
    EXPECT_FALSE(Probe::dirty(s));
    EXPECT_EQ(Probe::dirtyIds(s), (std::vector<std::uint64_t>{5, 7}));
    // Id 5 started at (4, 0), so the move puts it at (1004, 1000). The old entry still has the
    // former box, which is why the next query covers the places that 5 and 7 have left.
    EXPECT_EQ(s.queryAabb({1004, 1000, 1005, 1001}), (std::vector<std::uint64_t>{5}));
    EXPECT_EQ(s.queryAabb({4, 0, 6.4, 0.1}), bruteForce(s, {4, 0, 6.4, 0.1}));
    EXPECT_FALSE(Probe::cellsPending(s));
    EXPECT_TRUE(s.spatialIndexStats().active);
    // False means there was nothing to prepare, here because the narrow queries have already built
    // the cells.
    EXPECT_FALSE(s.prepareSpatialQueries());
    // An idle turn builds them ahead of any narrow query.
    GeometryStore t;
    addGrid(t, 1000);
    EXPECT_FALSE(t.prepareSpatialQueries());  // nothing rebuilt yet
    // Only a query rebuilds the entries that the cells are made from. Until then the idle step has
    // nothing to work on and returns false.
    t.queryAabb({-1, -1, 200, 200});
    EXPECT_TRUE(t.prepareSpatialQueries());
    EXPECT_FALSE(Probe::cellsPending(t));
    EXPECT_EQ(t.queryAabb({10, 2, 30, 4}), bruteForce(t, {10, 2, 30, 4}));
}

TEST(SpatialIndexTest, QueriedBoundsAreTheStoresOwnAfterEdits) {
    GeometryStore s;
    addGrid(s, 40000);  // more than one chunk of ids
    const Aabb2 all{-1, -1, 2000, 2000};
    s.queryAabb(all);
    // The two moved entities have ids far apart, so that edits in different chunks are covered,
    // and both stay inside the query box.
    s.transform(5, Mat3::translation(3, 2));
    s.transform(39000, Mat3::scaling(2.0, 2.0));
    s.erase(9);
    const std::vector<std::uint64_t> ids = s.queryAabb(all);
    ASSERT_EQ(ids, bruteForce(s, all));
    std::vector<Aabb2> boxes(ids.size());
    // The boxes are filled in the order of the ids, one for each, so both must have the same
    // length.
    s.queriedBounds(ids, boxes);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Aabb2 b = s.bounds(ids[i]);
        ASSERT_TRUE(boxes[i].minX == b.minX && boxes[i].minY == b.minY && boxes[i].maxX == b.maxX &&
                    boxes[i].maxY == b.maxY)
            << "id " << ids[i];
    }
}

TEST(SpatialIndexTest, OversizedEntitiesAreAlwaysTested) {
    GeometryStore s;
    addGrid(s, 2400, 1.0);  // 10 x 10 cells over 100 x 24 units
    const auto longLine = s.addLine({0.5, 0.5}, {80, 20}, kStyle);
    s.queryAabb({0, 0, 1, 1});
    EXPECT_EQ(s.spatialIndexStats().oversizedCount, 1u);
    // The line itself passes above this box, at y of about 19.75 where x is 79, but its bounds
    // reach (80, 20). Queries go by bounds, so it must be found, although the box is far from
    // where the line starts.
    const auto hits = s.queryAabb({79, 19, 79.5, 19.5});
    EXPECT_TRUE(std::find(hits.begin(), hits.end(), longLine) != hits.end());
    EXPECT_EQ(hits, bruteForce(s, {79, 19, 79.5, 19.5}));
    // A box over the whole grid scans the entries and answers the same.
    EXPECT_EQ(s.queryAabb({-1, -1, 200, 200}), s.allIds());
}

TEST(SpatialIndexTest, EntitiesWhoseBoundsOverflowAreNeverReturned) {
    GeometryStore s;
    addGrid(s, 50);
    // Finite values whose box does not fit a double.
    const auto wide = s.addText({1.7e308, 0}, "wide text", 1e308, 0, kStyle);
    ASSERT_FALSE(std::isfinite(s.bounds(wide).maxX));
    const auto hits = s.queryAabb({-1e300, -1e300, 1e300, 1e300});
    EXPECT_TRUE(std::find(hits.begin(), hits.end(), wide) == hits.end());
    // The entity is still live and counted, just never returned by a query.
    EXPECT_EQ(hits.size(), s.liveCount() - 1);
}

// Any sequence of edits answers exactly as a scan of every entity's bounds.
TEST(SpatialIndexTest, RandomEditsMatchABruteForceScan) {
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> coord(-500, 500), size(0, 30), unit(0, 1);
    GeometryStore s;
    std::vector<GeometryStore> copies;
    for (int round = 0; round < 60; ++round) {
        // Every tenth round adds a large batch, while the others add few entities, so that both
        // full rebuilds and short lists of edits come up.
        const int adds = round % 10 == 0 ? 3000 : 40;
        for (int i = 0; i < adds; ++i) {
            const double x = coord(rng), y = coord(rng);
            switch (rng() % 5) {
                case 0: s.addLine({x, y}, {x + size(rng), y - size(rng)}, kStyle); break;
                case 1: s.addPoint({x, y}, kStyle); break;
                case 2: s.addText({x, y}, "ab\ncd", 1 + size(rng) / 10, unit(rng) * 6, kStyle); break;
                // The added 1 keeps the triangle from having no height when the random size is
                // near 0.
                case 3: s.addSurface({{{x, y}, {x + size(rng), y}, {x, y + size(rng) + 1}}}, kStyle, {}); break;
                default:
                    s.addPolyline(std::vector<PolylineVertex>{{{x, y}, unit(rng) - 0.5, 0, 0}, {{x + 5, y + 1}}}, false,
                                  kStyle);
            }
        }
        // The ids are taken once for the round and drawn with repetition, so a later draw can name
        // an entity that was just erased, and the edits must cope with that.
        const auto ids = s.allIds();
        for (int i = 0; i < 30 && !ids.empty(); ++i) {
            const std::uint64_t id = ids[rng() % ids.size()];
            switch (rng() % 4) {
                case 0: s.erase(id); break;
                case 1: s.transform(id, Mat3::translation(coord(rng) / 10, coord(rng) / 10)); break;
                case 2: s.stretchVertices(id, {-500, -500, 0, 0}, {3, 3}); break;
                default: s.clone(id, Mat3::rotation(unit(rng)));
            }
        }
        if (round % 7 == 3) s.purge();
        // Copies are taken in rounds 5, 16, 27, 38 and 49 and never edited. They are queried again
        // in each later round to show that changes to the original do not reach them.
        if (round % 11 == 5) copies.push_back(s);
        // The new id lies far above the others, which leaves a large gap in the id range.
        if (round == 40) s.reassignId(s.allIds().front(), 1u << 30);
        for (int q = 0; q < 8; ++q) {
            // The first query of a round is 2000 units wide and takes in a large part of the
            // drawing; the others range from tiny to 300 units.
            const double x = coord(rng), y = coord(rng), w = q == 0 ? 2000 : size(rng) * (q % 3 == 0 ? 10 : 1);
            const Aabb2 box{x, y, x + w, y + w};
            ASSERT_EQ(s.queryAabb(box), bruteForce(s, box)) << "round " << round << " query " << q;
        }
        for (GeometryStore& c : copies) {
            const Aabb2 box{-100, -100, 100, 100};
            ASSERT_EQ(c.queryAabb(box), bruteForce(c, box));
        }
    }
    EXPECT_TRUE(s.spatialIndexStats().active);
    EXPECT_GT(s.spatialIndexStats().queries, 0u);
}

// Query edges exactly on entity edges, one double step beside them (where a float can no longer tell the
// two apart), and coordinates beyond the float range or below its normal numbers.
TEST(SpatialIndexTest, EdgesAtTheLimitsOfFloatPrecisionMatchABruteForceScan) {
    GeometryStore s;
    addGrid(s, 3000, 0.37);
    const double edges[] = {0.1, 1.0 / 3.0, 1e6 + 0.3, 123456.789, 1e-40, -1e-40, 3e38, 1e39, -1e39, 1e300};
    for (const double a : edges)
        for (const double b : edges) s.addLine({a, b}, {a * 1.5 + 0.25, b + 0.5}, kStyle);
    // Ten edges, three positions for each and four variants of each position make 120 values, from
    // which the query boxes below are drawn.
    std::vector<double> cuts;
    for (const double e : edges)
        for (const double v : {e, e * 1.5 + 0.25, e + 0.5})
            cuts.insert(cuts.end(), {v, std::nextafter(v, -INFINITY), std::nextafter(v, INFINITY),
                                     static_cast<double>(static_cast<float>(std::min(v, 3e38)))});
    std::mt19937_64 rng(5);
    for (int q = 0; q < 4000; ++q) {
        double x0 = cuts[rng() % cuts.size()], x1 = cuts[rng() % cuts.size()];
        double y0 = cuts[rng() % cuts.size()], y1 = cuts[rng() % cuts.size()];
        // Without the swaps many boxes would be inverted, and both sides would trivially agree on
        // an empty answer.
        if (x1 < x0) std::swap(x0, x1);
        if (y1 < y0) std::swap(y0, y1);
        const Aabb2 box{x0, y0, x1, y1};
        ASSERT_EQ(s.queryAabb(box), bruteForce(s, box)) << x0 << " " << y0 << " " << x1 << " " << y1;
    }
    EXPECT_TRUE(s.spatialIndexStats().active);
}

// Both query kernels of the in-memory grid answer as a scan of the entries, leave their marks clear, and
// write ids only within the room they ask for: sparse and dense answers, ids with gaps (no id table) and
// without, entries spanning many cells, ties with the query in floats.
TEST(SpatialCellGridTest, BothKernelsMatchAScanOfTheEntries) {
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> coord(0, 1000), size(0, 6), unit(0, 1);
    std::vector<spatial::Entry> entries;
    // Ids only rise from one entry to the next, so the expected ids come out ascending as well.
    std::uint64_t id = 1;
    Aabb2 bounds;
    const auto add = [&](const Aabb2& b) {
        entries.push_back({id, b});
        bounds.expand(b);
    };
    for (int i = 0; i < 20000; ++i) {
        // Runs of consecutive ids, gaps between runs; every seventh block of 64 in one small cluster, so that
        // words of marks fill up.
        id += unit(rng) < 0.02 ? 1 + rng() % 100 : 1;
        const bool clustered = (i / 64) % 7 == 0;
        const double x = clustered ? 500 + unit(rng) : coord(rng), y = clustered ? 500 + unit(rng) : coord(rng);
        // Every 997th entry measures 400 by 300 in a space of 1000, large enough to span many
        // cells.
        add(i % 997 == 0 ? Aabb2{x, y, x + 400, y + 300} : Aabb2{x, y, x + size(rng), y + size(rng)});
    }
    std::vector<Aabb2> queries{{-10, -10, 2000, 2000}, {500, 500, 501, 501}, {499.5, 499.5, 500.25, 500.75}};
    for (int q = 0; q < 300; ++q) {
        const double x = coord(rng), y = coord(rng), w = q % 3 == 0 ? 200 : size(rng) * 10;
        queries.push_back({x, y, x + w, y + w * unit(rng)});
    }
    // Query edges exactly on entry edges, and one float or double step beside them; a quarter of them on the
    // entries spanning many cells, which every query tests apart from the cells.
    for (int q = 0; q < 300; ++q) {
        // Multiples of 997 pick those large entries directly; factors 0 to 19 stay within the
        // 20000 entries.
        const Aabb2& e = entries[q % 4 == 3 ? 997 * (rng() % 20) : rng() % entries.size()].box;
        const double nudge = q % 3 == 0 ? 0 : q % 3 == 1 ? 1e-13 : -1e-13;
        queries.push_back({e.maxX + nudge, e.maxY, e.maxX + 20, e.maxY + static_cast<float>(20.0) + nudge});
        // Rounding minY to a float can move it to either side of the exact value, so the query
        // edge may just touch the entry or just miss it.
        queries.push_back({e.minX - 30, e.minY - 30, e.minX + nudge, static_cast<float>(e.minY)});
    }
    // One mark bit per entry, so 20000 entries take 313 words. The summary has one bit for each of
    // those words and takes 5.
    const std::size_t words = (entries.size() + 63) / 64;
    for (const spatial::CellGrid::Kernel kernel :
         {spatial::CellGrid::Kernel::Portable, spatial::CellGrid::Kernel::Wide}) {
        const spatial::CellGrid grid(entries, bounds, kernel);
        // The marks are shared by all queries of a kernel, so a bit left behind by one query would
        // show up in the answer to the next.
        std::vector<std::uint64_t> marks(words, 0), summary((words + 63) / 64, 0);
        for (const Aabb2& box : queries) {
            std::vector<std::uint64_t> expected;
            for (const spatial::Entry& e : entries)
                if (e.box.maxX >= box.minX && e.box.minX <= box.maxX && e.box.maxY >= box.minY &&
                    e.box.minY <= box.maxY)
                    expected.push_back(e.id);
            // The returned number is an upper limit for the ids, not their count; it sizes the
            // output before emit runs.
            const std::size_t bound = grid.mark(entries, box, marks.data(), summary.data());
            ASSERT_GE(bound, expected.size());
            constexpr std::uint64_t kGuard = 0xDEADBEEFDEADBEEF;
            // The emitter may write up to kEmitSpare places beyond that limit, as scratch room.
            // The one extra word after it must stay untouched.
            std::vector<std::uint64_t> out(bound + spatial::CellGrid::kEmitSpare + 1, kGuard);
            const std::uint64_t* end = grid.emit(entries, marks.data(), summary.data(), summary.size(), out.data());
            ASSERT_EQ(out.back(), kGuard) << "wrote past its room";
            // The returned pointer marks where the real ids end; whatever lies behind it is
            // dropped before the comparison.
            out.resize(static_cast<std::size_t>(end - out.data()));
            ASSERT_EQ(out, expected) << static_cast<int>(kernel) << ": " << box.minX << " " << box.minY << " "
                                     << box.maxX << " " << box.maxY;
            // emit has to clear the marks and the summary while reading them, since nothing else
            // resets them between queries.
            ASSERT_TRUE(std::all_of(marks.begin(), marks.end(), [](std::uint64_t w) { return w == 0; }));
            ASSERT_TRUE(std::all_of(summary.begin(), summary.end(), [](std::uint64_t w) { return w == 0; }));
        }
    }
}

// ---- the shard folder, checked in child processes that choose their folder afresh

pid_t startChild(const char* test, const std::vector<std::string>& env) {
    // The filter makes the new program run just this one test.
    const std::string filter = std::string("--gtest_filter=SpatialShardFolderChild.") + test;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::unsetenv("XDG_RUNTIME_DIR");
        // putenv keeps the pointer and does not copy the text. That holds here because the strings
        // live in env, which the child has in its own memory until execl replaces the program.
        for (const std::string& kv : env) ::putenv(const_cast<char*>(kv.c_str()));
        ::setenv("ORV_SPATIAL_CHILD", "1", 1);
        ::execl("/proc/self/exe", "geometry_tests", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Only the parent gets here: the child either becomes the new program or leaves through _exit
    // with 127, without running the parent's exit handlers.
    return pid;
}

// Waits again when a signal interrupts the call. A child killed by a signal gives -1, so a crash
// cannot pass for the expected 0.
int childStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runChild(const char* test, const std::vector<std::string>& env) { return childStatus(startChild(test, env)); }

// Splits the two groups of tests: the child tests skip themselves in a normal run, and the tests
// that start children skip themselves inside a child.
bool inChild() { return std::getenv("ORV_SPATIAL_CHILD") != nullptr; }

TEST(SpatialShardFolderChild, IndexWorksWithShards) {
    if (!inChild()) GTEST_SKIP() << "runs in a child process";
    GeometryStore s;
    addGrid(s, 500);
    EXPECT_EQ(s.queryAabb({0, 0, 1, 1}), (std::vector<std::uint64_t>{1, 2, 101, 102}));
    EXPECT_TRUE(s.spatialIndexStats().active);
    // Hands the chosen folder to the parent, which cannot work it out because the name depends on
    // the child process.
    std::ofstream(std::string(std::getenv("ORV_SPATIAL_REPORT"))) << processDatabaseFolder()->string();
}

TEST(SpatialShardFolderChild, IndexWorksWithoutShards) {
    if (!inChild()) GTEST_SKIP() << "runs in a child process";
    GeometryStore s;
    addGrid(s, 500);
    EXPECT_EQ(s.queryAabb({0, 0, 1, 1}), (std::vector<std::uint64_t>{1, 2, 101, 102}));
    // Without a usable folder the answers stay the same, and only the statistics show that no
    // shards are in use.
    EXPECT_FALSE(s.spatialIndexStats().active);
}

TEST(SpatialShardFolderChild, RemovedFolderIsMadeAnew) {
    if (!inChild()) GTEST_SKIP() << "runs in a child process";
    const auto first = processDatabaseFolder();
    ASSERT_TRUE(first);
    // The folder disappears while the process is running, so the next call must notice this
    // instead of returning the path it gave before.
    fs::remove_all(*first);
    const auto again = processDatabaseFolder();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->parent_path(), first->parent_path());
    struct stat st {};
    // lstat does not follow links, so a link to a folder would fail the check below.
    ASSERT_EQ(::lstat(again->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(*again / ".owner"));
    GeometryStore s;
    addGrid(s, 500);
    EXPECT_EQ(s.queryAabb({0, 0, 1, 1}), (std::vector<std::uint64_t>{1, 2, 101, 102}));
    EXPECT_TRUE(s.spatialIndexStats().active);
}

// One of many processes starting at once: its folder, and a file in it, outlive every other start's sweep.
TEST(SpatialShardFolderChild, KeepsItsFolderWhileOthersStart) {
    if (!inChild()) GTEST_SKIP() << "runs in a child process";
    const auto folder = processDatabaseFolder();
    ASSERT_TRUE(folder);
    std::ofstream(*folder / "mine") << "x";
    // Until every process of the round has made its own folder (and swept the others').
    const fs::path started = fs::path(std::getenv("ORV_SPATIAL_REPORT"));
    // One file per process, named by its id, serves as the count of processes that have started.
    // Here the report variable names a folder, not a file.
    std::ofstream(started / std::to_string(::getpid())) << "";
    const auto count = [&] { return std::distance(fs::directory_iterator(started), fs::directory_iterator()); };
    // No process may leave early: each keeps its folder in use until the whole round has started,
    // which is when one start could wrongly remove another's folder.
    EXPECT_TRUE(ov::testing::eventually([&] { return count() >= std::atoi(std::getenv("ORV_SPATIAL_ROUND")); },
                                        std::chrono::milliseconds(10)))
        << "not every process of the round started";
    EXPECT_TRUE(fs::exists(*folder / "mine"));
    EXPECT_TRUE(fs::exists(*folder / ".owner"));
}

TEST(SpatialShardFolderTest, ProcessesStartingAtOnceKeepTheirOwnFolders) {
    if (inChild()) GTEST_SKIP();
    ov::testing::TempDir tmp{"orv-spatial"};
    constexpr int kProcesses = 24;
    for (int round = 0; round < 6; ++round) {
        // A new folder for each round lets the count start from zero.
        const fs::path started = tmp.path() / ("started" + std::to_string(round));
        fs::create_directories(started);
        std::vector<pid_t> children;
        const std::vector<std::string> env{"TMPDIR=" + tmp.path().string(), "ORV_SPATIAL_REPORT=" + started.string(),
                                           "ORV_SPATIAL_ROUND=" + std::to_string(kProcesses)};
        // All children are started before any is waited for. Running them one after another would
        // leave the first waiting for 23 that had not been started.
        for (int i = 0; i < kProcesses; ++i) children.push_back(startChild("KeepsItsFolderWhileOthersStart", env));
        for (const pid_t child : children) EXPECT_EQ(childStatus(child), 0) << "round " << round;
    }
}

TEST(SpatialShardFolderTest, RemovedFolderIsMadeAnew) {
    if (inChild()) GTEST_SKIP();
    ov::testing::TempDir tmp{"orv-spatial"};
    EXPECT_EQ(runChild("RemovedFolderIsMadeAnew", {"TMPDIR=" + tmp.path().string()}), 0);
}

TEST(SpatialShardFolderTest, FolderIsPrivateAndStaleFoldersAreSwept) {
    if (inChild()) GTEST_SKIP();
    ov::testing::TempDir tmp{"orv-spatial"};
    const fs::path root = tmp.path() / ("Orvaline-" + std::to_string(::geteuid()));
    // The number is above the largest process id Linux gives out, so no running process can own
    // this folder.
    const fs::path stale = root / "orvadb" / "canvas" / "p999999999";
    fs::create_directories(stale);
    // The root must belong to its owner alone, because one open to everyone is refused, as the
    // next test shows.
    fs::permissions(root, fs::perms::owner_all);
    std::ofstream(stale / ".owner") << "";
    std::ofstream(stale / "canvas_v3_1_1_s0.ovdb") << "left by a dead process";
    const fs::path report = tmp.path() / "report";
    ASSERT_EQ(
        runChild("IndexWorksWithShards", {"TMPDIR=" + tmp.path().string(), "ORV_SPATIAL_REPORT=" + report.string()}),
        0);
    // The sweep happens as the child sets up its own folder, and it takes the old shard file along
    // with the folder.
    EXPECT_FALSE(fs::exists(stale));
    std::string used;
    std::getline(std::ifstream(report), used);
    EXPECT_EQ(fs::path(used).parent_path(), root / "orvadb" / "canvas");
    struct stat st {};
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SpatialShardFolderTest, ForeignOrOpenFoldersAreRefused) {
    if (inChild()) GTEST_SKIP();
    {
        ov::testing::TempDir tmp{"orv-spatial"};  // open to everyone: someone else could plant files there
        const fs::path root = tmp.path() / ("Orvaline-" + std::to_string(::geteuid()));
        fs::create_directories(root);
        fs::permissions(root, fs::perms::all);
        EXPECT_EQ(runChild("IndexWorksWithoutShards", {"TMPDIR=" + tmp.path().string()}), 0);
        // Refusing also means leaving the folder as it was, with nothing created inside.
        EXPECT_FALSE(fs::exists(root / "orvadb"));
    }
    {
        ov::testing::TempDir tmp{"orv-spatial"};  // a link to a folder elsewhere
        fs::create_directories(tmp.path() / "elsewhere");
        // The target itself is private, so the link remains the reason for the refusal.
        fs::permissions(tmp.path() / "elsewhere", fs::perms::owner_all);
        fs::create_directory_symlink(tmp.path() / "elsewhere",
                                     tmp.path() / ("Orvaline-" + std::to_string(::geteuid())));
        EXPECT_EQ(runChild("IndexWorksWithoutShards", {"TMPDIR=" + tmp.path().string()}), 0);
        EXPECT_FALSE(fs::exists(tmp.path() / "elsewhere" / "orvadb"));
    }
    // No usable temporary folder at all.
    EXPECT_EQ(runChild("IndexWorksWithoutShards", {"TMPDIR=/nonexistent/orvaline"}), 0);
}

}  // namespace
}  // namespace ov
