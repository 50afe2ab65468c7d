/*
 * Builds the semantic graph database from staged documents written in code, then checks what build
 * reports, which file it leaves and what rows that file holds. Small helpers make definitions and
 * INSERTs; freshPath works out the file a build will use and removes a leftover, so a test decides
 * itself whether the build writes or reuses. The rows are read back by opening the file directly,
 * after the building handle is gone. The tests that write files take different sourceIds, because
 * the file name is derived from it and the folder belongs to the whole process. The last pair runs
 * one test in a child process that has no private folder.
 */
#include "import/dwg/semantic_graph_db.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>

#include "core/geometry/file_entries.h"
#include "core/geometry/name_hash.h"
#include "import/dwg/dwg_database_files.h"
#include "import/dwg/semantic_store.h"
#include "orvadb/database.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
namespace k = dwg_staged;
// All 64 bits set stands for "none" in the rows: the owner of an INSERT in model space, a negative
// target, or a missing dynamic origin.
constexpr std::uint64_t kAll = ~0ull;

DwgStagedBlock block(std::string name, std::string handle = {}, Vec2 base = {}) {
    DwgStagedBlock b;
    b.name = std::move(name);
    b.handle = std::move(handle);
    b.basePoint = base;
    return b;
}

// target and owner are indices into the document's blocks; a negative owner puts the INSERT in
// model space, and so makes it a root.
DwgStagedEntity insert(std::int32_t target, std::int32_t owner, Vec2 at = {}) {
    DwgStagedEntity e;
    e.type = k::kInsert;
    e.block = target;
    e.ownerBlock = owner;
    e.point = at;
    return e;
}

// Where a build of doc puts its file; a leftover of an earlier run in this process is removed first so the
// build starts from nothing.
fs::path freshPath(const DwgStagingDocument& doc) {
    // The file name carries the number of INSERTs, so entities of other types must not be counted.
    // small() has two definitions and one INSERT, and its name ends in _b2_i1.ovdb.
    std::uint64_t inserts = 0;
    for (const DwgStagedEntity& e : doc.entities) inserts += e.type == k::kInsert;
    // Needs a private folder for this process, so the test that runs without one must not call
    // this helper.
    const fs::path path = *processDatabaseFolder() / DwgSemanticDb::fileName(doc.sourceId, doc.blocks.size(), inserts);
    EXPECT_FALSE(dwgDatabaseInUse(path));
    // A database still open in this process would be shared with the next build instead of being
    // written anew, hence the check before the removal. Removing a path that does not exist is no
    // error, so a first run passes too.
    fs::remove(path);
    return path;
}

// std::get throws when the cell holds the other type, so this reads the integer columns only; x
// and y in columns 10 and 11 are doubles and are read separately.
std::uint64_t u64(const orvadb::Snapshot& s, std::uint64_t row, std::uint64_t column) {
    return std::get<std::uint64_t>(s.get(row, column));
}

// Two definitions and one INSERT: three rows.
DwgStagingDocument small(std::uint64_t sourceId) {
    // The INSERT sits in definition 0 and places definition 1, so the document has no root INSERT.
    // Rows 0 and 1 are the definitions, row 2 is the INSERT.
    DwgStagingDocument d;
    d.sourceId = sourceId;
    d.blocks = {block("A"), block("B")};
    d.entities = {insert(1, 0)};
    return d;
}

TEST(DwgSemanticDb, NameHashAndFileName) {
    EXPECT_EQ(nameHash(""), 1469598103934665603ull);
    EXPECT_EQ(nameHash("abc"), 16242233503745875709ull);
    // The name is the source id as sixteen lower-case hex digits, then the definition and INSERT
    // counts in decimal: 0x1F with 2 and 5 ends in 1f_b2_i5. Sixteen digits hold the largest id,
    // as the next line shows.
    EXPECT_EQ(DwgSemanticDb::fileName(0x1F, 2, 5), "dwg_graph_v6_000000000000001f_b2_i5.ovdb");
    EXPECT_EQ(DwgSemanticDb::fileName(~0ull, 0, 12), "dwg_graph_v6_ffffffffffffffff_b0_i12.ovdb");
    const std::vector<orvadb::Field> schema = DwgSemanticDb::schema();
    // The tests below address columns by number, so these positions must hold when a field is
    // added or moved: 10 and 11 are the coordinates, 13 is the origin.
    ASSERT_EQ(schema.size(), 14u);
    EXPECT_EQ(schema[0].name, "kind");
    EXPECT_EQ(schema[10].name, "x");
    EXPECT_EQ(schema[10].type, orvadb::Type::f64);
    EXPECT_EQ(schema[13].name, "dynamic_origin");
    EXPECT_EQ(schema[13].type, orvadb::Type::u64);
}

// A line alone gives neither a definition nor an INSERT, so no rows are due. The build then
// succeeds although the sourceId is 0, leaves the error text as it was and has no path to show.
TEST(DwgSemanticDb, EmptyDocumentNeedsNoFileEvenWithoutFingerprint) {
    DwgStagingDocument doc;  // sourceId 0
    DwgStagedEntity line;
    doc.entities.push_back(line);
    DwgSemanticDb db;
    std::string error = "untouched";
    ASSERT_TRUE(db.build(doc, &error));
    EXPECT_EQ(error, "untouched");
    const DwgSemanticDb::Stats s = db.stats();
    EXPECT_TRUE(s.ready);
    EXPECT_FALSE(s.reused);
    EXPECT_EQ(s.expectedRows, 0u);
    EXPECT_TRUE(db.path().empty());
}

// With three rows due, a sourceId of 0 is refused. The counts are taken before that check, so they
// can still be reported for a build that failed.
TEST(DwgSemanticDb, ZeroFingerprintFailsWithCountersFilled) {
    DwgStagingDocument doc = small(0);
    doc.blocks[0].isXref = true;
    DwgSemanticDb db;
    std::string error;
    EXPECT_FALSE(db.build(doc, &error));
    EXPECT_EQ(error, "DWG staging sourceHash is zero (missing bridge fingerprint)");
    const DwgSemanticDb::Stats s = db.stats();
    EXPECT_FALSE(s.ready);
    EXPECT_EQ(s.definitions, 2u);
    EXPECT_EQ(s.inserts, 1u);
    EXPECT_EQ(s.xrefDefinitions, 1u);
    EXPECT_EQ(s.expectedRows, 3u);
    EXPECT_TRUE(db.path().empty());

    // The store gives up creating itself with the reason.
    doc.layers.emplace_back();
    std::string storeError;
    // The list has one id for the one layer added above, since create wants the two sizes equal.
    // The build's own message comes through behind the store's prefix.
    EXPECT_FALSE(DwgStagedSemanticStore::create(doc, {0}, &storeError));
    EXPECT_EQ(storeError,
              "DWG SemanticDB build failed (OrvaDB required): DWG staging sourceHash is zero (missing bridge "
              "fingerprint)");
}

TEST(DwgSemanticDb, SecondBuildReusesTheFileAndMovedFromHandleIsBlank) {
    const DwgStagingDocument doc = small(0xd6b0001);
    const fs::path path = freshPath(doc);
    std::uint64_t generation = 0;
    {
        DwgSemanticDb first;
        ASSERT_TRUE(first.build(doc));
        EXPECT_FALSE(first.stats().reused);
        EXPECT_EQ(first.path(), path);
        EXPECT_TRUE(fs::exists(path));
        DwgSemanticDb second;
        ASSERT_TRUE(second.build(doc));  // the first still holds the file open: shared, not refused
        const DwgSemanticDb::Stats s = second.stats();
        EXPECT_TRUE(s.ready);
        EXPECT_TRUE(s.reused);
        EXPECT_EQ(s.expectedRows, 3u);
        EXPECT_EQ(s.inserts, 1u);

        // A move takes the figures and the path along and leaves the source like a handle that was
        // never built.
        DwgSemanticDb taken(std::move(second));
        EXPECT_TRUE(taken.stats().reused);
        const DwgSemanticDb::Stats blank = second.stats();  // NOLINT(bugprone-use-after-move): the point
        EXPECT_FALSE(blank.ready);
        EXPECT_EQ(blank.expectedRows, 0u);
        EXPECT_TRUE(second.path().empty());
        // The target already holds the same file from its own build; after the assignment it must
        // show the state of the second build, which reused the file.
        first = std::move(taken);
        EXPECT_TRUE(first.stats().reused);
    }
    {
        // Both handles gone: a third build opens the file afresh and still writes nothing.
        DwgSemanticDb third;
        ASSERT_TRUE(third.build(doc));
        EXPECT_TRUE(third.stats().reused);
    }
    orvadb::Database read(path, {}, 4096);
    // A reuse that wrote equal rows again would still leave three rows, so the row count alone
    // does not prove that nothing was written; the generation does.
    generation = read.snapshot().generation();
    EXPECT_EQ(read.snapshot().size(), 3u);
    EXPECT_EQ(generation, 1u) << "one commit only";
}

TEST(DwgSemanticDb, ExistingFilesOfOtherRowsOrSchemas) {
    const DwgStagingDocument doc = small(0xd6b0002);
    // Fills a file with identical rows that small() cannot give: the kind column gets 9, where a
    // build writes 1 or 2. Each cell must have its column's type, hence 0.0 for the coordinates.
    auto seed = [](const fs::path& path, std::vector<orvadb::Field> schema, int rows) {
        orvadb::Database db(path, schema, 4096);
        auto tx = db.transaction();
        std::vector<orvadb::Value> row;
        for (const orvadb::Field& f : schema)
            row.push_back(f.type == orvadb::Type::f64 ? orvadb::Value(0.0) : orvadb::Value(std::uint64_t{9}));
        for (int i = 0; i < rows; ++i) tx.append(row);
        tx.commit();
    };
    struct Case {
        const char* what;
        int rows;
        bool otherSchema;
        const char* error;  // null: builds
    };
    for (const Case c :
         {Case{"stale rows are replaced", 7, false, nullptr}, Case{"an empty file is filled", 0, false, nullptr},
          Case{"another schema", 3, true, "OrvaDB semantic graph: semantic DB schema mismatch"}}) {
        const fs::path path = freshPath(doc);
        std::vector<orvadb::Field> schema = DwgSemanticDb::schema();
        // Only a name changes while the number and types of the columns stay, so the mismatch has
        // to be found by comparing names as well.
        if (c.otherSchema) schema[4].name = "flag";
        seed(path, schema, c.rows);
        DwgSemanticDb db;
        std::string error;
        EXPECT_EQ(db.build(doc, &error), c.error == nullptr) << c.what;
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.what;
            EXPECT_FALSE(db.stats().ready);
            EXPECT_EQ(db.stats().expectedRows, 3u) << "counters survive the failure";
            continue;
        }
        EXPECT_TRUE(db.stats().ready) << c.what;
        EXPECT_FALSE(db.stats().reused) << c.what;
        // Replacing the handle lets go of the build's database, so the rows below are read through
        // a separate opening of the file.
        db = DwgSemanticDb();
        orvadb::Database read(path, {}, 4096);
        const orvadb::Snapshot rows = read.snapshot();
        ASSERT_EQ(rows.size(), 3u) << c.what;
        // Column 0 is the kind: 1 for a definition, 2 for an INSERT. A row left over from the seed
        // would show 9 here.
        EXPECT_EQ(u64(rows, 0, 0), 1u) << c.what;
        EXPECT_EQ(u64(rows, 2, 0), 2u) << c.what;
    }
}

// Stale rows are normally replaced by removing the file. While someone else has it open the build
// must fail instead, or the holder would lose the database it is working on.
TEST(DwgSemanticDb, StaleFileHeldByAnotherHolderIsNotRemoved) {
    const DwgStagingDocument doc = small(0xd6b0003);
    const fs::path path = freshPath(doc);
    auto holder = openSharedDwgDatabase(path, DwgSemanticDb::schema(), 4096);
    {
        auto tx = holder->database->transaction();
        std::vector<orvadb::Value> row(14, orvadb::Value(std::uint64_t{1}));
        // The row was filled with integers throughout; the two coordinate columns need doubles.
        // One row where three are due is what makes the file stale.
        row[10] = row[11] = 0.0;
        tx.append(row);
        tx.commit();
    }
    DwgSemanticDb db;
    std::string error;
    EXPECT_FALSE(db.build(doc, &error));
    EXPECT_EQ(error, "OrvaDB semantic graph: semantic DB stale cache removal failed");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(holder->database->snapshot().size(), 1u) << "the holder's rows stay";
    holder.reset();
    // Once the holder is gone the stale file is replaced.
    ASSERT_TRUE(db.build(doc, &error)) << error;
    EXPECT_FALSE(db.stats().reused);
}

TEST(DwgSemanticDb, RowsReadBackFromTheFile) {
    DwgStagingDocument doc;
    doc.sourceId = 0xd6b0004;
    doc.blocks = {block("DOOR", "1A0", {1.5, -2}), block("*U7", "", {0, 0}), block("SITE", "3C2")};
    // The anonymous definition names DOOR as its source, so it counts as one anonymous definition
    // and one resolved, and its row keeps 0 as origin.
    doc.blocks[1].dynamicSource = 0;
    doc.blocks[2].isXref = doc.blocks[2].isOverlay = true;
    doc.blocks[2].xrefPath = "xref/site.dwg";
    DwgStagedEntity line;
    line.ownerBlock = 0;
    DwgStagedEntity root = insert(0, -1, {10, 20});
    root.handle = "4D3";
    root.columns = 3;
    root.styleFlag = true;      // grafted from an external reference
    root.dynamicRootBlock = 0;  // its own target: no source link for the graph, kept in the row
    DwgStagedEntity nested = insert(2, 0);
    const std::vector<Vec2> square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    nested.clip = normalizeClipRegion(true, true, square, 1);
    ASSERT_EQ(nested.clip.state, 1);
    // Two points enclose nothing, so this clip is not applied although its state is 1: the row has
    // no clip flags, a count of 0 and a hash of 0 instead of the key 99, and clippedInserts stays
    // at 1.
    DwgStagedEntity twoPoints = insert(1, -7);  // any negative owner is a root
    twoPoints.clip.state = 1;
    twoPoints.clip.inverted = true;
    twoPoints.clip.points = {{0, 0}, {1, 1}};
    twoPoints.clip.key = 99;
    DwgStagedEntity beyond = insert(5, -1);  // target not below the definition count
    // A negative target is stored as all bits set, while the target 5 above is stored as given;
    // neither names a definition, so both rows have 0 for name and path.
    DwgStagedEntity negative = insert(-3, -1);
    doc.entities = {line, root, nested, twoPoints, beyond, negative};
    const fs::path path = freshPath(doc);

    DwgSemanticDb db;
    std::string error;
    ASSERT_TRUE(db.build(doc, &error)) << error;
    const DwgSemanticDb::Stats s = db.stats();
    EXPECT_EQ(s.definitions, 3u);
    EXPECT_EQ(s.inserts, 5u);
    EXPECT_EQ(s.expectedRows, 8u);
    // Four of the five INSERTs have a negative owner. The two with impossible targets count as
    // well: the graph records them, and it is the store that refuses such a drawing.
    EXPECT_EQ(s.rootInserts, 4u);
    EXPECT_EQ(s.xrefDefinitions, 1u);
    EXPECT_EQ(s.clippedInserts, 1u);
    EXPECT_EQ(s.clipVertices, 4u);
    EXPECT_EQ(s.anonymousDefinitions, 1u);
    EXPECT_EQ(s.resolvedAnonymous, 1u);
    // The canonical order column must repeat what this inspection gives for the same document, so
    // it is computed here and not written into the expected rows.
    const DwgDynamicGraph graph = inspectDwgDynamicGraph(doc);
    db = DwgSemanticDb();

    orvadb::Database read(path, {}, 4096);
    const orvadb::Snapshot rows = read.snapshot();
    ASSERT_EQ(rows.size(), 8u);
    ASSERT_EQ(rows.schema(), DwgSemanticDb::schema());
    // The hash of an empty string is not 0. In the name and path columns h therefore means that
    // the definition has an empty one, and 0 that the INSERT has no valid target.
    const std::uint64_t h = nameHash("");
    // kind, source, owner, target, flags, handle, name, path, clip count, clip hash, canonical order, origin
    struct Row {
        std::uint64_t cell[10];
        double x, y;
        std::uint64_t order, origin;
    };
    // An INSERT's source is its index in doc.entities, so the values start at 1, as the line at
    // index 0 gets no row. Its name and path are those of its target: the nested INSERT shows SITE
    // and its path. Flag 4 marks a root, which is why the nested row lacks it.
    const Row want[] = {
        {{1, 0, kAll, 0, 0, nameHash("1A0"), nameHash("DOOR"), h, 0, 0}, 1.5, -2, graph.order[0], kAll},
        {{1, 1, kAll, 1, 0, h, nameHash("*U7"), h, 0, 0}, 0, 0, graph.order[1], 0},
        {{1, 2, kAll, 2, 3, nameHash("3C2"), nameHash("SITE"), nameHash("xref/site.dwg"), 0, 0},
         0,
         0,
         graph.order[2],
         kAll},
        {{2, 1, kAll, 0, 4 | 8 | 16, nameHash("4D3"), nameHash("DOOR"), h, 0, 0}, 10, 20, 0, 0},
        {{2, 2, 0, 2, 32 | 64, h, nameHash("SITE"), nameHash("xref/site.dwg"), 4, nested.clip.key}, 0, 0, 0, kAll},
        {{2, 3, kAll, 1, 4, h, nameHash("*U7"), h, 0, 0}, 0, 0, 0, kAll},
        {{2, 4, kAll, 5, 4, h, 0, 0, 0, 0}, 0, 0, 0, kAll},
        {{2, 5, kAll, kAll, 4, h, 0, 0, 0, 0}, 0, 0, 0, kAll},
    };
    for (std::uint64_t r = 0; r < 8; ++r) {
        for (std::uint64_t c = 0; c < 10; ++c)
            EXPECT_EQ(u64(rows, r, c), want[r].cell[c]) << "row " << r << " col " << c;
        // The coordinates are the base point for a definition and the insertion point for an
        // INSERT: 1.5, -2 for DOOR and 10, 20 for the INSERT that places it.
        EXPECT_EQ(std::get<double>(rows.get(r, 10)), want[r].x) << r;
        EXPECT_EQ(std::get<double>(rows.get(r, 11)), want[r].y) << r;
        EXPECT_EQ(u64(rows, r, 12), want[r].order) << r;
        EXPECT_EQ(u64(rows, r, 13), want[r].origin) << r;
    }
    // Guards the comparison above: with a key of 0, a row that had lost its clip hash would match
    // too.
    EXPECT_NE(nested.clip.key, 0u);
}

// Two stores of one drawing alive at once (undo keeps the first): the second shares the open file.
TEST(DwgSemanticDb, TwoLiveStoresOfOneDrawing) {
    DwgStagingDocument doc = small(0xd6b0005);
    doc.layers.emplace_back();
    DwgStagedEntity leaf;
    leaf.ownerBlock = 1;
    leaf.endPoint = {1, 1};
    doc.entities.push_back(leaf);
    doc.entities[0].ownerBlock = 0;
    DwgStagedEntity root = insert(0, -1);
    doc.entities.push_back(root);
    // Called for the removal alone. It must come after the last INSERT is added, because the
    // INSERT count is part of the file name.
    freshPath(doc);
    std::string error;
    auto first = DwgStagedSemanticStore::create(doc, {0}, &error);
    ASSERT_TRUE(first) << error;
    auto second = DwgStagedSemanticStore::create(doc, {0}, &error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(first->stats().dbReused, 0u);
    EXPECT_TRUE(first->stats().dbReady);
    EXPECT_EQ(second->stats().dbReused, 1u);
    // Two definitions, the nested INSERT and the root make four rows; the line has none.
    EXPECT_EQ(second->stats().dbExpectedRows, 4u);
    EXPECT_EQ(second->stats().dbRootInserts, 1u);
    first.reset();
    const std::string summary = second->blockTreeLines().front();
    EXPECT_EQ(summary.substr(summary.rfind(' ')), " db=OrvaDB(reuse)");
    auto third = DwgStagedSemanticStore::create(doc, {0}, &error);
    ASSERT_TRUE(third) << error;
    EXPECT_EQ(third->stats().dbReused, 1u);
}

// No private folder for the process: the build says so instead of writing somewhere shared.
TEST(DwgSemanticDbChild, NoPrivateFolder) {
    // The parent test sets this variable. In an ordinary run the process has its folder, so the
    // expected failure could not occur and the test steps aside.
    if (!std::getenv("ORV_GRAPH_DB_CHILD")) GTEST_SKIP() << "runs in a child process";
    DwgSemanticDb db;
    std::string error;
    EXPECT_FALSE(db.build(small(0xd6b0006), &error));
    EXPECT_EQ(error, "OrvaDB semantic graph: no private database folder for this process");
    EXPECT_FALSE(db.stats().ready);
}

TEST(DwgSemanticDb, NoPrivateFolderFailsTheBuild) {
    const pid_t pid = ::fork();
    // The variables are changed in a child which then starts this same binary afresh, so neither
    // the parent's environment nor the folder it already uses is touched. execl returns only when
    // it fails, and 127 then reaches the parent as a failure. The third variable must be set,
    // since a skipped test would exit with 0 as well.
    if (pid == 0) {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", "/nonexistent/orvaline", 1);
        ::setenv("ORV_GRAPH_DB_CHILD", "1", 1);
        ::execl("/proc/self/exe", "dwg_tests", "--gtest_filter=DwgSemanticDbChild.NoPrivateFolder",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace ov
