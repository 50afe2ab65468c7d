// Ranking of snap candidates: the order every sort and heap uses must be a strict weak order (else
// std::sort and the heaps are undefined), and the ranked list must not depend on the input order.
#include "snap_ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace ov {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTol = kSnapDistanceTolerance;

RankedSnapCandidate entry(double d2, ObjectSnapKind kind, std::uint64_t id, Vec2 p = {0, 0}) {
    return {{id, p, kind}, d2};
}

// Chains of distances half a tolerance apart (a ~ b ~ c under "within the tolerance", yet a !~ c), over
// every kind (and one that is none), two ids, two points, NaN, infinity and both zeros.
std::vector<RankedSnapCandidate> chainEntries() {
    std::vector<RankedSnapCandidate> out;
    const double base = 4.0e-6;
    std::vector<double> distances;
    for (int k = 0; k < 5; ++k) distances.push_back(base + k * kTol / 2);
    distances.insert(distances.end(), {0.0, -0.0, kTol / 2, kTol, kInf, kNaN});
    const ObjectSnapKind kinds[] = {ObjectSnapKind::Endpoint, ObjectSnapKind::Midpoint, ObjectSnapKind::Intersection,
                                    ObjectSnapKind::Tangent, static_cast<ObjectSnapKind>(7)};
    for (const double d : distances)
        for (const ObjectSnapKind k : kinds)
            for (const std::uint64_t id : {std::uint64_t{3}, std::uint64_t{1} << 63})
                for (const Vec2 p : {Vec2{1, 2}, Vec2{kNaN, 0}}) out.push_back(entry(d, k, id, p));
    return out;
}

TEST(SnapRankingTest, ExactOrderIsAStrictWeakOrderOnToleranceChains) {
    const std::vector<RankedSnapCandidate> v = chainEntries();
    const BetterSnapCandidate less;
    const std::size_t n = v.size();
    const auto equiv = [&](std::size_t a, std::size_t b) { return !less(v[a], v[b]) && !less(v[b], v[a]); };
    for (std::size_t a = 0; a < n; ++a) {
        ASSERT_FALSE(less(v[a], v[a])) << a;
        for (std::size_t b = 0; b < n; ++b) {
            if (less(v[a], v[b])) {
                ASSERT_FALSE(less(v[b], v[a])) << a << " " << b;
            }
            for (std::size_t c = 0; c < n; ++c) {
                if (less(v[a], v[b]) && less(v[b], v[c])) {
                    ASSERT_TRUE(less(v[a], v[c])) << a << " " << b << " " << c;
                }
                if (equiv(a, b) && equiv(b, c)) {
                    ASSERT_TRUE(equiv(a, c)) << a << " " << b << " " << c;
                }
            }
        }
    }
}

TEST(SnapRankingTest, NearEqualDistancesTieByPriorityThenId) {
    struct Case {
        const char* name;
        std::vector<RankedSnapCandidate> in;
        std::vector<std::uint64_t> expectedIds;
    };
    const auto E = ObjectSnapKind::Endpoint, I = ObjectSnapKind::Intersection, M = ObjectSnapKind::Midpoint,
               C = ObjectSnapKind::Center, P = ObjectSnapKind::Perpendicular, T = ObjectSnapKind::Tangent;
    const Case cases[] = {
        {"exactly 1e-18 apart tie: END before INT", {entry(1e-18, E, 1), entry(0.0, I, 2)}, {1, 2}},
        {"INT before MID within the tolerance", {entry(0.0, M, 1), entry(0.9e-18, I, 2)}, {2, 1}},
        {"all six kinds at one distance",
         {entry(2, T, 6), entry(2, P, 5), entry(2, C, 4), entry(2, M, 3), entry(2, I, 2), entry(2, E, 1)},
         {1, 2, 3, 4, 5, 6}},
        {"kind that is none ranks last", {entry(2, static_cast<ObjectSnapKind>(7), 1), entry(2, T, 2)}, {2, 1}},
        {"same kind: smaller id, unsigned",
         {entry(3, E, std::uint64_t{1} << 63), entry(3, E, 9)},
         {9, std::uint64_t{1} << 63}},
        {"beyond the tolerance the nearer wins", {entry(1e-6 + 3e-18, E, 1), entry(1e-6, T, 2)}, {2, 1}},
        {"NaN ranks after everything", {entry(kNaN, E, 1), entry(kInf, T, 2), entry(0, T, 3)}, {3, 2, 1}},
        // A run starts at its first distance: 0, 0.6e-18, 1.2e-18 are not one run, although neighbours tie.
        {"runs are anchored at their first entry",
         {entry(1.2e-18, E, 3), entry(0.6e-18, E, 2), entry(0, T, 1)},
         {2, 1, 3}},
    };
    for (const Case& c : cases) {
        std::vector<RankedSnapCandidate> v = c.in;
        rankSnapCandidates(v);
        std::vector<std::uint64_t> ids;
        for (const auto& r : v) ids.push_back(r.candidate.entityId);
        EXPECT_EQ(ids, c.expectedIds) << c.name;
    }
}

TEST(SnapRankingTest, ShuffledInputRanksTheSameAndTopNIsThePrefix) {
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int> step(0, 6), kind(0, 6), id(1, 4);
    for (int round = 0; round < 200; ++round) {
        std::vector<RankedSnapCandidate> v;
        for (int i = 0; i < 60; ++i)
            v.push_back(entry(1.0 + step(rng) * kTol / 2, static_cast<ObjectSnapKind>(kind(rng)),
                              static_cast<std::uint64_t>(id(rng)), Vec2{static_cast<double>(i % 3), 0}));
        std::vector<RankedSnapCandidate> reference = v;
        rankSnapCandidates(reference);
        for (int s = 0; s < 5; ++s) {
            std::shuffle(v.begin(), v.end(), rng);
            std::vector<RankedSnapCandidate> again = v;
            rankSnapCandidates(again);
            for (std::size_t i = 0; i < v.size(); ++i) {
                ASSERT_EQ(again[i].candidate, reference[i].candidate) << round << " " << i;
                ASSERT_EQ(again[i].distanceSq, reference[i].distanceSq);
            }
            for (const std::size_t cap : {std::size_t{1}, std::size_t{7}, std::size_t{30}, std::size_t{80}}) {
                TopSnapCandidates top(cap, kTol);
                for (const auto& e : v) top.push(e);
                const std::vector<RankedSnapCandidate> best = top.take();
                ASSERT_EQ(best.size(), std::min(cap, v.size()));
                for (std::size_t i = 0; i < best.size(); ++i)
                    ASSERT_EQ(best[i].candidate, reference[i].candidate) << round << " cap " << cap << " " << i;
            }
        }
    }
}

TEST(SnapRankingTest, TopNKeepsALaterEntryThatARunLiftsIntoPlace) {
    // The exact order keeps the Midpoint (nearer by less than the tolerance); the final ranking puts the
    // Endpoint first, so a heap of one must not have dropped it.
    TopSnapCandidates top(1, kTol);
    EXPECT_FALSE(top.push(entry(1.0, ObjectSnapKind::Midpoint, 1)));
    EXPECT_TRUE(top.push(entry(1.0 + 1e-19, ObjectSnapKind::Endpoint, 2)));
    const auto best = top.take();
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0].candidate.entityId, 2u);
}

}  // namespace
}  // namespace ov
