// Write transactions: the single writer, copy on write, persistence choice and derived-table links.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "core.h"
#include "orvadb/database.h"
#include "orvadb_test_util.h"

namespace orvadb::test {
namespace {

constexpr std::uint64_t kCache = 2097152;
// Column 0 is the integer n and column 1 the double x. The tests use these positions as the second
// argument of update and get.
const std::vector<Field> kSchema{{"n", Type::i64}, {"x", Type::f64}};

std::array<Value, 2> row(std::int64_t n, double x) { return {Value{n}, Value{x}}; }

// Adds all rows in a single commit, which takes a new database to generation 1. Each n equals its
// row number, and later checks such as row 7 reading 7 rely on that.
void fill(Database& db, std::uint64_t rows) {
    Transaction t = db.transaction();
    for (std::uint64_t r = 0; r < rows; ++r) t.append(row(static_cast<std::int64_t>(r), 0.5));
    t.commit();
}

// Takes a new snapshot on each call, so a call made after a commit sees the table of that commit.
const detail::DerivedMetadata& derived(const Database& db) { return *detail::snapshot_state(db.snapshot())->derived; }

class OrvadbTransaction : public ::testing::Test {
protected:
    std::filesystem::path path() const { return dir_ / "t.ovdb"; }
    std::string journal() const { return sibling(path(), ".journal"); }
    // Must stay declared before db_. Members are built in this order and destroyed in reverse, so
    // the directory exists before the database opens its path and is removed only after the
    // database is closed.
    TempDir dir_;
    Database db_{path(), kSchema, kCache};
};

TEST_F(OrvadbTransaction, OneWriterAtATime) {
    auto t = std::make_unique<Transaction>(db_.transaction());
    EXPECT_EQ(error_of([&] { db_.transaction(); }), "another transaction is active");
    std::string from_thread;
    // The other thread is refused at once instead of waiting. If it blocked, join would hang,
    // because t commits only afterwards.
    std::thread([&] { from_thread = error_of([&] { db_.transaction(); }); }).join();
    EXPECT_EQ(from_thread, "another transaction is active");
    t->commit();
    Transaction second = db_.transaction();
    second.rollback();
    { Transaction dropped = db_.transaction(); }
    Transaction moved_into = db_.transaction();
    // Assigning an empty handle over an open transaction must free the writer's place, as commit,
    // rollback and destruction do.
    moved_into = Transaction(nullptr);
    EXPECT_EQ(error_of([&] { db_.transaction(); }), "<no error>");
}

TEST_F(OrvadbTransaction, RefusedCallsChangeNothing) {
    fill(db_, 2);
    Transaction t = db_.transaction();
    const std::array<Value, 1> narrow{Value{std::int64_t{1}}};
    const std::array<Value, 3> wide{Value{std::int64_t{1}}, Value{1.0}, Value{1.0}};
    const std::array<Value, 2> unsigned_first{Value{std::uint64_t{1}}, Value{1.0}};
    EXPECT_EQ(error_of([&] { t.append(narrow); }), "row width mismatch");
    EXPECT_EQ(error_of([&] { t.append(wide); }), "row width mismatch");
    EXPECT_EQ(error_of([&] { t.append(unsigned_first); }), "column type mismatch");
    EXPECT_EQ(error_of([&] { t.update(0, 1, Value{std::int64_t{1}}); }), "column type mismatch");
    EXPECT_THROW(t.update(9, 2, Value{1.0}), std::out_of_range);
    // Both the row and the column are out of range here, and the column is the one reported.
    EXPECT_NE(error_of([&] { t.update(9, 2, Value{1.0}); }), "missing or deleted row");
    t.erase(1);
    EXPECT_EQ(error_of([&] { t.erase(1); }), "missing or deleted row");
    EXPECT_EQ(error_of([&] { t.update(1, 0, Value{std::int64_t{3}}); }), "missing or deleted row");
    EXPECT_EQ(error_of([&] { t.erase(2); }), "missing or deleted row");
    // Row number 2 shows that the three refused appends used up no numbers and left the
    // transaction open.
    EXPECT_EQ(t.append(row(2, 2.0)), 2u);
    t.commit();
    // Erasing keeps the slot: rows 0, 1 and 2 exist physically, while size leaves out the erased
    // row 1.
    EXPECT_EQ(db_.snapshot().physical_rows(), 3u);
    EXPECT_EQ(db_.snapshot().size(), 2u);
}

TEST_F(OrvadbTransaction, ClosedHandlesRefuseEverything) {
    Transaction t = db_.transaction();
    t.commit();
    EXPECT_EQ(error_of([&] { t.append(row(1, 1)); }), "transaction is closed");
    EXPECT_EQ(error_of([&] { t.update(0, 0, Value{std::int64_t{1}}); }), "transaction is closed");
    EXPECT_EQ(error_of([&] { t.erase(0); }), "transaction is closed");
    EXPECT_EQ(error_of([&] { t.commit(); }), "transaction is closed");
    // Rolling back a closed transaction is allowed and does nothing, unlike the other calls.
    t.rollback();
    EXPECT_EQ(error_of([&] { t.commit(); }), "transaction is closed");
    Transaction moved = std::move(t);
    EXPECT_EQ(error_of([&] { moved.commit(); }), "transaction is closed");
    EXPECT_EQ(db_.snapshot().generation(), 1u);
}

TEST_F(OrvadbTransaction, AppendsFillChunksAndRollbackReusesRowNumbers) {
    {
        Transaction t = db_.transaction();
        // Rows 0 to 4095 fill chunk 0 and row 4096 opens chunk 1, whose column then holds a single
        // value. The updates that follow change rows appended in the same transaction.
        for (std::uint64_t r = 0; r < 4097; ++r) ASSERT_EQ(t.append(row(static_cast<std::int64_t>(r), 1.0)), r);
        t.update(4096, 0, Value{std::int64_t{-1}});
        t.update(5, 1, Value{2.0});
        t.commit();
    }
    const Snapshot s = db_.snapshot();
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(s.column_storage(1, 0)), std::vector<std::int64_t>{-1});
    EXPECT_EQ(std::get<double>(s.get(5, 1)), 2.0);
    EXPECT_EQ(std::get<std::int64_t>(s.get(4095, 0)), 4095);
    {
        // Leaving this scope without a commit rolls back, so row number 4097 is handed out again
        // below.
        Transaction t = db_.transaction();
        EXPECT_EQ(t.append(row(1, 1)), 4097u);
        t.update(0, 0, Value{std::int64_t{50}});
    }
    Transaction t = db_.transaction();
    EXPECT_EQ(t.append(row(1, 1)), 4097u);
    // The rolled-back update never reached the published chunk.
    EXPECT_EQ(std::get<std::int64_t>(db_.snapshot().get(0, 0)), 0);
}

TEST_F(OrvadbTransaction, EmptyCommitAdvancesTheGeneration) {
    Transaction t = db_.transaction();
    t.commit();
    EXPECT_EQ(db_.snapshot().generation(), 1u);
    // A commit without records still writes 64 bytes to the journal.
    EXPECT_EQ(std::filesystem::file_size(journal()), 64u);
}

TEST_F(OrvadbTransaction, TooManyRecordsCommitByCheckpoint) {
    fill(db_, 100001);  // more than 100,000 records: a checkpoint
    EXPECT_FALSE(std::filesystem::exists(journal()));
    {
        Transaction t = db_.transaction();
        // Exactly 100,000 records still go to the journal. One more, in the second database below,
        // leads to a checkpoint.
        for (std::uint64_t r = 0; r < 100000; ++r) t.erase(r);
        t.commit();
    }
    EXPECT_TRUE(std::filesystem::exists(journal()));
    // A new database is needed because the first now has a journal, and the next check is that
    // none exists.
    TempDir other;
    Database db(other / "o.ovdb", kSchema, kCache);
    fill(db, 100001);
    Transaction t = db.transaction();
    for (std::uint64_t r = 0; r < 100001; ++r) t.erase(r);
    t.commit();
    EXPECT_FALSE(std::filesystem::exists(sibling(other / "o.ovdb", ".journal")));
    EXPECT_EQ(db.snapshot().size(), 0u);
}

TEST(OrvadbTransactionLimits, WideAppendsStopJournalingAtTheByteEstimate) {
    TempDir dir;
    std::vector<Field> schema;
    for (int c = 0; c < 1024; ++c) schema.push_back({"c" + std::to_string(c), Type::u64});
    const std::vector<Value> values(1024, Value{std::uint64_t{3}});
    // The row counts are far below 100,000, so size decides here. Each row carries 1,024 * 8 =
    // 8,192 bytes of values, and the switch to a checkpoint comes between 2,044 and 2,045 rows.
    for (const std::uint64_t appends : {2044u, 2045u}) {
        const auto path = dir / ("w" + std::to_string(appends) + ".ovdb");
        Database db(path, schema, kCache);
        Transaction t = db.transaction();
        for (std::uint64_t r = 0; r < appends; ++r) t.append(values);
        t.commit();
        EXPECT_EQ(std::filesystem::exists(sibling(path, ".journal")), appends == 2044) << appends;
    }
}

TEST_F(OrvadbTransaction, LargeJournalIsFoldedIntoACheckpoint) {
    fill(db_, 1);
    for (const std::uint64_t size : {67108863u, 67108864u}) {
        // The file is brought to the wanted length directly. The first pass pads it to one byte
        // under 64 MiB, and the commit adds 64 bytes plus 32 for the one update. The second pass
        // cuts it back to exactly 64 MiB, where the commit writes a checkpoint and the journal
        // goes away.
        std::filesystem::resize_file(journal(), size);
        Transaction t = db_.transaction();
        t.update(0, 1, Value{1.0});
        t.commit();
        if (size == 67108863u) {
            EXPECT_EQ(std::filesystem::file_size(journal()), size + 64 + 32);
        } else {
            EXPECT_FALSE(std::filesystem::exists(journal()));
        }
    }
}

TEST_F(OrvadbTransaction, FailedCheckpointLeavesTheTransactionOpen) {
    fill(db_, 100001);
    // A directory under the name of the pending file keeps the checkpoint from being created. The
    // 100,001 updates below are needed to make the commit choose a checkpoint at all.
    std::filesystem::create_directory(sibling(path(), ".pending"));
    Transaction t = db_.transaction();
    for (std::uint64_t r = 0; r < 100001; ++r) t.update(r, 0, Value{std::int64_t{-2}});
    EXPECT_TRUE(starts_with(error_of([&] { t.commit(); }), "create checkpoint"));
    EXPECT_EQ(db_.snapshot().generation(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(db_.snapshot().get(7, 0)), 7);
    std::filesystem::remove(sibling(path(), ".pending"));
    // The same handle is committed again without repeating the updates, so the failed attempt must
    // have kept them.
    t.commit();
    EXPECT_EQ(db_.snapshot().generation(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(db_.snapshot().get(7, 0)), -2);
}

TEST_F(OrvadbTransaction, SmallCommitsLinkTheirDerivedTable) {
    fill(db_, 150);  // L = 1
    EXPECT_EQ(derived(db_).depth, 0u);
    // Commits the given number of updates to x, on rows 3, 13 and so on. With 150 rows the limit
    // is 1, so change(1) links to the previous table and change(2) starts a new one.
    auto change = [&](int updates) {
        Transaction t = db_.transaction();
        for (int i = 0; i < updates; ++i) t.update(static_cast<std::uint64_t>(10 * i + 3), 1, Value{1.5});
        t.commit();
    };
    change(1);
    EXPECT_EQ(derived(db_).depth, 1u);
    EXPECT_EQ(derived(db_).changed_rows, std::vector<std::uint64_t>{3});
    EXPECT_EQ(derived(db_).dirty_chunks, std::vector<std::uint64_t>{0});
    change(2);
    EXPECT_EQ(derived(db_).depth, 0u);
    EXPECT_EQ(derived(db_).base, nullptr);
    // Links may go eight deep. The ninth small commit in a row starts again at depth 0.
    for (unsigned depth = 1; depth <= 8; ++depth) {
        change(1);
        EXPECT_EQ(derived(db_).depth, depth);
    }
    change(1);
    EXPECT_EQ(derived(db_).depth, 0u);
    // A commit without changes is linked too, with an empty list of rows.
    change(0);
    EXPECT_EQ(derived(db_).depth, 1u);
    EXPECT_TRUE(derived(db_).changed_rows.empty());

    // The expected values fit one percent of the rows, but at least 1 and at most 100,000:
    // 20,000,000 rows would otherwise give 200,000.
    EXPECT_EQ(detail::derived_refresh_limit(199), 1u);
    EXPECT_EQ(detail::derived_refresh_limit(200), 2u);
    EXPECT_EQ(detail::derived_refresh_limit(1000000), 10000u);
    EXPECT_EQ(detail::derived_refresh_limit(20000000), 100000u);
}

TEST_F(OrvadbTransaction, ChangesAboveTheLimitUnlink) {
    fill(db_, 200000);  // L = 2,000
    Transaction t = db_.transaction();
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint64_t r = 0; r < 1000; ++r) t.update(r * 5, 1, Value{2.0});  // 2,000 changes on 1,000 rows
    }
    t.commit();
    EXPECT_EQ(derived(db_).depth, 1u);
    EXPECT_EQ(derived(db_).changed_rows.size(), 1000u);
    EXPECT_EQ(derived(db_).changed_rows.back(), 4995u);
    // The highest changed row is 4995, and 4995 / 4096 is 1, so chunks 0 and 1 are dirty.
    EXPECT_EQ(derived(db_).dirty_chunks, (std::vector<std::uint64_t>{0, 1}));
    Transaction more = db_.transaction();
    // 2,001 changes are one above the limit of 2,000.
    for (std::uint64_t r = 0; r < 2001; ++r) more.update(r, 1, Value{3.0});
    more.commit();
    EXPECT_EQ(derived(db_).depth, 0u);
    EXPECT_TRUE(derived(db_).changed_rows.empty());
}

TEST(OrvadbTransactionLimits, GenerationExhausted) {
    TempDir dir;
    CheckpointContent s;
    // The file is written directly with the highest generation, since no test could reach it by
    // committing. The database is opened with an empty field list, and the column comes from the
    // file.
    s.generation = UINT64_MAX;
    s.fields = {{1, "u"}};
    write_bytes(dir / "e.ovdb", checkpoint_image(s));
    Database db(dir / "e.ovdb", {}, kCache);
    Transaction t = db.transaction();
    const std::array<Value, 1> v{Value{std::uint64_t{1}}};
    t.append(v);
    EXPECT_EQ(error_of([&] { t.commit(); }), "generation exhausted");
    // Row number 1 shows that the first append is still pending as row 0 after the failed commit.
    EXPECT_EQ(t.append(v), 1u);  // still open
    EXPECT_EQ(db.snapshot().generation(), UINT64_MAX);
}

TEST_F(OrvadbTransaction, ReadersSeeWholeGenerationsWhileTheWriterCommits) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // All reads in one pass must use this one snapshot. Asking the database again
                // could return a later generation and cause false mismatches.
                const Snapshot s = db_.snapshot();
                // Generation g holds rows 0..g-1, each with n == its row and x == g.
                if (s.physical_rows() != s.generation()) ++bad;
                for (std::uint64_t r = 0; r < s.physical_rows(); ++r) {
                    if (std::get<std::int64_t>(s.get(r, 0)) != static_cast<std::int64_t>(r) ||
                        std::get<double>(s.get(r, 1)) != static_cast<double>(s.generation())) {
                        ++bad;
                    }
                }
            }
        });
    }
    // Each commit appends one row and then sets x to g in every row. After g = 3, rows 0 to 2 all
    // hold 3, so a reader that saw a half-finished commit would find an x of 0 or 2.
    for (std::uint64_t g = 1; g <= 60; ++g) {
        Transaction t = db_.transaction();
        t.append(row(static_cast<std::int64_t>(g - 1), 0));
        for (std::uint64_t r = 0; r < g; ++r) t.update(r, 1, Value{static_cast<double>(g)});
        t.commit();
    }
    // Has to come before the joins, as the readers loop until they see it. The counter is compared
    // once they have all ended.
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace orvadb::test
