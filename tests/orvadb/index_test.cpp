// The sorted equality index over one column of a snapshot.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "orvadb/database.h"
#include "orvadb_test_util.h"

namespace orvadb::test {
namespace {

// Builds small databases in scratch folders, indexes one column of a snapshot and compares the
// rows that equal() returns with rows found by other means: literals, arithmetic on the row
// number, or scan(), which walks the snapshot row by row. Row lists are compared as whole vectors,
// so ascending order matters as much as the contents. An index answers for the snapshot it was
// built from, so a commit made afterwards must not change its results.
constexpr std::uint64_t kCache = 2097152;
using Rows = std::vector<std::uint64_t>;

// The database is local and closes on return, so the snapshot handed back has to stay usable
// without it. Values get rows 0, 1, 2 and so on in the order given, and the erasures go into the
// same commit as the appends.
Snapshot single_column(TempDir& dir, Type type, const std::vector<Value>& values, const Rows& erased = {}) {
    Database db(dir / "i.ovdb", {{"v", type}}, kCache);
    Transaction t = db.transaction();
    for (const Value& v : values) t.append(std::span<const Value>(&v, 1));
    for (std::uint64_t r : erased) t.erase(r);
    t.commit();
    return db.snapshot();
}

// Equality as a look-up means it: exact for integers, == for doubles (so -0 finds +0 and NaN finds nothing).
bool same_value(const Value& cell, const Value& v) {
    if (cell.index() == 2) return std::get<2>(cell) == std::get<2>(v);
    return cell == v;
}

// Reference answer for equal(). physical_rows() counts erased rows too, so each row is checked
// with alive() before its cell is compared. Rows come out ascending, the order the index must also
// give.
Rows scan(const Snapshot& s, std::uint64_t column, const Value& v) {
    Rows out;
    for (std::uint64_t r = 0; r < s.physical_rows(); ++r) {
        if (s.alive(r) && same_value(s.get(r, column), v)) out.push_back(r);
    }
    return out;
}

TEST(OrvadbIndex, FindsEqualValuesInRowOrder) {
    TempDir a;
    // Rows 0, 2 and 4 hold 5 and row 4 is erased, which leaves {0, 2}. Rows{3} below is a list
    // holding the one row number 3, not three zeros.
    const Index ints(single_column(a, Type::i64,
                                   {Value{std::int64_t{5}}, Value{std::int64_t{3}}, Value{std::int64_t{5}},
                                    Value{std::int64_t{-1}}, Value{std::int64_t{5}}},
                                   {4}),
                     0);
    EXPECT_EQ(ints.equal(Value{std::int64_t{5}}), (Rows{0, 2}));
    EXPECT_EQ(ints.equal(Value{std::int64_t{4}}), Rows{});
    EXPECT_EQ(ints.equal(Value{std::int64_t{-1}}), Rows{3});
    EXPECT_EQ(error_of([&] { ints.equal(Value{std::uint64_t{5}}); }), "column type mismatch");

    TempDir b;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Both zeros sit next to a NaN in row 2, which no look-up may return, not even one for NaN.
    const Index doubles(single_column(b, Type::f64, {Value{-0.0}, Value{0.0}, Value{nan}, Value{-2.0}}), 0);
    EXPECT_EQ(doubles.equal(Value{0.0}), (Rows{0, 1}));
    EXPECT_EQ(doubles.equal(Value{-0.0}), (Rows{0, 1}));
    EXPECT_EQ(doubles.equal(Value{nan}), Rows{});
    EXPECT_EQ(doubles.equal(Value{-2.0}), Rows{3});
    EXPECT_EQ(error_of([&] { doubles.equal(Value{std::int64_t{0}}); }), "column type mismatch");

    TempDir c;
    // Read as signed, 1 << 63 is negative and would sort before 1, so this pair tells an unsigned
    // order from a signed one.
    const Index unsigned_index(single_column(c, Type::u64, {Value{std::uint64_t{1} << 63}, Value{std::uint64_t{1}}}),
                               0);
    EXPECT_EQ(unsigned_index.equal(Value{std::uint64_t{1} << 63}), Rows{0});
    EXPECT_EQ(unsigned_index.equal(Value{std::uint64_t{1}}), Rows{1});
}

TEST(OrvadbIndex, EmptySnapshotsAndBadColumns) {
    TempDir dir;
    Database db(dir / "e.ovdb", {{"k", Type::u64}, {"r", Type::u64}}, kCache);
    const Index index(db.snapshot(), 0);
    EXPECT_EQ(index.equal(Value{std::uint64_t{0}}), Rows{});
    EXPECT_EQ(index.equal(Value{std::uint64_t{UINT64_MAX}}), Rows{});
    // The table has columns 0 and 1, so 2 is the first number out of range. The constructor itself
    // throws, before any look-up.
    EXPECT_THROW(Index(db.snapshot(), 2), std::out_of_range);
}

TEST(OrvadbIndex, AgreesWithAScanOverManyChunks) {
    TempDir dir;
    Database db(dir / "m.ovdb", {{"k", Type::u64}, {"r", Type::u64}}, kCache);
    Transaction t = db.transaction();
    for (std::uint64_t r = 0; r < 10000; ++r) {
        // 7919 % 97 is 62, and 97 is prime, so each run of 97 rows holds every key from 0 to 96
        // once, in scattered order: rows 0, 1 and 2 get keys 0, 62 and 27.
        const std::array<Value, 2> v{Value{(r * 7919) % 97}, Value{r}};
        t.append(v);
    }
    for (std::uint64_t r = 0; r < 10000; r += 13) t.erase(r);
    t.commit();
    const Index index(db.snapshot(), 0);
    // Key 97 is never stored, so the last pass expects an empty list.
    for (std::uint64_t key = 0; key < 98; ++key) {
        Rows expected;
        for (std::uint64_t r = 0; r < 10000; ++r) {
            if (r % 13 != 0 && (r * 7919) % 97 == key) expected.push_back(r);
        }
        ASSERT_EQ(index.equal(Value{key}), expected) << key;
    }
}

// Random columns drawn from small pools, so values repeat, with the extremes of each type, both zeros, NaNs of
// either sign, erased and updated rows over several chunks. Every look-up must equal a scan of the snapshot.
TEST(OrvadbIndex, RandomColumnsMatchABruteForceScan) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Value> i64_pool{Value{std::numeric_limits<std::int64_t>::min()},
                                      Value{std::int64_t{-1}},
                                      Value{std::int64_t{0}},
                                      Value{std::int64_t{1}},
                                      Value{std::int64_t{-4096}},
                                      Value{std::numeric_limits<std::int64_t>::max()}};
    const std::vector<Value> u64_pool{Value{std::uint64_t{0}}, Value{std::uint64_t{1}}, Value{std::uint64_t{1} << 63},
                                      Value{(std::uint64_t{1} << 63) - 1}, Value{std::uint64_t{UINT64_MAX}}};
    const std::vector<Value> f64_pool{Value{-0.0},
                                      Value{0.0},
                                      Value{nan},
                                      Value{-nan},
                                      Value{-inf},
                                      Value{inf},
                                      Value{-1.5},
                                      Value{1.5},
                                      Value{std::numeric_limits<double>::denorm_min()},
                                      Value{-std::numeric_limits<double>::denorm_min()},
                                      Value{std::numeric_limits<double>::max()},
                                      Value{std::numeric_limits<double>::lowest()}};
    // Absent from the columns.
    const std::vector<Value> absent{Value{std::int64_t{2}}, Value{std::uint64_t{2}}, Value{2.5}};

    std::mt19937_64 random(20240611);
    // Three full chunks and a fourth with 123 rows, so a partly filled chunk is covered too.
    const std::uint64_t rows = 3 * kChunkRows + 123;
    TempDir dir;
    Database db(dir / "r.ovdb", {{"i", Type::i64}, {"u", Type::u64}, {"f", Type::f64}}, kCache);
    const std::array<const std::vector<Value>*, 3> pools{&i64_pool, &u64_pool, &f64_pool};
    auto pick = [&](std::size_t column) {
        const std::vector<Value>& pool = *pools[column];
        return pool[random() % pool.size()];
    };
    {
        Transaction t = db.transaction();
        for (std::uint64_t r = 0; r < rows; ++r) {
            const std::array<Value, 3> v{pick(0), pick(1), pick(2)};
            t.append(v);
        }
        for (std::uint64_t r = 0; r < rows; ++r) {
            if (random() % 10 == 0) t.erase(r);
        }
        t.commit();
    }
    const Snapshot before = db.snapshot();
    {
        Transaction t = db.transaction();
        for (std::uint64_t r = 0; r < rows; ++r) {
            // `before` still describes the current rows here, since nothing was committed in
            // between, so erased rows are never updated.
            if (before.alive(r) && random() % 7 == 0) {
                const std::uint64_t column = random() % 3;
                t.update(r, column, pick(column));
            }
        }
        t.commit();
    }

    for (const Snapshot& s : {before, db.snapshot()}) {
        for (std::uint64_t column = 0; column < 3; ++column) {
            const Index index(s, column);
            std::vector<Value> probes = *pools[column];
            // A probe must have the column's own type, so `absent` holds one value per column, in
            // column order, as `pools` does.
            probes.push_back(absent[column]);
            for (const Value& v : probes) {
                const Rows found = index.equal(v);
                ASSERT_EQ(found, scan(s, column, v)) << "generation " << s.generation() << " column " << column;
                if (column == 2 && std::isnan(std::get<double>(v))) {
                    EXPECT_TRUE(found.empty());
                }
            }
        }
    }
    // Both zeros find each other: the scan above already agreed, this pins that they were present at all.
    const Index zeros(db.snapshot(), 2);
    EXPECT_EQ(zeros.equal(Value{0.0}), zeros.equal(Value{-0.0}));
    EXPECT_FALSE(zeros.equal(Value{0.0}).empty());
}

// The index keeps its generation alive and answers for it alone, from any number of threads.
TEST(OrvadbIndex, OwnsItsSnapshotAndServesConcurrentReaders) {
    TempDir dir;
    std::unique_ptr<Index> index;
    {
        Database db(dir / "o.ovdb", {{"k", Type::i64}}, kCache);
        Transaction t = db.transaction();
        for (std::int64_t r = 0; r < 20000; ++r) {
            const Value v{r % 50};
            t.append(std::span<const Value>(&v, 1));
        }
        t.commit();
        // The index is built from generation 1. The commit below erases row 0 and sets row 1 to 0,
        // so an index that followed the database would lose row 0 and gain row 1 for key 0.
        index = std::make_unique<Index>(db.snapshot(), 0);
        Transaction later = db.transaction();
        later.erase(0);
        later.update(1, 0, Value{std::int64_t{0}});
        later.commit();
    }  // the database is closed; the index still holds generation 1
    Rows zero;
    for (std::uint64_t r = 0; r < 20000; r += 50) zero.push_back(r);
    EXPECT_EQ(index->equal(Value{std::int64_t{0}}), zero);

    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it. Thread t takes keys t, t +
        // 8, t + 16 and so on, so the eight threads cover the 50 keys without overlap.
        readers.emplace_back([&, t] {
            for (std::int64_t key = t; key < 50; key += 8) {
                const Rows rows = index->equal(Value{key});
                // 20000 rows over 50 keys give 400 rows a key, and the first row holding a key is
                // the row of that number.
                if (rows.size() != 400 || rows.front() != static_cast<std::uint64_t>(key)) ++wrong;
            }
        });
    }
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace orvadb::test
