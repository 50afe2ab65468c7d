// The root spatial index of imported drawings: its grid, its large roots, its queries against brute force,
// its dense bounds, the packed root cache file and the database shard files.
#include "import/dwg/dwg_spatial_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "core/geometry/file_entries.h"
#include "import/dwg/packed_root_cache.h"
#include "import/dwg/semantic_store.h"
#include "orvadb/database.h"
#include "orvadb/spatial_codec.h"
#include "test_support/env_override.h"
#include "test_support/staged_store.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
namespace ws = wendrell::spatial;
using testing::EnvOverride;
using testing::TempDir;
using Backend = DwgSpatialIndex::Backend;

// A small box around a point.
DwgSpatialRoot at(double x, double y, double r = 1.0, std::uint64_t weight = 1) {
    // Leaves the position and the entity at zero until numbered() fills them in. Kind 2 lies
    // within the range up to 15 that the codec accepts. With the default r, at(5, 5) covers 4 to 6
    // on both axes.
    return {0, 2, 0, {x - r, y - r, x + r, y + r}, weight};
}

// Numbers the roots by position, as the store does.
std::vector<DwgSpatialRoot> numbered(std::vector<DwgSpatialRoot> roots) {
    // Entities start at 1000 so that an ordinal and an entity of the same root differ, and a
    // mix-up of the two shows in a comparison.
    for (std::size_t i = 0; i < roots.size(); ++i) {
        roots[i].ordinal = static_cast<std::uint32_t>(i);
        roots[i].entity = 1000 + i;
    }
    return roots;
}

// One small root in the middle of every cell of a side x side grid of cells 10 wide, row by row.
std::vector<DwgSpatialRoot> cellCentres(std::size_t count, std::uint32_t side) {
    std::vector<DwgSpatialRoot> out;
    // With side 6, root 7 falls in column 1, row 1, so its centre is (15, 15). Both indices wrap,
    // so more than side x side roots stack up in the same cells: 4,096 roots with side 8 put 64
    // into each cell.
    for (std::size_t i = 0; i < count; ++i) out.push_back(at(10.0 * (i % side) + 5, 10.0 * ((i / side) % side) + 5));
    return numbered(std::move(out));
}

// Starts from a default box and grows it by each root, so an empty list gives the default box
// back.
Aabb2 unionOf(const std::vector<DwgSpatialRoot>& roots) {
    Aabb2 b;
    for (const auto& r : roots) b.expand(r.bounds);
    return b;
}

// The reference answer: each root's own box is tested with no grid in between. Positions come out
// ascending, and the tests compare with ==, so the index has to answer in ascending order and
// without duplicates as well.
std::vector<std::uint32_t> bruteForce(const std::vector<DwgSpatialRoot>& roots, const Aabb2& box) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < roots.size(); ++i)
        if (roots[i].bounds.intersects(box)) out.push_back(static_cast<std::uint32_t>(i));
    return out;
}

std::vector<std::uint32_t> query(const DwgSpatialIndex& index, const Aabb2& box, const DwgSpatialQueryHint& hint = {}) {
    // The stray value stays in the result unless the index clears the vector, so tests that expect
    // an empty answer also prove the clearing, even for boxes the index turns down.
    std::vector<std::uint32_t> out{99999};  // cleared first
    index.query(box, out, hint);
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    // A directory is listed in no particular order, so names are sorted before they are compared.
    std::sort(v.begin(), v.end());
    return v;
}

// A scratch runtime folder holds the cache files; the shard files the tests make are removed at the end.
class DwgSpatialIndexTest : public ::testing::Test {
protected:
    // Points the runtime folder at the scratch folder and unsets both switches, so a value set in
    // the developer's shell cannot change the cache or the shard count. Single tests override a
    // switch again for their own scope.
    DwgSpatialIndexTest()
        : runtime_("XDG_RUNTIME_DIR", scratch_.path().string()),
          cache_("ORVALINE_SPATIAL_CODEC_CACHE", std::nullopt),
          shards_("ORVALINE_DWG_ORVADB_SHARDS", std::nullopt) {}

    // Runs after the test body, whose local indexes are gone by then and no longer hold the files.
    // The members are still alive here, so the overridden environment still applies while the
    // folder is looked up. Errors while removing go into ec and are ignored.
    ~DwgSpatialIndexTest() override {
        const auto folder = processDatabaseFolder();
        if (!folder) return;
        std::error_code ec;
        for (const std::uint64_t key : keys_)
            for (const std::string& name : shardFiles(key, true)) fs::remove(*folder / name, ec);
    }

    // A key no other test or run uses, so no file of another content is met by chance.
    std::uint64_t freshKey() {
        // The process number starts at bit 24 and the random part at bit 40, so the low 24 bits
        // are the serial alone. Keys of one run therefore differ from each other, and none is 0,
        // which build() refuses, until the serial has run through 24 bits.
        static std::atomic<std::uint64_t> serial{1};
        const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(::getpid())} << 24) ^
                                  (std::uint64_t{std::random_device{}()} << 40) ^ serial.fetch_add(1);
        keys_.push_back(key);
        return key;
    }
    // Registers a fixed key for the removal at the end. Tests use it where the key itself matters,
    // such as one that must show up in a literal file name.
    std::uint64_t keep(std::uint64_t key) {
        keys_.push_back(key);
        return key;
    }

    // Lies below the scratch folder because the constructor made that the runtime folder.
    fs::path cacheFolder() const { return scratch_.path() / "Orvaline" / "spatial_codec"; }
    fs::path cacheFile(std::uint64_t key, std::size_t count) const {
        return cacheFolder() / packedRootCacheName(key, count);
    }

    // Shard database files of key in this process's folder (with the database's side files when asked).
    std::vector<std::string> shardFiles(std::uint64_t key, bool sideFiles = false) const {
        std::vector<std::string> out;
        const auto folder = processDatabaseFolder();
        if (!folder) return out;
        // The key is part of the prefix, so files of other tests and of other runs in the same
        // folder are passed over.
        const std::string prefix = "dwg_root_v3_" + hex64(key);
        for (const auto& e : fs::directory_iterator(*folder)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) != 0) continue;
            // Without sideFiles a name must end in .ovdb. The length test comes first because the
            // subtraction would wrap around for a shorter name.
            if (sideFiles || name.size() < 5 || name.compare(name.size() - 5, 5, ".ovdb") == 0) out.push_back(name);
        }
        return sorted(out);
    }

    // Declared before the overrides because runtime_ takes its path while it is constructed.
    // Destruction goes the other way: the environment is restored first, then the folder goes.
    TempDir scratch_{"orv-root-index"};
    EnvOverride runtime_, cache_, shards_;
    // Keys whose shard files the destructor removes. Files of a key that is not listed here stay
    // behind in the process's database folder.
    std::vector<std::uint64_t> keys_;
};

// The expected sizes fit the whole part of the square root plus one, held between 8 and 256: 63
// gives 7 + 1 = 8, 64 gives 8 + 1 = 9, 65,024 gives 254 + 1 = 255 and 70,000 would give 265 but
// stops at 256.
TEST_F(DwgSpatialIndexTest, GridSizeFollowsTheRootCount) {
    struct Case {
        std::size_t roots;
        std::uint32_t grid;
    } cases[] = {{1, 8}, {63, 8}, {64, 9}, {100, 11}, {65024, 255}, {65025, 256}, {70000, 256}};
    // The packed roots stay in memory here, so the larger cases write no image of several
    // megabytes.
    EnvOverride noCache("ORVALINE_SPATIAL_CODEC_CACHE", "off");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roots);
        const auto roots = cellCentres(c.roots, 256);
        const std::uint64_t key = freshKey();
        DwgSpatialIndex index;
        ASSERT_TRUE(index.build(roots, {0, 0, 2560, 2560}, key));
        // The grid size is read from the shard file's name, which carries it after _g. The exact
        // comparison also proves that a single file was made.
        const std::string name =
            "dwg_root_v3_" + hex64(key) + "_g" + std::to_string(c.grid) + "_r" + std::to_string(c.roots) + ".ovdb";
        EXPECT_EQ(shardFiles(key), std::vector<std::string>{name});
        EXPECT_EQ(index.stats().codecRecords, c.roots);
    }
}

TEST_F(DwgSpatialIndexTest, BuildStatesAndTheMovedFromIndex) {
    const Aabb2 bounds{0, 0, 100, 100};
    // An index that was never built has no backend and gives an empty box, unlike one built from
    // no roots, which keeps the bounds it was given.
    DwgSpatialIndex fresh;
    EXPECT_TRUE(fresh.empty());
    EXPECT_EQ(fresh.backend(), Backend::None);
    EXPECT_TRUE(fresh.denseBounds(0.985).empty());

    DwgSpatialIndex none;
    // Building from no roots succeeds: the backend is the database although no shard is opened,
    // and dense bounds fall back to the given bounds.
    EXPECT_TRUE(none.build({}, bounds, freshKey()));
    EXPECT_EQ(none.backend(), Backend::Database);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.stats().shards, 0u);
    EXPECT_EQ(none.denseBounds(0.985), bounds);
    EXPECT_TRUE(query(none, bounds).empty());

    const auto roots = numbered({at(10, 10), at(50, 50)});
    DwgSpatialIndex invalidBounds;
    // Bounds that are an empty box cannot carry a grid. The build still succeeds, but the two
    // roots are dropped and the index is empty.
    EXPECT_TRUE(invalidBounds.build(roots, Aabb2{}, freshKey()));
    EXPECT_TRUE(invalidBounds.empty());
    EXPECT_EQ(invalidBounds.backend(), Backend::Database);

    DwgSpatialIndex noKey;
    // Key 0 is refused before anything is packed, which sets it apart from a failure in the
    // database, where the packed roots stay.
    EXPECT_FALSE(noKey.build(roots, bounds, 0));
    EXPECT_EQ(noKey.backend(), Backend::None);
    EXPECT_FALSE(noKey.stats().codecPacked);
    EXPECT_TRUE(noKey.empty());

    // A root the codec refuses (kind above 15) packs nothing and leaves no index.
    auto badKind = roots;
    badKind[1].kind = 16;
    DwgSpatialIndex refused;
    EXPECT_FALSE(refused.build(badKind, bounds, freshKey()));
    EXPECT_FALSE(refused.stats().codecPacked);
    EXPECT_TRUE(query(refused, bounds).empty());

    DwgSpatialIndex built;
    ASSERT_TRUE(built.build(roots, bounds, freshKey()));
    EXPECT_EQ(query(built, bounds), (std::vector<std::uint32_t>{0, 1}));
    DwgSpatialIndex moved(std::move(built));
    EXPECT_EQ(query(moved, bounds), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_TRUE(built.empty());  // NOLINT(bugprone-use-after-move): a moved-from index is empty
    EXPECT_EQ(built.backend(), Backend::None);
    EXPECT_TRUE(query(built, bounds).empty());
    EXPECT_TRUE(built.denseBounds(0.985).empty());
    const DwgSpatialIndex::Stats zero = built.stats();
    EXPECT_EQ(zero.backend, 0u);
    // The counters are unsigned, so their sum is zero when each of them is zero. One check covers
    // them all.
    EXPECT_EQ(zero.shards + zero.rows + zero.queries + zero.codecRecords + zero.codecBytes, 0u);
    EXPECT_FALSE(zero.codecPacked);
    // Moving back into the emptied object shows that it can be assigned to and used again.
    built = std::move(moved);
    EXPECT_EQ(query(built, bounds), (std::vector<std::uint32_t>{0, 1}));
    // A rebuild replaces everything: the old roots are gone.
    ASSERT_TRUE(built.build(numbered({at(90, 90)}), bounds, freshKey()));
    // The new root has position 0 too, so the single result shows that root 1 of the earlier build
    // is gone.
    EXPECT_EQ(query(built, bounds), (std::vector<std::uint32_t>{0}));
}

TEST_F(DwgSpatialIndexTest, LargeRootsTouchingBoxesAndTheQueryChecks) {
    // 4,225 roots give a grid of 66 cells 10 wide; one root spans 64 cells of a row, one 65.
    auto roots = cellCentres(4223, 66);
    roots.push_back({0, 2, 0, {0.5, 200.5, 639.5, 201}, 1});  // columns 0..63
    roots.push_back({0, 2, 0, {0.5, 300.5, 649.5, 301}, 1});  // columns 0..64
    roots = numbered(std::move(roots));
    const Aabb2 bounds{0, 0, 660, 660};
    DwgSpatialIndex index;
    ASSERT_TRUE(index.build(roots, bounds, freshKey()));
    // A small root reaches 1 to each side of its cell's centre, so it takes one row. The root over
    // 64 cells takes 64 rows. The one over 65 cells takes none, so 64 is the most cells a root may
    // cover and still be entered cell by cell.
    EXPECT_EQ(index.stats().rows, 4223u + 64u) << "the 65-cell root is kept apart";
    const std::uint32_t row64 = 4223, row65 = 4224;
    // The first box meets the 64-cell root, the second meets the 65-cell root, and the third
    // covers the whole grid. The results must merge cell rows and large roots into one ascending
    // list.
    for (const Aabb2& box : {Aabb2{600, 195, 610, 205}, Aabb2{600, 295, 610, 305}, Aabb2{0, 0, 660, 660}}) {
        const auto got = query(index, box);
        EXPECT_EQ(got, bruteForce(roots, box));
        EXPECT_TRUE(std::set<std::uint32_t>(got.begin(), got.end()).size() == got.size());
    }
    // Column 62 is far from the column where the long root starts, so the root is found through
    // the row it has in this very cell and not through its corner.
    const auto far = query(index, {620, 200, 621, 200.7});
    EXPECT_TRUE(std::binary_search(far.begin(), far.end(), row64));
    // The box is a thin strip across all columns of row 30. The small roots of that row lie at 304
    // to 306, above the strip, so the large root is the sole answer.
    const auto spanning = query(index, {0, 300.7, 660, 300.8});
    EXPECT_EQ(spanning, std::vector<std::uint32_t>{row65}) << "listed once though it meets 66 probed cells";

    // Touching edges meet; a box beside a root does not.
    EXPECT_EQ(query(index, {6, 6, 8, 8}), std::vector<std::uint32_t>{0});
    // This box lies in the same cell as root 0, which ends at 6. Sharing a cell is therefore not
    // enough: the exact boxes are compared as well.
    EXPECT_TRUE(query(index, {6.001, 6.001, 8, 8}).empty());

    // Boxes that cannot be used count no query; an extreme zoom-out probes up to the last cells.
    const std::uint64_t before = index.stats().queries;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In turn a default box, one whose left edge is right of its right edge, one with a NaN, and
    // two that lie wholly outside the bounds on either side. Each returns early with an empty
    // result and leaves the query counter as it was.
    for (const Aabb2& box :
         {Aabb2{}, Aabb2{5, 5, 4, 6}, Aabb2{nan, 0, 10, 10}, Aabb2{700, 700, 800, 800}, Aabb2{-50, -50, -1, -1}})
        EXPECT_TRUE(query(index, box).empty());
    EXPECT_EQ(index.stats().queries, before);
    // Cell numbers for such coordinates lie far outside the grid, so they have to be held to its
    // first and last cells. All 4,225 roots come back, the large one included.
    EXPECT_EQ(query(index, {-1e12, -1e12, 1e12, 1e12}).size(), roots.size());
    EXPECT_EQ(index.stats().queries, before + 1);
}

TEST_F(DwgSpatialIndexTest, ZeroWidthBoundsPutEveryRootInTheFirstColumn) {
    std::vector<DwgSpatialRoot> roots;
    // All roots are upright lines at x = 3, so the bounds have no width and a column number cannot
    // come from dividing by it.
    for (int i = 0; i < 20; ++i) roots.push_back({0, 2, 0, {3, 5.0 * i, 3, 5.0 * i + 1}, 1});
    roots = numbered(std::move(roots));
    DwgSpatialIndex index;
    ASSERT_TRUE(index.build(roots, {3, 0, 3, 96}, freshKey()));
    // 20 roots give the smallest grid, 8 cells, so a row is 96 / 8 = 12 high. Root 7 goes from 35
    // to 36 and touches the line at 36, so it counts for two rows of cells. Root 19 ends at 96,
    // the outer edge, and is held to the last row.
    EXPECT_EQ(index.stats().rows, 20u + 1u) << "one column; one root crosses a row line";
    EXPECT_EQ(query(index, {3, 0, 3, 96}).size(), 20u);
    // The box is wider than the bounds, and root 2, from 10 to 11, is the one line it meets.
    EXPECT_EQ(query(index, {2, 10, 4, 11}), (std::vector<std::uint32_t>{2}));
}

TEST_F(DwgSpatialIndexTest, AnIndexWithoutAnyRowAnswersFromItsLargeRoots) {
    // 64 roots make a grid of 9 x 9, and every root covers all 81 cells: no shard gets a row.
    std::vector<DwgSpatialRoot> roots(64, DwgSpatialRoot{0, 2, 0, {10, 10, 90, 90}, 1});
    // Root 0 alone reaches the corners, so the first query can tell it from the other 63, which
    // start at 10.
    roots[0].bounds = {0, 0, 100, 100};
    roots = numbered(std::move(roots));
    DwgSpatialIndex index;
    ASSERT_TRUE(index.build(roots, {0, 0, 100, 100}, freshKey()));
    EXPECT_EQ(index.stats().rows, 0u);
    // Large roots are also tested by their own boxes. Listing them for any query would return all
    // 64 here.
    EXPECT_EQ(query(index, {0, 0, 5, 5}), std::vector<std::uint32_t>{0});
    EXPECT_EQ(query(index, {50, 50, 51, 51}).size(), 64u);
}

TEST_F(DwgSpatialIndexTest, DenseBounds) {
    const std::uint64_t key = freshKey();
    // A cluster of 1,000 roots of weight 10 and one distant root of weight 1.
    std::vector<DwgSpatialRoot> roots;
    // The cluster spans x from 0 to 39 and y from 0 to just under 25, tiny beside the distance to
    // the root at a million.
    for (int i = 0; i < 1000; ++i) roots.push_back(at(i % 40, i / 40.0, 0.5, 10));
    roots.push_back(at(1e6, 1e6, 0.5, 1));
    roots = numbered(std::move(roots));
    DwgSpatialIndex index;
    ASSERT_TRUE(index.build(roots, unionOf(roots), key));
    const auto cluster = std::vector<DwgSpatialRoot>(roots.begin(), roots.end() - 1);
    // The result is the union of the root boxes themselves, not the edges of the cells they lie
    // in. The total weight is 10,001, of which the cluster holds 10,000, well above the share of
    // 0.985.
    EXPECT_EQ(index.denseBounds(0.985), unionOf(cluster));
    // A share of 0.9999 asks for 9,999.9999 of the 10,001, which the cluster covers. A true 1.0
    // would ask for all of it and pull in the distant root.
    EXPECT_EQ(index.denseBounds(1.0), unionOf(cluster)) << "1.0 counts as 0.9999";

    // Two roots in one cell of weight 10,000 (counted 4,096 each), five of 1,000 in another far away.
    std::vector<DwgSpatialRoot> heavy{at(10, 10, 1, 10000), at(11, 11, 1, 10000)};
    for (int i = 0; i < 5; ++i) heavy.push_back(at(900 + i, 900, 0.5, 1000));
    heavy = numbered(std::move(heavy));
    DwgSpatialIndex capped;
    ASSERT_TRUE(capped.build(heavy, {0, 0, 1000, 1000}, freshKey()));
    // Capped, the heavy cell weighs 8,192 of 13,192: half stops there, 0.7 reaches past it. Uncapped it would
    // weigh 20,000 of 25,000 and stand alone for 0.7 too.
    const Aabb2 heavyBox = unionOf({heavy[0], heavy[1]});
    Aabb2 both = heavyBox;
    both.expand(unionOf(std::vector<DwgSpatialRoot>(heavy.begin() + 2, heavy.end())));
    // Half of 13,192 is 6,596, which the 8,192 of the heavy cell cover. At 0.7 the goal is about
    // 9,234, so the next cell is taken too and its five roots widen the box.
    EXPECT_EQ(capped.denseBounds(0.5), heavyBox);
    EXPECT_EQ(capped.denseBounds(0.7), both);
    // A fifth is about 2,638, and the heaviest cell is still taken whole, so a smaller share
    // cannot shrink the answer below that cell.
    EXPECT_EQ(capped.denseBounds(0.2), capped.denseBounds(0.5));

    // Only roots with a usable box weigh; without any, the bounds come back.
    DwgSpatialIndex trivial;
    ASSERT_TRUE(trivial.build({}, {1, 2, 3, 4}, freshKey()));
    EXPECT_EQ(trivial.denseBounds(0.985), (Aabb2{1, 2, 3, 4}));
}

TEST_F(DwgSpatialIndexTest, HintedQueriesAnswerTheSameAndFillTheDatabaseCache) {
    const auto roots = cellCentres(400, 20);
    DwgSpatialIndex index;
    ASSERT_TRUE(index.build(roots, {0, 0, 200, 200}, freshKey()));
    DwgSpatialQueryHint hint;
    hint.enabled = 1;
    hint.focus = {50, 50};
    hint.direction = {3, -1};
    hint.mode = 2;
    // A copy of the hint that points nowhere: a zero direction has to be accepted and must not
    // change the answer.
    DwgSpatialQueryHint still = hint;
    still.direction = {0, 0};
    const Aabb2 box{30, 30, 95, 71};
    // The plain query comes before any hinted one, because the check for zero misses below holds
    // while the cache is still untouched.
    const auto plain = query(index, box);
    EXPECT_EQ(plain, bruteForce(roots, box));
    EXPECT_EQ(index.stats().cacheMisses, 0u) << "plain queries ask the equality index";
    EXPECT_EQ(query(index, box, hint), plain);
    // Taken between the two hinted queries, so that the growth in hits can be put down to the
    // second one.
    const DwgSpatialIndex::Stats first = index.stats();
    EXPECT_GT(first.cacheMisses, 0u);
    EXPECT_GT(first.cacheEntries, 0u);
    EXPECT_GT(first.cacheBytes, 0u);
    EXPECT_EQ(query(index, box, still), plain);
    EXPECT_GT(index.stats().cacheHits, first.cacheHits) << "the same cells come from the cache";
}

TEST_F(DwgSpatialIndexTest, RandomBoxesMatchBruteForceOnEveryShardCount) {
    // A fixed seed makes a failing round come back the same on the next run.
    std::mt19937_64 rng(20260915);
    std::uniform_real_distribution<double> pos(0, 1000), len(0, 30), big(100, 900), unit(-1, 1);
    for (const char* shards : {"1", "2", "4", "8"}) {
        SCOPED_TRACE(shards);
        EnvOverride count("ORVALINE_DWG_ORVADB_SHARDS", std::string(shards));
        std::vector<DwgSpatialRoot> roots;
        for (int i = 0; i < 3000; ++i) {
            const double x = pos(rng), y = pos(rng);
            // Most sides are at most 30 long. About one root in 97 is 100 to 900 wide and one in
            // 89 is as tall, so roots that cross many cells take part as well.
            const double w = i % 97 == 0 ? big(rng) : len(rng), h = i % 89 == 0 ? big(rng) : len(rng);
            // The kinds run from 0 to 15, the whole range the codec accepts.
            roots.push_back({0,
                             static_cast<std::uint32_t>(i % 16),
                             0,
                             {x, y, x + w, y + h},
                             static_cast<std::uint64_t>(1 + i % 5)});
        }
        roots = numbered(std::move(roots));
        DwgSpatialIndex index;
        ASSERT_TRUE(index.build(roots, unionOf(roots), freshKey()));
        // Asserted first, since the comparison would pass just as well if the switch had been
        // ignored and one shard used.
        ASSERT_EQ(index.stats().shards, std::stoull(shards));
        // Returns a flag instead of making assertions, so a thread can hand its outcome back. Each
        // call has its own generator and result vectors. The threads share the index and the
        // roots, which they only query.
        const auto check = [&](std::uint64_t seed, int rounds) {
            std::mt19937_64 r(seed);
            std::uniform_real_distribution<double> p(-100, 1200), s(0, 400), u(-1, 1);
            for (int q = 0; q < rounds; ++q) {
                const double x = p(r), y = p(r);
                // Values in braces are drawn from left to right, so a seed gives one fixed series
                // of boxes. Every seventh box has no height and must still find what its line
                // crosses.
                const Aabb2 box{x, y, x + s(r), y + (q % 7 == 0 ? 0.0 : s(r))};
                DwgSpatialQueryHint hint;
                // Every other round carries an enabled hint, and the mode goes round 0, 1 and 2. A
                // hint may change the way an answer is found but not the answer, so both calls
                // face the same expected list.
                hint.enabled = q % 2;
                hint.focus = {p(r), p(r)};
                hint.direction = {u(r), u(r)};
                hint.mode = static_cast<std::uint8_t>(q % 3);
                const auto expected = bruteForce(roots, box);
                if (query(index, box, hint) != expected || query(index, box) != expected) return false;
            }
            return true;
        };
        EXPECT_TRUE(check(rng(), 150));
        // Two threads at once.
        bool a = false, b = false;
        std::thread one([&] { a = check(1, 80); }), two([&] { b = check(2, 80); });
        // Both threads must be joined before a and b are read, otherwise the reads would race with
        // the writes.
        one.join();
        two.join();
        EXPECT_TRUE(a && b);
    }
}

TEST_F(DwgSpatialIndexTest, CacheSwitchValues) {
    struct Case {
        std::optional<std::string> value;
        // The switch goes by exact spelling: OFF turns the cache off, while Off leaves it on, and
        // so do no and an empty value.
        bool on;
    } cases[] = {{std::nullopt, true}, {"0", false},  {"off", false}, {"OFF", false}, {"false", false},
                 {"FALSE", false},     {"Off", true}, {"no", true},   {"", true},     {"1", true}};
    const auto roots = cellCentres(50, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("unset"));
        EnvOverride sw("ORVALINE_SPATIAL_CODEC_CACHE", c.value);
        const std::uint64_t key = freshKey();
        // Both are built from the same key and roots: the first can write the cache file, and the
        // second finds it if the cache is on.
        DwgSpatialIndex first, second;
        ASSERT_TRUE(first.build(roots, {0, 0, 100, 100}, key));
        ASSERT_TRUE(second.build(roots, {0, 0, 100, 100}, key));
        EXPECT_EQ(fs::exists(cacheFile(key, roots.size())), c.on);
        EXPECT_FALSE(first.stats().codecFileReused);
        EXPECT_EQ(second.stats().codecFileReused, c.on);
        // Packing does not depend on the file. With the cache off the second build packs the roots
        // again in memory and answers the same.
        EXPECT_TRUE(second.stats().codecPacked);
        EXPECT_EQ(query(second, {0, 0, 100, 100}).size(), roots.size());
    }
}

TEST_F(DwgSpatialIndexTest, TheCacheFileIsNamedByKeyAndCountAndReadBack) {
    const auto roots = cellCentres(1200, 40);
    DwgSpatialIndex first;
    ASSERT_TRUE(first.build(roots, {0, 0, 400, 400}, keep(255)));
    // Written out in full instead of through packedRootCacheName(), so a change to the naming
    // scheme fails here. Key 255 appears as 16 hexadecimal digits ending in ff.
    const fs::path file = cacheFolder() / "dwg_roots_ovr2_00000000000000ff_r1200.wendrell64";
    ASSERT_TRUE(fs::is_regular_file(file));
    // A header of 64 bytes and 64 bytes for each of the 1,200 roots: 1,201 x 64 = 76,864.
    EXPECT_EQ(fs::file_size(file), 1201u * 64u);
    EXPECT_EQ(first.stats().codecBytes, 1201u * 64u);
    struct stat st {};
    ASSERT_EQ(::stat(cacheFolder().c_str(), &st), 0);
    // The folder is open to its owner alone, and the file below grants nothing to group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    // The file is an ordinary packed image: the key, stamp and records as the roots gave them.
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ws::Blob image(bytes.size());
    std::memcpy(image.data, bytes.data(), bytes.size());
    const ws::View view = ws::decode_view(image.bytes(), {});
    std::uint64_t user0 = 0;
    std::uint32_t stamp = 0;
    // The key lies at byte 32 of the header and the stamp at byte 16. Copying the bytes out avoids
    // reading a number through a pointer of another type.
    std::memcpy(&user0, view.header + 32, 8);
    std::memcpy(&stamp, view.header + 16, 4);
    EXPECT_EQ(user0, 255u);
    EXPECT_EQ(stamp, 20260915u);
    // The record at place 7 carries ordinal 7: records are stored in root order.
    EXPECT_EQ(view.records[7].ordinal, 7u);
    EXPECT_EQ(view.records[7].id, roots[7].entity);
    EXPECT_EQ(view.records[7].min_x, roots[7].bounds.minX);

    DwgSpatialIndex second;
    ASSERT_TRUE(second.build(roots, {0, 0, 400, 400}, 255));
    EXPECT_TRUE(second.stats().codecFileReused);
    EXPECT_EQ(query(second, {100, 100, 200, 150}), query(first, {100, 100, 200, 150}));
    // Anything with another extension would be a leftover of writing the file.
    for (const auto& e : fs::directory_iterator(cacheFolder()))
        EXPECT_EQ(e.path().extension(), ".wendrell64") << "no temporary file is left: " << e.path();
}

// The cache folder keeps to its byte total and file count: the files used longest ago go, a file read back
// counts as used.
TEST_F(DwgSpatialIndexTest, TheCacheFolderDropsTheFilesUsedLongestAgo) {
    const auto roots = cellCentres(1200, 40);
    DwgSpatialIndex reused;
    // Has to come first: this build creates the cache folder into which the other files are
    // planted below.
    ASSERT_TRUE(reused.build(roots, {0, 0, 400, 400}, keep(0x77)));
    const fs::path reusedFile = cacheFile(0x77, 1200);
    // Files of other drawings, from long ago: three of 100 MiB (holes only) and many small ones.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    std::vector<fs::path> planted;
    // Twenty files above the limit, so that, with the two real images, at least 22 have to go.
    // Their times rise by a second each, which makes the three big ones the oldest of the planted
    // files and the last one the newest.
    for (std::size_t i = 0; i < kPackedRootCacheFiles + 20; ++i) {
        const fs::path p = cacheFolder() / packedRootCacheName(0x1000 + i, 1);
        std::ofstream(p) << "x";
        if (i < 3) fs::resize_file(p, std::uint64_t{100} << 20);
        // Set after the resizing, because changing a file's size also renews its time.
        fs::last_write_time(p, longAgo + std::chrono::seconds(i));
        planted.push_back(p);
    }
    // One hour older than all planted files, so this file would be the first to go if reading it
    // back did not count as use.
    fs::last_write_time(reusedFile, longAgo - std::chrono::hours(1));
    DwgSpatialIndex again;
    ASSERT_TRUE(again.build(roots, {0, 0, 400, 400}, 0x77));  // read back: used just now
    DwgSpatialIndex fresh;
    // Writing this new file is what makes the folder tidy itself. The build before it found its
    // file and had nothing to write.
    ASSERT_TRUE(fresh.build(cellCentres(30, 6), {0, 0, 60, 60}, keep(0x78)));

    std::uint64_t bytes = 0;
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(cacheFolder())) {
        bytes += fs::file_size(e.path());
        ++files;
    }
    // Both limits must hold together. The first three planted files have the oldest times, so they
    // must be gone, while the newest one, the file read back and the file just written must
    // remain.
    EXPECT_LE(bytes, kPackedRootCacheBytes);
    EXPECT_LE(files, kPackedRootCacheFiles);
    EXPECT_TRUE(fs::exists(cacheFile(0x78, 30)));
    EXPECT_TRUE(fs::exists(reusedFile));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(planted[static_cast<std::size_t>(i)])) << i;
    EXPECT_TRUE(fs::exists(planted.back()));
}

// Reads the file, lets change alter it and writes it back.
template <typename Change>
void alter(const fs::path& file, Change change) {
    // The input is closed before the same path is opened again and cut to nothing. The output
    // stream is a temporary that closes at the end of its statement, so the next build finds the
    // complete file.
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    change(bytes);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Re-encodes records as an image with the key given.
std::string imageOf(const std::vector<ws::Record64>& records, std::uint64_t key) {
    // Carries the same stamp that the cache's own files have in their header, so an image made
    // here differs from a genuine one by what the caller changed and not by its stamp.
    const ws::Blob b = ws::encode(records, {key, 0, 20260915, ws::Backend::automatic, 1});
    return std::string(reinterpret_cast<const char*>(b.data), b.size);
}

std::vector<ws::Record64> recordsOf(const std::vector<DwgSpatialRoot>& roots) {
    std::vector<ws::Record64> out;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const DwgSpatialRoot& r = roots[i];
        // The ordinal is the position in the list, whatever the root itself says, and a weight of
        // 0 is stored as 1.
        out.push_back({static_cast<std::uint32_t>(i), r.kind, r.entity, r.bounds.minX, r.bounds.minY, r.bounds.maxX,
                       r.bounds.maxY, r.weight == 0 ? 1 : r.weight, 0});
    }
    return out;
}

TEST_F(DwgSpatialIndexTest, UnsoundCacheFilesAreRejectedAndRewritten) {
    const auto roots = cellCentres(30, 6);
    const Aabb2 bounds{0, 0, 60, 60};
    struct Case {
        const char* what;
        // Gets the file's bytes and the key of the case, and turns the sound image into the one to
        // be refused.
        std::function<void(std::string&, std::uint64_t)> change;
    } cases[] = {
        {"one byte short", [](std::string& b, std::uint64_t) { b.pop_back(); }},
        {"a byte flipped", [](std::string& b, std::uint64_t) { b[64 * 5 + 20] ^= 0x10; }},
        {"another key", [&](std::string& b, std::uint64_t key) { b = imageOf(recordsOf(roots), key + 1); }},
        {"another count",
         [&](std::string& b, std::uint64_t key) {
             // 29 records and 64 zero bytes make the file as long as one of 30 records. The length
             // alone then looks right, and the count has to be checked as well.
             auto r = recordsOf(roots);
             r.pop_back();
             b = imageOf(r, key) + std::string(64, '\0');
         }},
        {"two ordinals swapped",
         [&](std::string& b, std::uint64_t key) {
             // A well-formed image with the right key and count. What gives it away is that
             // ordinals 3 and 4 no longer match their places.
             auto r = recordsOf(roots);
             std::swap(r[3].ordinal, r[4].ordinal);
             b = imageOf(r, key);
         }},
        {"another content of the same key and count",
         [&](std::string& b, std::uint64_t key) {
             // Everything about this image is in order except that root 9 lies 100 further right.
             // Comparing the records with the roots of the build is what reveals it.
             auto r = recordsOf(roots);
             r[9].min_x += 100;
             r[9].max_x += 100;
             b = imageOf(r, key);
         }},
        {"foreign bytes", [](std::string& b, std::uint64_t) { std::fill(b.begin(), b.end(), 'x'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t key = freshKey();
        {
            DwgSpatialIndex first;
            ASSERT_TRUE(first.build(roots, bounds, key));
        }
        const fs::path file = cacheFile(key, roots.size());
        // The first index is gone by now, and its file is changed in place under the same name.
        alter(file, [&](std::string& b) { c.change(b, key); });
        DwgSpatialIndex again;
        ASSERT_TRUE(again.build(roots, bounds, key));
        EXPECT_FALSE(again.stats().codecFileReused);
        // Root 9 sits in column 3, row 1, with its centre at (35, 15). Had the shifted image been
        // used, it would lie around x = 135 and this box would find nothing.
        EXPECT_EQ(query(again, {34, 14, 36, 16}), std::vector<std::uint32_t>{9});
        EXPECT_EQ(query(again, bounds).size(), roots.size());
        // The rewritten file has the full length again, 31 x 64 = 1,984 bytes, also in the case
        // that cut a byte off.
        EXPECT_EQ(fs::file_size(file), 31u * 64u);
        DwgSpatialIndex third;
        ASSERT_TRUE(third.build(roots, bounds, key));
        EXPECT_TRUE(third.stats().codecFileReused) << "the file was written anew";
    }
}

TEST_F(DwgSpatialIndexTest, ACacheFileBehindALinkIsNeitherReadNorFollowed) {
    const auto roots = cellCentres(30, 6);
    const std::uint64_t key = freshKey();
    {
        DwgSpatialIndex first;
        ASSERT_TRUE(first.build(roots, {0, 0, 60, 60}, key));
    }
    const fs::path file = cacheFile(key, roots.size());
    const fs::path elsewhere = scratch_.path() / "elsewhere.wendrell64";
    // The file behind the link is a sound image of this key and count, so the link itself is the
    // one reason left to refuse it.
    fs::rename(file, elsewhere);
    fs::create_symlink(elsewhere, file);
    const auto before = fs::file_size(elsewhere);
    DwgSpatialIndex second;
    ASSERT_TRUE(second.build(roots, {0, 0, 60, 60}, key));
    EXPECT_FALSE(second.stats().codecFileReused);
    EXPECT_FALSE(fs::is_symlink(file)) << "the new file replaced the link itself";
    // The size is unchanged, which fits the new image going to the cache name and not through the
    // link.
    EXPECT_EQ(fs::file_size(elsewhere), before);
}

TEST_F(DwgSpatialIndexTest, CheckedImagesOfTheCache) {
    const auto roots = cellCentres(5, 5);
    const std::string good = imageOf(recordsOf(roots), 9);
    ws::Blob image(good.size());
    std::memcpy(image.data, good.data(), good.size());
    ws::View view;
    // Key 9 and count 5 match the image, so the view is filled. The refusals below change one
    // thing each: another key, another count, key 0 and an image one byte short.
    EXPECT_TRUE(checkPackedRootImage(image.bytes(), 9, 5, &view));
    EXPECT_EQ(view.count, 5u);
    EXPECT_FALSE(checkPackedRootImage(image.bytes(), 8, 5));
    EXPECT_FALSE(checkPackedRootImage(image.bytes(), 9, 4));
    EXPECT_FALSE(checkPackedRootImage(image.bytes(), 0, 5));
    EXPECT_FALSE(checkPackedRootImage(image.bytes().first(good.size() - 1), 9, 5));
}

TEST_F(DwgSpatialIndexTest, ShardCountsAndShardFileNames) {
    const auto roots = cellCentres(1000, 32);
    const Aabb2 bounds{0, 0, 320, 320};
    struct Case {
        std::optional<std::string> value;
        // 1, 2, 4 and 8 are taken as they stand. Values such as 3, 16 and 04 give one shard, the
        // same as an unset switch does for 1,000 roots.
        std::uint32_t shards;
    } cases[] = {{std::nullopt, 1}, {"1", 1}, {"2", 2}, {"4", 4}, {"8", 8}, {"3", 1}, {"16", 1}, {"04", 1}, {"", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("unset"));
        EnvOverride count("ORVALINE_DWG_ORVADB_SHARDS", c.value);
        const std::uint64_t key = freshKey();
        DwgSpatialIndex index;
        ASSERT_TRUE(index.build(roots, bounds, key));
        EXPECT_EQ(index.stats().shards, c.shards);
        // 1,000 roots give a grid of 31 + 1 = 32, hence _g32 in the name.
        const std::string base = "dwg_root_v3_" + hex64(key) + "_g32_r1000";
        std::vector<std::string> names;
        // A single shard has the plain name. With several, each name also holds the shard total
        // and its own number, so files made for different shard counts never share a name.
        if (c.shards == 1) names.push_back(base + ".ovdb");
        for (std::uint32_t s = 0; c.shards > 1 && s < c.shards; ++s)
            names.push_back(base + "_tile8_sh" + std::to_string(c.shards) + "_s" + std::to_string(s) + ".ovdb");
        EXPECT_EQ(shardFiles(key), sorted(names));
        // The rows are summed over the shards. Each root lies inside one cell of 10 x 10, so the
        // sum is 1,000 however the cells are divided.
        EXPECT_EQ(index.stats().rows, 1000u);
        EXPECT_EQ(query(index, bounds).size(), 1000u);
    }
}

TEST_F(DwgSpatialIndexTest, AutomaticShardCounts) {
    // An image of a million roots would take about 64 MB, so none is written.
    EnvOverride noCache("ORVALINE_SPATIAL_CODEC_CACHE", "off");
    // The steps lie at 200,000, 500,000 and 1,000,000 roots, and each of these counts already
    // belongs to the higher step. One root fewer than the first step still gives a single shard.
    for (const auto& [roots, shards] :
         std::vector<std::pair<std::size_t, std::uint64_t>>{{199999, 1}, {200000, 2}, {500000, 4}, {1000000, 8}}) {
        SCOPED_TRACE(roots);
        // All in one cell: few rows, the count alone decides.
        std::vector<DwgSpatialRoot> all(roots, DwgSpatialRoot{0, 2, 0, {1, 1, 2, 2}, 1});
        // The last root alone sits in the far corner, so the query can name it exactly without
        // returning the crowd in the first cell.
        all.back().bounds = {999, 999, 1000, 1000};
        DwgSpatialIndex index;
        ASSERT_TRUE(index.build(numbered(std::move(all)), {0, 0, 1000, 1000}, freshKey()));
        EXPECT_EQ(index.stats().shards, shards);
        EXPECT_EQ(query(index, {990, 990, 1000, 1000}),
                  std::vector<std::uint32_t>{static_cast<std::uint32_t>(roots - 1)});
    }
}

TEST_F(DwgSpatialIndexTest, TheSameContentTwiceReusesTheShardFilesThatHoldRows) {
    EnvOverride count("ORVALINE_DWG_ORVADB_SHARDS", "4");
    // 65 x 65 cells make 9 x 9 tiles; the small roots sit in tiles 0 and 2 only, so shards 1 and 3 stay empty.
    auto roots = cellCentres(4096, 8);
    // Odd positions are the odd columns, so the moved roots come to lie between x = 174 and 236. A
    // tile of 8 cells is about 78.8 wide, which puts them in tile 2, while the others end at 66
    // and stay in tile 0.
    for (std::size_t i = 0; i < roots.size(); ++i)
        if (i % 2) {
            roots[i].bounds.minX += 160;
            roots[i].bounds.maxX += 160;
        }
    roots.push_back({0, 2, 0, {0, 0, 640, 640}, 1});  // the bounds' far corner, a large root
    roots = numbered(std::move(roots));
    const Aabb2 bounds = unionOf(roots);
    const std::uint64_t key = freshKey();
    // Held by pointer so that it can be destroyed in the middle of the test while the second index
    // goes on using the same files.
    auto first = std::make_unique<DwgSpatialIndex>();
    ASSERT_TRUE(first->build(roots, bounds, key));
    EXPECT_EQ(first->stats().fileReuses, 0u);
    const std::uint64_t rows = first->stats().rows;
    // The second is built while the first is alive (as undo keeps it): the open files are shared.
    DwgSpatialIndex second;
    ASSERT_TRUE(second.build(roots, bounds, key));
    // Two of the four shards hold rows, and those two count as reused. The empty ones are not
    // counted.
    EXPECT_EQ(second.stats().fileReuses, 2u);
    EXPECT_EQ(second.stats().rows, rows);
    const Aabb2 box{150, 20, 200, 60};
    EXPECT_EQ(query(*first, box), bruteForce(roots, box));
    EXPECT_EQ(query(second, box), bruteForce(roots, box));
    // This box lies in tile 1, whose shard has no rows. The query still has to pass over it and
    // add the large root.
    EXPECT_EQ(query(second, {100, 20, 110, 30}), std::vector<std::uint32_t>{4096}) << "cells of an empty shard";
    first.reset();
    // The second index keeps the shared files usable by itself after the first has let go of them.
    EXPECT_EQ(query(second, box), bruteForce(roots, box));
    DwgSpatialIndex third;
    ASSERT_TRUE(third.build(roots, bounds, key));
    EXPECT_EQ(third.stats().fileReuses, 2u) << "files of this content are reused after their holder went too";
    EXPECT_EQ(query(third, box), bruteForce(roots, box));
}

TEST_F(DwgSpatialIndexTest, TwoContentsOfOneKeyAndCountKeepTheirOwnRows) {
    const auto a = cellCentres(100, 10);
    auto b = a;
    for (auto& r : b) r.bounds = {r.bounds.minY, r.bounds.minX, r.bounds.maxY, r.bounds.maxX};
    // The box below lies clear of all roots of the first content and meets root 0 of the second,
    // so rows from the wrong file would change the answer: nothing for the first, 0 for the
    // second.
    b[0].bounds = {80, 0, 82, 2};
    const std::uint64_t key = freshKey();
    DwgSpatialIndex first, second;
    ASSERT_TRUE(first.build(a, {0, 0, 100, 100}, key));
    ASSERT_TRUE(second.build(b, {0, 0, 100, 100}, key));
    // Key and root count agree, and so does the file name built from them, yet the rows differ.
    // Reuse therefore has to depend on the content as well.
    EXPECT_EQ(second.stats().fileReuses, 0u);
    const Aabb2 box{79, 0, 83, 3};
    EXPECT_EQ(query(first, box), bruteForce(a, box));
    EXPECT_EQ(query(second, box), bruteForce(b, box));
    // Assigning an empty index lets go of the first content's file while the second index stays in
    // use.
    first = DwgSpatialIndex{};
    // Once nobody holds the first content's file, a build of it takes the file over again.
    DwgSpatialIndex again;
    ASSERT_TRUE(again.build(a, {0, 0, 100, 100}, key));
    EXPECT_EQ(query(again, box), bruteForce(a, box));
    EXPECT_EQ(query(second, box), bruteForce(b, box));
}

TEST_F(DwgSpatialIndexTest, ShardFilesOfAnotherSchemaOrDamagedOnes) {
    const auto roots = cellCentres(1000, 32);
    const Aabb2 bounds{0, 0, 320, 320};
    const auto folder = processDatabaseFolder();
    ASSERT_TRUE(folder);
    {
        // Another schema where the first of four shards goes: the single-shard retry takes its own file.
        EnvOverride count("ORVALINE_DWG_ORVADB_SHARDS", "4");
        const std::uint64_t key = freshKey();
        const std::string base = "dwg_root_v3_" + hex64(key) + "_g32_r1000";
        { orvadb::Database other(*folder / (base + "_tile8_sh4_s0.ovdb"), {{"cell", orvadb::Type::i64}}, 4096); }
        DwgSpatialIndex index;
        ASSERT_TRUE(index.build(roots, bounds, key));
        // Falls back from four shards to one, and all 1,000 rows are in the single file, so
        // nothing is lost by the retry.
        EXPECT_EQ(index.stats().shards, 1u);
        EXPECT_EQ(index.stats().rows, 1000u);
        EXPECT_TRUE(fs::exists(*folder / (base + ".ovdb")));
        EXPECT_EQ(query(index, {0, 0, 50, 50}), bruteForce(roots, {0, 0, 50, 50}));
    }
    {
        // With one shard there is nothing to retry: the packed roots stay, queries answer nothing.
        const std::uint64_t key = freshKey();
        const std::string base = "dwg_root_v3_" + hex64(key) + "_g32_r1000";
        { orvadb::Database other(*folder / (base + ".ovdb"), {{"x", orvadb::Type::u64}}, 4096); }
        DwgSpatialIndex index;
        EXPECT_FALSE(index.build(roots, bounds, key));
        EXPECT_EQ(index.backend(), Backend::None);
        // The build failed, yet the index is not empty: the backend is None, but the packed roots
        // are there and still serve denseBounds().
        EXPECT_FALSE(index.empty());
        EXPECT_TRUE(index.stats().codecPacked);
        EXPECT_EQ(index.stats().shards, 0u);
        // All 1,000 roots weigh 1, so a share of 0.9999 asks for 999.9. No root can be left out,
        // and the result is the union of all of them.
        EXPECT_EQ(index.denseBounds(0.9999), unionOf(roots));
        const std::uint64_t before = index.stats().queries;
        EXPECT_TRUE(query(index, bounds).empty());
        // The box is usable, so the query counts even though no backend can answer it, unlike the
        // unusable boxes, which are not counted.
        EXPECT_EQ(index.stats().queries, before + 1);
    }
    {
        // A file the database cannot read is made anew.
        const std::uint64_t key = freshKey();
        std::ofstream(*folder / ("dwg_root_v3_" + hex64(key) + "_g32_r1000.ovdb")) << "not a database";
        DwgSpatialIndex index;
        ASSERT_TRUE(index.build(roots, bounds, key));
        EXPECT_EQ(index.stats().rows, 1000u);
        EXPECT_EQ(query(index, bounds).size(), 1000u);
    }
}

TEST_F(DwgSpatialIndexTest, TheStoreCarriesTheIndexFigures) {
    std::vector<std::pair<Vec2, Vec2>> lines;
    for (int i = 0; i < 40; ++i) lines.push_back({{i * 3.0, 0}, {i * 3.0 + 1, 2}});
    const auto store = std::dynamic_pointer_cast<DwgStagedSemanticStore>(testing::stagedLineStore(lines));
    ASSERT_TRUE(store);
    // The helper built this store, so its key did not come from freshKey() and is registered by
    // hand for the removal at the end.
    keep(0x5ea);
    std::vector<std::uint32_t> out;
    store->queryRootIndex({0, 0, 10, 10}, out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    const DwgStagedSemanticStore::Stats s = store->stats();
    EXPECT_TRUE(s.rootIndexDatabase);
    EXPECT_EQ(s.rootIndexShards, 1u);
    // A lower bound, since a root has one row for each cell it covers and a line may cross
    // several.
    EXPECT_GE(s.rootIndexRows, 40u);
    EXPECT_EQ(s.rootIndexQueries, 1u);
    EXPECT_TRUE(s.codecPacked);
    EXPECT_EQ(s.codecRecords, 40u);
    EXPECT_EQ(s.codecBytes, 41u * 64u);
    // With lines of equal weight, leaving out one of the 40 would keep 0.975 of the total, below
    // the 0.985 asked for, so the dense bounds reach as far as the world bounds.
    EXPECT_EQ(store->denseBounds(0.985), store->worldBounds());
}

}  // namespace
}  // namespace ov
