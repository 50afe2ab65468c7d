// The query result cache of a generation: what it stores, what it evicts, and whose it is.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "cache.h"
#include "orvadb/database.h"
#include "orvadb_test_util.h"
#include "state.h"

namespace orvadb::test {
namespace {

using Rows = std::vector<std::uint64_t>;
const CacheHint kNone;

// A present hint at focus (0, 0) moving along heading with full confidence; anchor is the entry's position.
CacheHint moving(std::int16_t heading_x, std::int32_t anchor_x, std::int32_t anchor_y) {
    CacheHint h;
    h.present = 1;
    h.anchor_x = anchor_x;
    h.anchor_y = anchor_y;
    h.heading_x = heading_x;
    h.confidence = 255;
    return h;
}

TEST(OrvadbCache, StoresByCapacityAndCountsLookups) {
    detail::Cache cache(4096);
    cache.put("big", Rows(97, 1), 5, kNone);   // 1,032 bytes: above a quarter
    cache.put("fits", Rows(96, 2), 5, kNone);  // exactly a quarter
    Rows out{42};
    EXPECT_FALSE(cache.get("big", out, kNone));
    EXPECT_EQ(out, Rows{42});
    ASSERT_TRUE(cache.get("fits", out, kNone));
    EXPECT_EQ(out, Rows(96, 2));
    cache.put("fits", Rows{9}, 1000, kNone);
    ASSERT_TRUE(cache.get("fits", out, kNone));
    EXPECT_EQ(out, Rows(96, 2));
    const CacheStats s = cache.stats();
    EXPECT_EQ(s.hits, 2u);
    EXPECT_EQ(s.misses, 1u);
    EXPECT_EQ(s.bytes, 1024u);
    EXPECT_EQ(s.entries, 1u);

    detail::Cache none(0);
    none.put("empty", Rows{}, 5, kNone);
    EXPECT_EQ(none.stats().entries, 0u);
}

TEST(OrvadbCache, EvictsTheLeastValuableAndNeverHoldsMoreThan1024) {
    detail::Cache cache(1 << 30);
    for (int i = 0; i < 1024; ++i) cache.put("k" + std::to_string(i), Rows{1}, 10, kNone);
    Rows out;
    // Touch all but k7, so it is the oldest entry of equal cost and size.
    for (int i = 0; i < 1024; ++i) {
        if (i != 7) cache.get("k" + std::to_string(i), out, kNone);
    }
    cache.put("new", Rows{2}, 10, kNone);
    EXPECT_EQ(cache.stats().entries, 1024u);
    EXPECT_EQ(cache.stats().bytes, 1024u * 264);
    EXPECT_FALSE(cache.get("k7", out, kNone));
    EXPECT_TRUE(cache.get("new", out, kNone));
}

// Four quarter-size entries fill 4,096 bytes, so every further one competes by score.
TEST(OrvadbCache, ScoresByCostHitsAndAgeUnderByteCapacity) {
    const Rows quarter(96, 7);
    {
        // The least recently used of equal entries goes; a put of an existing key does not refresh it.
        detail::Cache cache(4096);
        for (const char* k : {"a", "b", "c", "d"}) cache.put(k, quarter, 100, kNone);
        Rows out;
        for (const char* k : {"b", "c", "d"}) cache.get(k, out, kNone);
        cache.put("a", quarter, 100, kNone);
        cache.put("e", quarter, 100, kNone);
        EXPECT_FALSE(cache.get("a", out, kNone));
        for (const char* k : {"b", "c", "d", "e"}) EXPECT_TRUE(cache.get(k, out, kNone)) << k;
        EXPECT_EQ(cache.stats().bytes, 4096u);
    }
    {
        // A cheap result does not displace costly ones; nothing is evicted for it.
        detail::Cache cache(4096);
        for (const char* k : {"a", "b", "c", "d"}) cache.put(k, quarter, 1000000, kNone);
        cache.put("cheap", quarter, 0, kNone);
        Rows out;
        EXPECT_FALSE(cache.get("cheap", out, kNone));
        EXPECT_EQ(cache.stats().entries, 4u);
    }
    {
        // Costs are capped at 10^12: "huge" then ranks by its age and hits like any other capped entry.
        detail::Cache cache(4096);
        const std::uint64_t cap = 1000000000000ull;
        Rows out;
        cache.put("w1", quarter, cap, kNone);
        cache.put("w2", quarter, cap, kNone);
        for (int i = 0; i < 5; ++i) {
            cache.get("w1", out, kNone);
            cache.get("w2", out, kNone);
        }
        cache.put("huge", quarter, cap * 1000000, kNone);
        cache.put("y", quarter, cap, kNone);
        cache.get("y", out, kNone);
        cache.put("z", quarter, cap, kNone);
        EXPECT_FALSE(cache.get("huge", out, kNone));
        for (const char* k : {"w1", "w2", "y", "z"}) EXPECT_TRUE(cache.get(k, out, kNone)) << k;
    }
}

// Entries anchored ahead of the focus in the heading's direction are kept longer than those behind it.
TEST(OrvadbCache, LocalityHintFavoursEntriesAhead) {
    struct Case {
        std::int16_t insert_heading;
        std::int16_t get_heading;  // 0: no lookup before the last put
        bool last_hint_present;
        const char* evicted;
    };
    const Case cases[] = {
        {32767, 0, true, "west"},
        {-32767, 0, true, "east"},
        // A later present hint of a lookup replaces the locality state; an absent one keeps it.
        {-32767, 32767, false, "west"},
        {32767, -32767, false, "east"},
    };
    const Rows quarter(96, 3);
    for (const Case& c : cases) {
        detail::Cache cache(4096);
        cache.put("east", quarter, 100, moving(c.insert_heading, 10, 0));
        cache.put("west", quarter, 100, moving(c.insert_heading, -10, 0));
        cache.put("north", quarter, 100, moving(c.insert_heading, 0, 10));
        cache.put("south", quarter, 100, moving(c.insert_heading, 0, -10));
        Rows out;
        if (c.get_heading != 0) cache.get("missing", out, moving(c.get_heading, 0, 0));
        cache.put("new", quarter, 100,
                  c.last_hint_present ? moving(c.get_heading != 0 ? c.get_heading : c.insert_heading, 0, 5) : kNone);
        EXPECT_FALSE(cache.get(c.evicted, out, kNone)) << c.evicted;
        EXPECT_TRUE(cache.get("new", out, kNone));
        EXPECT_EQ(cache.stats().entries, 4u);
    }
}

TEST(OrvadbCache, ConcurrentUseKeepsItsAccounts) {
    detail::Cache cache(65536);
    constexpr int kThreads = 8;
    constexpr int kOps = 3000;
    std::vector<std::thread> threads;
    std::atomic<std::uint64_t> gets{0};
    std::atomic<int> wrong{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Rows out;
            for (int i = 0; i < kOps; ++i) {
                const int key = (i * 31 + t * 17) % 500;
                CacheHint hint = moving(static_cast<std::int16_t>(t % 2 == 0 ? 1000 : -1000), key % 40, key / 40);
                if (i % 3 == 0) {
                    cache.put("q" + std::to_string(key), Rows(4, static_cast<std::uint64_t>(key)),
                              static_cast<std::uint64_t>(key), hint);
                } else {
                    ++gets;
                    if (cache.get("q" + std::to_string(key), out, hint) &&
                        out != Rows(4, static_cast<std::uint64_t>(key)))
                        ++wrong;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    const CacheStats s = cache.stats();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(s.hits + s.misses, gets.load());
    EXPECT_EQ(s.bytes, s.entries * 288);
    EXPECT_LE(s.bytes, 65536u);
    EXPECT_GT(s.entries, 0u);
}

// Each generation has its own cache, sized by the database, so a result is never served for another one.
TEST(OrvadbCache, EveryGenerationStartsEmpty) {
    TempDir dir;
    constexpr std::uint64_t kCapacity = 123456;
    Database db(dir / "c.ovdb", {{"k", Type::u64}}, kCapacity);
    const Snapshot first = db.snapshot();
    const std::shared_ptr<detail::Cache> cache = detail::snapshot_state(first)->cache;
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->capacity, kCapacity);
    cache->put("all rows", Rows{}, 10, kNone);
    Rows out;
    EXPECT_TRUE(cache->get("all rows", out, kNone));
    EXPECT_FALSE(cache->get("other", out, kNone));
    const CacheStats s = db.snapshot().cache_stats();  // another snapshot of the same generation
    EXPECT_EQ(s.entries, 1u);
    EXPECT_EQ(s.hits, 1u);
    EXPECT_EQ(s.misses, 1u);
    EXPECT_EQ(s.bytes, 256u);

    Transaction t = db.transaction();
    const Value v{std::uint64_t{1}};
    t.append(std::span<const Value>(&v, 1));
    t.commit();
    const Snapshot second = db.snapshot();
    EXPECT_EQ(second.cache_stats().entries, 0u);
    EXPECT_FALSE(detail::snapshot_state(second)->cache->get("all rows", out, kNone));
    EXPECT_EQ(detail::snapshot_state(second)->cache->capacity, kCapacity);
    EXPECT_EQ(first.cache_stats().entries, 1u);
}

}  // namespace
}  // namespace orvadb::test
