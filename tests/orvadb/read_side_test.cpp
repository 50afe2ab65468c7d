// Read-side helpers of a generation: the equality index, the query result cache and the worker runtime.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "orvadb/cache.h"
#include "orvadb/database.h"
#include "orvadb/runtime.h"
#include "tests/orvadb/orvadb_test_util.h"

namespace orvadb::test {
namespace {

// These tests check index lookups, cache storage and eviction, and the worker pool against
// hand-computed or scanned answers. Index tests commit rows through a transaction, take a snapshot
// and build the index on that, so they see committed data without the erased rows. Cache tests
// drive the cache object directly. Runtime tests use the process-wide pool, whose counters and
// warm buffers outlive a single test, so counters are compared with an earlier reading.
constexpr std::uint64_t kCache = 2097152;
using Rows = std::vector<std::uint64_t>;

// Each value becomes a one-column row, so its position in values is its row number. The snapshot
// is used after the local Database is destroyed, so it must not depend on that object.
Snapshot single_column(TempDir& dir, Type type, const std::vector<Value>& values, const Rows& erased = {}) {
  Database db(dir / "i.ovdb", {{"v", type}}, kCache);
  Transaction t = db.transaction();
  for (const Value& v : values) t.append(std::span<const Value>(&v, 1));
  for (std::uint64_t r : erased) t.erase(r);
  t.commit();
  return db.snapshot();
}

TEST(OrvadbIndex, FindsEqualValuesInRowOrder) {
  TempDir a;
  const Index ints(single_column(a, Type::i64, {Value{std::int64_t{5}}, Value{std::int64_t{3}}, Value{std::int64_t{5}},
                                                Value{std::int64_t{-1}}, Value{std::int64_t{5}}},
                                 {4}),
                   0);
  // Rows 0, 2 and 4 held 5, but row 4 was erased before the commit.
  EXPECT_EQ(ints.equal(Value{std::int64_t{5}}), (Rows{0, 2}));
  EXPECT_EQ(ints.equal(Value{std::int64_t{4}}), Rows{});
  EXPECT_EQ(ints.equal(Value{std::int64_t{-1}}), Rows{3});
  // The probe's type must match the column's, even where the number itself is present.
  EXPECT_EQ(error_of([&] { ints.equal(Value{std::uint64_t{5}}); }), "column type mismatch");

  TempDir b;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The two zeros differ in their bits yet compare equal, and NaN equals nothing, itself included,
  // so lookups must follow numeric equality and not the stored bits.
  const Index doubles(single_column(b, Type::f64, {Value{-0.0}, Value{0.0}, Value{nan}, Value{-2.0}}), 0);
  EXPECT_EQ(doubles.equal(Value{0.0}), (Rows{0, 1}));
  EXPECT_EQ(doubles.equal(Value{-0.0}), (Rows{0, 1}));
  EXPECT_EQ(doubles.equal(Value{nan}), Rows{});
  EXPECT_EQ(doubles.equal(Value{-2.0}), Rows{3});

  TempDir c;
  // Read as signed, the first value would be negative; it must stay apart from 1 and remain
  // findable.
  const Index unsigned_index(single_column(c, Type::u64, {Value{std::uint64_t{1} << 63}, Value{std::uint64_t{1}}}), 0);
  EXPECT_EQ(unsigned_index.equal(Value{std::uint64_t{1} << 63}), Rows{0});
  EXPECT_EQ(unsigned_index.equal(Value{std::uint64_t{1}}), Rows{1});
}

TEST(OrvadbIndex, EmptySnapshotsAndBadColumns) {
  TempDir dir;
  Database db(dir / "e.ovdb", {{"k", Type::u64}, {"r", Type::u64}}, kCache);
  const Index index(db.snapshot(), 0);
  EXPECT_EQ(index.equal(Value{std::uint64_t{0}}), Rows{});
  EXPECT_THROW(Index(db.snapshot(), 2), std::out_of_range);
}

TEST(OrvadbIndex, AgreesWithAScanOverManyChunks) {
  TempDir dir;
  Database db(dir / "m.ovdb", {{"k", Type::u64}, {"r", Type::u64}}, kCache);
  Transaction t = db.transaction();
  for (std::uint64_t r = 0; r < 10000; ++r) {
    // 97 is prime and does not divide 7919, so any 97 consecutive rows hold each key 0 to 96 once;
    // row 1 gets 62.
    const std::array<Value, 2> v{Value{(r * 7919) % 97}, Value{r}};
    t.append(v);
  }
  for (std::uint64_t r = 0; r < 10000; r += 13) t.erase(r);
  t.commit();
  const Index index(db.snapshot(), 0);
  // Key 97 is probed as well; no remainder reaches it, so its answer is empty.
  for (std::uint64_t key = 0; key < 98; ++key) {
    Rows expected;
    for (std::uint64_t r = 0; r < 10000; ++r) {
      if (r % 13 != 0 && (r * 7919) % 97 == key) expected.push_back(r);
    }
    ASSERT_EQ(index.equal(Value{key}), expected) << key;
  }
}

TEST(OrvadbCache, StoresByCapacityAndCountsLookups) {
  const CacheHint none;
  detail::Cache cache(4096);
  // An entry counts 8 bytes per row plus 256: 97 rows give 1,032, 96 rows give 1,024.
  cache.put("big", Rows(97, 1), 5, none);  // 1,032 bytes: above a quarter
  cache.put("fits", Rows(96, 2), 5, none);  // exactly a quarter
  // The 42 shows that a miss leaves the output untouched.
  Rows out{42};
  EXPECT_FALSE(cache.get("big", out, none));
  EXPECT_EQ(out, Rows{42});
  ASSERT_TRUE(cache.get("fits", out, none));
  EXPECT_EQ(out, Rows(96, 2));
  // A second put under a present key keeps the old rows, even with the higher cost of 1000.
  cache.put("fits", Rows{9}, 1000, none);
  ASSERT_TRUE(cache.get("fits", out, none));
  EXPECT_EQ(out, Rows(96, 2));
  const CacheStats s = cache.stats();
  EXPECT_EQ(s.hits, 2u);
  EXPECT_EQ(s.misses, 1u);
  EXPECT_EQ(s.bytes, 1024u);
  EXPECT_EQ(s.entries, 1u);
}

TEST(OrvadbCache, EvictsTheLeastValuableAndNeverHoldsMoreThan1024) {
  const CacheHint none;
  detail::Cache cache(1 << 30);
  // The byte capacity is far from reached here, so only the entry limit can force an eviction.
  for (int i = 0; i < 1024; ++i) cache.put("k" + std::to_string(i), Rows{1}, 10, none);
  Rows out;
  // Touch all but k7, so it is the oldest entry of equal cost and size.
  for (int i = 0; i < 1024; ++i) {
    if (i != 7) cache.get("k" + std::to_string(i), out, none);
  }
  cache.put("new", Rows{2}, 10, none);
  EXPECT_EQ(cache.stats().entries, 1024u);
  EXPECT_FALSE(cache.get("k7", out, none));
  EXPECT_TRUE(cache.get("new", out, none));
}

TEST(OrvadbCache, EveryGenerationStartsEmpty) {
  TempDir dir;
  Database db(dir / "c.ovdb", {{"k", Type::u64}}, kCache);
  const Snapshot first = db.snapshot();
  EXPECT_EQ(first.cache_stats().entries, 0u);
  Transaction t = db.transaction();
  // Nothing was looked up before or after this empty commit, so the hits stay 0; the runtime
  // counters are the same for both snapshots.
  t.commit();
  EXPECT_EQ(db.snapshot().cache_stats().hits, 0u);
  EXPECT_EQ(db.snapshot().runtime_stats().synthetic_routes, first.runtime_stats().synthetic_routes);
}

TEST(OrvadbRuntime, RunsEverySlotOnceAndRethrowsOneError) {
  const auto runtime = detail::shared_runtime();
  EXPECT_EQ(runtime, detail::shared_runtime());
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id slot0;
  // A run of one slot stays on the calling thread; another slot number would store an empty id and
  // fail the comparison.
  runtime->run(1, [&](unsigned slot) { slot0 = slot == 0 ? std::this_thread::get_id() : std::thread::id{}; });
  EXPECT_EQ(slot0, caller);
  if (runtime->capacity < 4) GTEST_SKIP() << "needs four hardware threads";

  const auto runs = runtime->stats().parallel_runs;
  std::array<std::atomic<int>, 4> calls{};
  runtime->run(4, [&](unsigned slot) {
    calls[slot]++;
    if (slot == 0) slot0 = std::this_thread::get_id();
  });
  for (auto& c : calls) EXPECT_EQ(c.load(), 1);
  EXPECT_EQ(slot0, caller);
  EXPECT_EQ(runtime->stats().parallel_runs, runs + 1);

  std::atomic<int> finished{0};
  const std::string e = error_of([&] {
    runtime->run(4, [&](unsigned slot) {
      // Slot 3 is still asleep when slot 1 throws. Returning at that moment would leave finished
      // below 4 and slot 3 using locals of a call that had ended.
      std::this_thread::sleep_for(std::chrono::milliseconds(slot == 3 ? 20 : 1));
      finished++;
      if (slot == 1 || slot == 3) throw std::runtime_error("slot " + std::to_string(slot));
    });
  });
  EXPECT_TRUE(e == "slot 1" || e == "slot 3") << e;
  EXPECT_EQ(finished.load(), 4);
  EXPECT_EQ(error_of([&] { runtime->run(runtime->capacity + 1, [](unsigned) {}); }),
            "worker count exceeds runtime capacity");
}

TEST(OrvadbRuntime, LeasesSlotsAndKeepsModestBuffersWarm) {
  const auto runtime = detail::shared_runtime();
  // Zero slots, or more than exist, are refused at once; a request above capacity could never be
  // granted by waiting.
  EXPECT_EQ(error_of([&] { runtime->acquire(0); }), "invalid scratch lease size");
  EXPECT_EQ(error_of([&] { runtime->acquire(runtime->capacity + 1); }), "invalid scratch lease size");
  {
    detail::ScratchLease all = runtime->acquire(runtime->capacity);
    ASSERT_EQ(all.size(), runtime->capacity);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all.slots()[i], i);
    // At 8 bytes an element this is 800,000 bytes, which is kept; the secondary's 16,000,000 bytes
    // are freed on release.
    all[0].primary.resize(100000);
    all[0].secondary.resize(2000000);
    std::atomic<bool> granted{false};
    std::thread waiter([&] {
      detail::ScratchLease one = runtime->acquire(1);
      granted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(granted.load());
    // The slots travel with the move, so releasing the new owner must wake the waiter; otherwise
    // the join would hang.
    detail::ScratchLease moved = std::move(all);
    EXPECT_EQ(all.size(), 0u);
    moved.release();
    waiter.join();
    EXPECT_TRUE(granted.load());
  }
  // Read after the join, so the waiter's own lease is already counted and the next one adds
  // exactly one.
  const auto warm = runtime->stats().warm_slot_reuses;
  detail::ScratchLease again = runtime->acquire(1);
  EXPECT_GE(again[0].primary.capacity(), 100000u);
  EXPECT_EQ(again[0].secondary.capacity(), 0u);
  EXPECT_EQ(runtime->stats().warm_slot_reuses, warm + 1);
}

}  // namespace
}  // namespace orvadb::test
