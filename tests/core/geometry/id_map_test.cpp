// The store's flat id map against std::unordered_map under random inserts, overwrites, erases, copies and
// moves; erase must keep every other entry findable (the backward shift of probe runs).

#include "core/geometry/id_map.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ov {
namespace {

void expectSame(const IdMap<std::uint32_t>& map, const std::unordered_map<std::uint64_t, std::uint32_t>& model) {
    ASSERT_EQ(map.size(), model.size());
    for (const auto& [id, value] : model) {
        const std::uint32_t* found = map.find(id);
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(*found, value) << id;
    }
    std::size_t visited = 0;
    map.forEach([&](std::uint64_t id, std::uint32_t value) {
        ++visited;
        EXPECT_EQ(model.at(id), value);
    });
    EXPECT_EQ(visited, model.size());
}

TEST(IdMapTest, RandomEditsMatchAStandardMap) {
    std::mt19937_64 rng(20261217);
    IdMap<std::uint32_t> map;
    std::unordered_map<std::uint64_t, std::uint32_t> model;
    for (int round = 0; round < 200; ++round) {
        // Dense runs (as the store hands out ids) and scattered ids, so probe runs wrap and collide.
        const bool dense = round % 2 == 0;
        for (int k = 0; k < 500; ++k) {
            const std::uint64_t id = dense ? 1 + rng() % 3000 : 1 + (rng() >> static_cast<int>(rng() % 60));
            const auto value = static_cast<std::uint32_t>(rng());
            switch (rng() % 3) {
                case 0:
                case 1:
                    map.assign(id, value);
                    model[id] = value;
                    break;
                default: EXPECT_EQ(map.erase(id), model.erase(id) == 1) << id;
            }
        }
        EXPECT_FALSE(map.contains(0));
        EXPECT_EQ(map.find(0), nullptr);
        expectSame(map, model);
    }
    const IdMap<std::uint32_t> copy = map;
    IdMap<std::uint32_t> moved = std::move(map);
    expectSame(copy, model);
    expectSame(moved, model);
    EXPECT_TRUE(map.empty());  // NOLINT: a moved-from map is empty, by contract
    EXPECT_EQ(map.find(model.begin()->first), nullptr);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_FALSE(moved.contains(model.begin()->first));
    EXPECT_THROW(moved.assign(0, 1), std::invalid_argument);
}

// Threads filling one map at once (the bulk loader's join) end with the map a serial fill gives; an id already
// present, or given by two threads, goes in once and is reported.
TEST(IdMapTest, SharedInsertsFromThreadsMatchSerialInserts) {
    IdMap<std::uint32_t> map;
    std::unordered_map<std::uint64_t, std::uint32_t> model;
    map.assign(5, 50);
    model[5] = 50;
    constexpr std::size_t kThreads = 8, kEach = 20000;
    map.reserve(1 + kThreads * kEach);
    std::vector<std::size_t> inserted(kThreads), refused(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < kEach; ++k) {
                // Ids in runs, strided and huge; thread 1 repeats thread 0's ids, and id 5 is already there.
                const std::uint64_t id = t == 1 ? 1 + k : t == 7 ? (k + 1) << 40 : 1 + t * 1000003 + k * (t + 1);
                if (map.insertShared(id, static_cast<std::uint32_t>(t)))
                    ++inserted[t];
                else
                    ++refused[t];
            }
        });
    for (std::thread& t : threads) t.join();
    std::size_t total = 0, refusals = 0;
    for (std::size_t t = 0; t < kThreads; ++t) total += inserted[t], refusals += refused[t];
    map.sharedInserted(total);
    EXPECT_EQ(refusals, kEach + 1);  // thread 0's ids once more, and id 5
    for (std::size_t t = 0; t < kThreads; ++t)
        for (std::size_t k = 0; k < kEach; ++k) {
            const std::uint64_t id = t == 1 ? 1 + k : t == 7 ? (k + 1) << 40 : 1 + t * 1000003 + k * (t + 1);
            model.try_emplace(id, static_cast<std::uint32_t>(t));
        }
    ASSERT_EQ(map.size(), model.size());
    map.forEach([&](std::uint64_t id, std::uint32_t value) {
        ASSERT_TRUE(model.count(id)) << id;
        // The first of threads 0 and 1 to reach a shared id keeps it.
        if (id != 5 && id <= kEach)
            EXPECT_LE(value, 1u) << id;
        else
            EXPECT_EQ(model.at(id), value) << id;
    });
}

}  // namespace
}  // namespace ov
