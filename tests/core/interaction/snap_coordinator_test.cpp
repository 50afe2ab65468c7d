// The snap coordinator: cache rebuilds, motion classes, the precision search on its own thread, grid
// coarsening, and pointers or scales that are no numbers.
#include "core/interaction/snap_coordinator.h"
#include "import/dwg/semantic_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <thread>

#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/interaction/interaction_context.h"
#include "snap_ranking.h"
#include "snap_test_drawing.h"
#include "test_support/no_room_for_threads.h"

namespace ov {
namespace {

using namespace ov::snap_test;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const InteractionViewport kView{10.0, 1000.0, 800.0, {}};  // aperture 12.8 px

// Polls the harvest until the running search has been taken (at most a few seconds).
void harvestWhenDone(SnapCoordinator& c, Vec2 p) {
    for (int i = 0; i < 5000 && c.stats().jobPending; ++i) {
        c.harvestPrecision(p);
        if (c.stats().jobPending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(c.stats().jobPending);
}

TEST(SnapCoordinatorTest, RebuildsAfterFourPixelsOrARelativeScaleChangeAbove1e9) {
    Document doc;
    doc.geometry.addLine({0, 0}, {10, 0}, {});
    SnapCoordinator c(&doc);
    const Vec2 p{0, 0};  // offsets times the scale are then exact
    c.rebuild(p, std::nullopt, kView, 0x3B);
    ASSERT_TRUE(c.cacheValid());
    struct Case {
        const char* name;
        Vec2 pointer;
        double scale;
        std::optional<Vec2> base;
        std::uint32_t mask;
        bool rebuild;
    };
    const Case cases[] = {
        {"3.9 px", p + Vec2{0.39, 0}, 10, std::nullopt, 0x3B, false},
        {"4.0 px", p + Vec2{0.4, 0}, 10, std::nullopt, 0x3B, true},
        {"4.0 px diagonal", p + Vec2{0.24, 0.32}, 10, std::nullopt, 0x3B, true},
        {"scale off by 1e-10", p, 10 * (1 + 1e-10), std::nullopt, 0x3B, false},
        {"scale off by 1e-8", p, 10 * (1 + 1e-8), std::nullopt, 0x3B, true},
        {"scale NaN", p, kNaN, std::nullopt, 0x3B, true},
        {"a base point appears", p, 10, Vec2{0, 0}, 0x3B, true},
        {"other kinds", p, 10, std::nullopt, 0x3F, true},
    };
    for (const Case& k : cases) {
        InteractionViewport v = kView;
        v.scale = k.scale;
        EXPECT_EQ(c.needsRebuild(k.pointer, k.base, v, k.mask), k.rebuild) << k.name;
    }
    doc.geometry.addPoint({3, 3}, {});  // a new store revision
    EXPECT_TRUE(c.needsRebuild(p, std::nullopt, kView, 0x3B));
    c.rebuild(p, std::nullopt, kView, 0x3B);
    doc.objectSnapMask = 0x1;
    EXPECT_TRUE(c.needsRebuild(p, std::nullopt, kView, 0x3B));
    // A moved base point beyond 1e-12.
    c.rebuild(p, Vec2{0, 0}, kView, 0x3B);
    EXPECT_FALSE(c.needsRebuild(p, Vec2{0, 1e-13}, kView, 0x3B));
    EXPECT_TRUE(c.needsRebuild(p, Vec2{0, 1e-11}, kView, 0x3B));
}

TEST(SnapCoordinatorTest, ApertureFollowsTheCanvas) {
    Document doc;
    SnapCoordinator c(&doc);
    struct Case {
        double w, h, aperture;
    };
    for (const Case k :
         {Case{0, 0, 12}, Case{1, 500, 12}, Case{600, 2000, 12}, Case{1000, 1000, 16}, Case{4000, -3000, 24}}) {
        c.rebuild({0, 0}, std::nullopt, InteractionViewport{1.0, k.w, k.h, {}}, 0x3F);
        EXPECT_EQ(c.aperture(), k.aperture) << k.w << "x" << k.h;
        EXPECT_EQ(c.stickyRadius(), 1.5 * k.aperture);
    }
}

// Speeds are reached exactly by searching the pixel step that makes the filter hit them.
TEST(SnapCoordinatorTest, MotionClassesAtTheirThresholds) {
    const auto speedAfter = [](double dx, std::int64_t dtNs, SnapCoordinator& c) {
        c.sampleMotion({0, 0}, 1.0, 1'000'000'000);
        return c.sampleMotion({dx, 0}, 1.0, 1'000'000'000 + dtNs);
    };
    const auto exactStep = [&](double target) {
        double dx = target * 0.1 / 0.42;
        for (int i = 0; i < 400; ++i, dx = std::nextafter(dx, kInf)) {
            SnapCoordinator c(nullptr);
            if (speedAfter(dx, 100'000'000, c) == target) return dx;
        }
        ADD_FAILURE() << "no step gives " << target;
        return 0.0;
    };
    struct Case {
        const char* name;
        double dx;
        SnapMotionClass motion;
        std::uint32_t mask;
    };
    const double fast = exactStep(1200), moderate = exactStep(180);
    const Case cases[] = {
        {"exactly 1200 px/s", fast, SnapMotionClass::Fast, 0x9},
        {"just below 1200", std::nextafter(fast, 0.0), SnapMotionClass::Moderate, 0xB},
        {"exactly 180 px/s", moderate, SnapMotionClass::Moderate, 0xB},
        {"just below 180", std::nextafter(moderate, 0.0), SnapMotionClass::Slow, 0x3F},
    };
    for (const Case& k : cases) {
        SnapCoordinator c(nullptr);
        speedAfter(k.dx, 100'000'000, c);
        EXPECT_EQ(c.motionClass(), k.motion) << k.name;
        EXPECT_EQ(c.adaptiveMask(0x3F), k.mask) << k.name;
    }
    SnapCoordinator c(nullptr);
    EXPECT_EQ(c.sampleMotion({5, 5}, 1.0, 0), 0.0);  // the first sample only records
    EXPECT_EQ(c.motionClass(), SnapMotionClass::Slow);
    EXPECT_GT(c.sampleMotion({505, 5}, 1.0, 10'000'000), 1200.0);
    EXPECT_EQ(c.motionClass(), SnapMotionClass::Fast);
    // A pause of 35 ms with at most 0.15 px of movement is slow at once.
    EXPECT_EQ(c.sampleMotion({505.15, 5}, 1.0, 45'000'000), 0.0);
    EXPECT_EQ(c.motionClass(), SnapMotionClass::Slow);
    // A pointer that is no number changes nothing; nor does it poison later samples.
    EXPECT_GT(c.sampleMotion({1505, 5}, 1.0, 46'000'000), 0.0);
    const double before = c.stats().pointerSpeed;
    EXPECT_EQ(c.sampleMotion({kNaN, 5}, 1.0, 47'000'000), before);
    EXPECT_TRUE(std::isfinite(c.sampleMotion({1506, 5}, 1.0, 48'000'000)));
}

TEST(SnapCoordinatorTest, AFastPointerSearchesOnlyEndsAndCentres) {
    Document doc;
    doc.geometry.addLine({0, 0}, {10, 0}, {});
    doc.geometry.addPath(circlePoints({500, 0}, 3, 16), true, EntityType::Curve, {});
    SnapCoordinator c(&doc);
    c.resolveObject({5, 0.3}, Vec2{20, 20}, kView);
    // 1000 px away in well under a millisecond.
    c.resolveObject({500.5, 0.2}, Vec2{20, 20}, kView);
    ASSERT_EQ(c.motionClass(), SnapMotionClass::Fast);
    ASSERT_GT(c.count(), 0u);
    for (std::uint32_t i = 0; i < c.count(); ++i) {
        const ObjectSnapKind k = c.cached(i).kind;
        EXPECT_TRUE(k == ObjectSnapKind::Endpoint || k == ObjectSnapKind::Center) << objectSnapKindLabel(k);
    }
}

TEST(SnapCoordinatorTest, CacheIsRankedByPixelDistanceThenPriority) {
    Document doc;
    // Midpoint and end of two lines at the same pixel distance from the pointer, and farther points.
    doc.geometry.addLine({-2, 0.5}, {2, 0.5}, {});  // MID (0, 0.5)
    doc.geometry.addLine({0.5, 0}, {0.5, -3}, {});  // END (0.5, 0)
    SnapCoordinator c(&doc);
    c.rebuild({0, 0}, std::nullopt, kView, 0x3B);
    ASSERT_GE(c.count(), 2u);
    EXPECT_EQ(c.cached(0).kind, ObjectSnapKind::Endpoint);
    EXPECT_EQ(c.cached(1).kind, ObjectSnapKind::Midpoint);
    double last = -1;
    for (std::uint32_t i = 0; i < c.count(); ++i) {
        const Vec2 d = c.cached(i).point * 10.0;
        const double d2 = dot(d, d);
        EXPECT_GE(d2, last - 1e-12);
        last = d2;
    }
    // The coordinator's tie rule: 4.0 and 4.0 + 1e-13 tie; 4.0 and 4.0 + 1e-11 do not.
    std::vector<RankedSnapCandidate> v = {{{1, {}, ObjectSnapKind::Midpoint}, 4.0},
                                          {{2, {}, ObjectSnapKind::Endpoint}, 4.0 + 1e-13}};
    rankSnapCandidates(v, 1e-12);
    EXPECT_EQ(v[0].candidate.entityId, 2u);
    v = {{{1, {}, ObjectSnapKind::Midpoint}, 4.0}, {{2, {}, ObjectSnapKind::Endpoint}, 4.0 + 1e-11}};
    rankSnapCandidates(v, 1e-12);
    EXPECT_EQ(v[0].candidate.entityId, 1u);
}

// A dense drawing, where a rebuild shrinks its box around the pointer and the next starts where the last
// settled: a coordinator moved from place to place keeps what a fresh one finds at each place.
TEST(SnapCoordinatorTest, ARebuildGivesTheSameCacheWhereverTheLastOneSettled) {
    Document doc;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> dense(-3, 3), step(-0.3, 0.3);
    for (int i = 0; i < 4000; ++i) {
        const Vec2 a{dense(rng), dense(rng)};
        doc.geometry.addLine(a, a + Vec2{step(rng), step(rng)}, {});
    }
    doc.geometry.addPath(circlePoints({0, 0}, 1.5, 64), true, EntityType::Curve, {});
    const std::uint32_t mask = 63u & ~(1u << static_cast<unsigned>(ObjectSnapKind::Intersection));
    SnapCoordinator moved(&doc);
    int found = 0;
    for (const Vec2 p : {Vec2{0, 0}, Vec2{2.9, 2.9}, Vec2{8, 0}, Vec2{0.4, -1.2}, Vec2{-3.5, 1}, Vec2{1, 1}}) {
        for (const std::optional<Vec2> base : {std::optional<Vec2>{}, std::optional<Vec2>{Vec2{10, 4}}}) {
            SnapCoordinator fresh(&doc);
            moved.rebuild(p, base, kView, mask);
            fresh.rebuild(p, base, kView, mask);
            ASSERT_EQ(moved.count(), fresh.count()) << p.x << "," << p.y;
            found += moved.count() > 0;
            for (std::uint32_t i = 0; i < moved.count(); ++i) EXPECT_EQ(moved.cached(i), fresh.cached(i));
        }
    }
    EXPECT_GE(found, 8);
}

// A search told to give way stops with no snap and says so; the next one without the hook finds the snap,
// and a small drawing is searched whole before it is ever asked.
TEST(SnapCoordinatorTest, ARebuildToldToGiveWayLeavesTheSnapToBeFound) {
    // Lines through the pointer's box whose ends and midpoints lie far from it, and one point beside it.
    Document doc;
    for (int i = 0; i < 3000; ++i) doc.geometry.addLine({-4.5 + i * 0.003, -100}, {-4.5 + i * 0.003, 100}, {});
    doc.geometry.addPoint({0.25, 50.25}, {});
    InteractionContext context(&doc);
    int asked = 0;
    context.snap.giveUp = [&] { return ++asked >= 1; };
    const PointerSnapResult given = context.updatePointer({0.0115, 50}, std::nullopt, kView);
    EXPECT_GE(asked, 1);
    EXPECT_TRUE(context.snap.gaveUp());
    EXPECT_FALSE(context.hasLast);
    EXPECT_FALSE(given.objectHit.found);
    EXPECT_FALSE(context.snap.cacheValid());

    context.snap.giveUp = nullptr;
    const PointerSnapResult found = context.updatePointer({0.0115, 50}, std::nullopt, kView);
    EXPECT_FALSE(context.snap.gaveUp());
    EXPECT_TRUE(context.hasLast);
    ASSERT_TRUE(found.objectHit.found);
    EXPECT_EQ(found.objectHit.point, (Vec2{0.25, 50.25}));

    Document small;
    small.geometry.addLine({0, -1}, {0, 1}, {});
    SnapCoordinator c(&small);
    asked = 0;
    c.giveUp = [&] { return ++asked >= 1; };
    EXPECT_TRUE(c.resolveObject({0.01, 0.99}, std::nullopt, kView).found);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(c.gaveUp());
}

TEST(SnapCoordinatorTest, StickyHitAndTorus) {
    Document doc;
    const std::uint64_t id = doc.geometry.addPoint({0, 0}, {});
    SnapCoordinator c(&doc);
    EXPECT_EQ(c.mouseTorus({1, 1}), 0u);
    const ObjectSnapHit hit = c.resolveObject({0.3, 0.4}, std::nullopt, kView);  // 5 px away
    ASSERT_TRUE(hit.found);
    EXPECT_EQ(hit.entityId, id);
    EXPECT_EQ(hit.point, (Vec2{0, 0}));
    EXPECT_EQ(hit.distanceQ, 400u);  // (4 * 5 px)^2
    // Torus coordinates are quarter pixels from the build pointer, wrapping at 65536.
    EXPECT_EQ(c.mouseTorus({0.3, 0.4}), 0u);
    EXPECT_EQ(c.mouseTorus({0.3 + 0.1, 0.4 - 0.1}), 4u | (65532u << 16));
    // Within 1.5 apertures the held hit comes back unchanged (here beyond the aperture itself).
    const ObjectSnapHit held = c.resolveObject({1.5, 0}, std::nullopt, kView);
    EXPECT_EQ(held, hit);
    EXPECT_FALSE(c.resolveObject({3, 0}, std::nullopt, kView).found);
    doc.objectSnap = false;
    EXPECT_FALSE(c.resolveObject({0, 0}, std::nullopt, kView).found);
}

// The crossing search runs on its own thread while the pointer is slow; its result is taken only while
// document, generation and pointer still fit.
class PrecisionJobTest : public ::testing::Test {
protected:
    Document doc;
    Vec2 near{0.1, 0.1};
    void SetUp() override {
        // Crossing at the origin; every other snap point is far away.
        doc.geometry.addLine({-10, -10}, {90, 90}, {});
        doc.geometry.addLine({-10, 10}, {90, -90}, {});
    }
};

TEST_F(PrecisionJobTest, AcceptedCrossingBecomesTheHit) {
    SnapCoordinator c(&doc);
    // The crossing comes from the job; a fast thread may already be done when the same update harvests.
    c.resolveObject(near, std::nullopt, kView);
    SnapCoordinatorStats s = c.stats();
    EXPECT_EQ(s.precisionJobs, 1u);
    EXPECT_EQ(s.lastJobSegments, 2u);
    EXPECT_EQ(c.count(), 0u);  // nothing else near the pointer
    ObjectSnapHit hit;
    for (int i = 0; i < 5000 && !hit.found; ++i) {
        hit = c.resolveObject(near, std::nullopt, kView);
        if (!hit.found) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(hit.found);
    EXPECT_EQ(hit.kind, ObjectSnapKind::Intersection);
    EXPECT_EQ(hit.point, (Vec2{0, 0}));
    EXPECT_EQ(hit.distanceQ, 32u);  // 2 px^2 * 16
    s = c.stats();
    EXPECT_EQ(s.intersectionHits, 1u);
    EXPECT_FALSE(s.jobPending);
    c.resetStats();
    EXPECT_EQ(c.stats().precisionJobs, 0u);
    EXPECT_EQ(c.stats().intersectionHits, 0u);
}

TEST_F(PrecisionJobTest, DroppedAfterInvalidateGenerationOrDistance) {
    struct Case {
        const char* name;
        void (*between)(SnapCoordinator&, Vec2);
        Vec2 harvestAt;
    };
    const Case cases[] = {
        {"invalidate", [](SnapCoordinator& c, Vec2) { c.invalidate(); }, {0.1, 0.1}},
        {"another rebuild",
         [](SnapCoordinator& c, Vec2 p) {
             c.rebuild(p + Vec2{0.5, 0}, std::nullopt, kView, 0x3F);
         },
         {0.1, 0.1}},
        // 6 + 1.5 * 12.8 = 25.2 px; 2.6 units at 10 px per unit is beyond it.
        {"pointer moved away", [](SnapCoordinator&, Vec2) {}, {2.7, 0.1}},
    };
    for (const Case& k : cases) {
        SnapCoordinator c(&doc);
        c.rebuild(near, std::nullopt, kView, 0x3F);  // launches; only a later update harvests
        ASSERT_TRUE(c.stats().jobPending) << k.name;
        k.between(c, near);
        EXPECT_EQ(c.stats().precisionJobs, 1u) << k.name;  // no second job while one is pending
        harvestWhenDone(c, k.harvestAt);
        EXPECT_TRUE(c.precision().empty()) << k.name;
        EXPECT_FALSE(c.cacheValid()) << k.name;
    }
    // Close enough: accepted.
    SnapCoordinator c(&doc);
    c.rebuild(near, std::nullopt, kView, 0x3F);
    harvestWhenDone(c, near + Vec2{2.4, 0});
    EXPECT_EQ(c.precision().size(), 1u);
    // A document change after the launch is caught by the key.
    SnapCoordinator d(&doc);
    d.rebuild(near, std::nullopt, kView, 0x3F);
    doc.geometry.addPoint({50, 50}, {});
    harvestWhenDone(d, near);
    EXPECT_TRUE(d.precision().empty());
}

TEST_F(PrecisionJobTest, EndBeatsCrossingBeatsMidpointOnEqualDistance) {
    struct Case {
        const char* name;
        Vec2 a0, a1, b0, b1;
        ObjectSnapKind winner;
    };
    const Case cases[] = {
        {"crossing at both midpoints", {-5, 0}, {5, 0}, {0, -5}, {0, 5}, ObjectSnapKind::Intersection},
        {"crossing at shared ends", {0, 0}, {5, 0}, {0, 0}, {0, 5}, ObjectSnapKind::Endpoint},
    };
    for (const Case& k : cases) {
        Document d;
        d.geometry.addLine(k.a0, k.a1, {});
        d.geometry.addLine(k.b0, k.b1, {});
        SnapCoordinator c(&d);
        ASSERT_TRUE(c.resolveObject({0, 0}, std::nullopt, kView).found) << k.name;
        harvestWhenDone(c, {0, 0});
        ASSERT_EQ(c.precision().size(), 1u) << k.name;
        // Switching object snap off and on drops the held hit but keeps the cache and the crossing.
        d.objectSnap = false;
        c.resolveObject({0, 0}, std::nullopt, kView);
        d.objectSnap = true;
        const ObjectSnapHit hit = c.resolveObject({0, 0}, std::nullopt, kView);
        ASSERT_TRUE(hit.found) << k.name;
        EXPECT_EQ(hit.distanceQ, 0u);
        EXPECT_EQ(hit.kind, k.winner) << k.name;
    }
}

TEST_F(PrecisionJobTest, DestructionWaitsForARunningSearch) {
    // 512 long segments through one neighbourhood: a search of some 130,000 pairs.
    for (int i = 0; i < 600; ++i) {
        const double a = i * 0.005;
        doc.geometry.addLine({-100 * std::cos(a), -100 * std::sin(a)}, {100 * std::cos(a), 100 * std::sin(a)}, {});
    }
    for (int round = 0; round < 3; ++round) {
        auto c = std::make_unique<SnapCoordinator>(&doc);
        c->rebuild({0.5, 0.5}, std::nullopt, kView, 0x3F);
        EXPECT_TRUE(c->stats().jobPending);
        EXPECT_TRUE(c->stats().lastJobTruncated);
        c.reset();
    }
}

// A thread that cannot start drops its job: pointer resolution goes on without crossings and throws
// nothing. Thread stacks are refused by an address-space limit just above what the process uses, in a
// fresh process (no cached stacks).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Exits 0 when a pointer update under an address-space limit that leaves no room for a thread stack
// found no crossing, kept its cache and left no job behind.
[[noreturn]] void resolveWithoutThreads(Document& doc, Vec2 near) {
    // Warm up without crossings (no thread yet), so the spatial index and the heap are in place.
    doc.objectSnapMask = 0x3B;
    SnapCoordinator(&doc).resolveObject(near, std::nullopt, kView);
    doc.objectSnapMask = 0x3F;
    if (!test_support::leaveNoRoomForThreads()) std::_Exit(3);
    SnapCoordinator c(&doc);
    const ObjectSnapHit hit = c.resolveObject(near, std::nullopt, kView);
    const SnapCoordinatorStats s = c.stats();
    const bool ok = !hit.found && c.cacheValid() && !s.jobPending && s.precisionJobs == 0;
    std::_Exit(ok ? 0 : 4);
}
#endif

TEST_F(PrecisionJobTest, AThreadThatCannotStartDropsItsJob) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need the address space this test takes away";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(resolveWithoutThreads(doc, near), ::testing::ExitedWithCode(0), "");
#endif
}

// An imported point reaches the pointer through the store's snap query; a replaced store is a new key.
TEST(SnapCoordinatorTest, ImportedLeavesReachThePointer) {
    // A real imported drawing: one staged POINT at (5, 5), entity 0.
    auto onePoint = [] {
        DwgStagingDocument stage;
        stage.sourceId = 0x55;
        stage.layers.emplace_back();
        DwgStagedEntity point;
        point.type = dwg_staged::kPoint;
        point.point = {5, 5};
        stage.entities.push_back(point);
        return DwgStagedSemanticStore::create(std::move(stage), {0});
    };
    Document doc;
    doc.semanticStore = onePoint();
    SnapCoordinator c(&doc);
    const ObjectSnapHit hit = c.resolveObject({5.2, 5.1}, std::nullopt, kView);
    ASSERT_TRUE(hit.found);
    EXPECT_EQ(hit.entityId, dwgSemanticId(0));
    EXPECT_EQ(hit.point, (Vec2{5, 5}));
    EXPECT_FALSE(c.needsRebuild({5.2, 5.1}, std::nullopt, kView, 0x3F));
    doc.semanticStore = onePoint();
    EXPECT_TRUE(c.needsRebuild({5.2, 5.1}, std::nullopt, kView, 0x3F));
}

TEST(SnapCoordinatorTest, NonFinitePointersAndScalesGiveNoSnap) {
    Document doc;
    doc.geometry.addLine({0, 0}, {10, 0}, {});
    doc.geometry.addLine({1e300, 1e300}, {-1e300, -1e300}, {});
    struct Case {
        Vec2 p;
        double scale, width;
    };
    const double big = std::numeric_limits<double>::max();
    const Case cases[] = {
        {{kNaN, 0}, 10, 800},  {{0, kInf}, 10, 800},       {{-kInf, kNaN}, 10, 800}, {{0, 0}, kNaN, 800},
        {{0, 0}, 0, 800},      {{0, 0}, -1, 800},          {{0, 0}, kInf, 800},      {{0, 0}, 10, kNaN},
        {{big, big}, 10, 800}, {{big, -big}, 1e-300, 800}, {{1, 0}, 1e300, 800},     {{1e-300, 0}, 1e-300, kInf},
    };
    for (const Case& k : cases) {
        SnapCoordinator c(&doc);
        const InteractionViewport v{k.scale, k.width, 600, {}};
        const ObjectSnapHit hit = c.resolveObject(k.p, Vec2{kNaN, 1}, v);
        if (!isFinite(k.p) || !std::isfinite(k.scale) || !(k.scale > 0)) {
            EXPECT_FALSE(hit.found) << k.p.x << " " << k.scale;
        }
        c.resolveGrid(k.p, v);
        c.mouseTorus(k.p);
        c.nearestAt(k.p, kInf);
        c.nearestPrecisionAt(k.p, kNaN);
        harvestWhenDone(c, k.p);
    }
}

TEST(SnapCoordinatorTest, GridSpacingCoarsensWithZoom) {
    struct Case {
        const char* name;
        double spacing, scale;
        bool extra;
        double expected;
    };
    const Case cases[] = {
        {"100 at 0.01 px: 200, 500, 1000, 2000", 100, 0.01, false, 2000},
        {"0.3 at 10 px: floor 1, then 5 x 0.3", 0.3, 10, false, 1.5},
        {"fine grid 5e-5 at 1000 px", 0.00005, 1000, true, 0.025},
        {"already 12 px", 12, 1, false, 12},
        {"capped at 1e9", 100, 1e-12, false, 1e9},
        {"spacing NaN counts as 100", kNaN, 1, false, 100},
        {"scale NaN: no coarsening", 2, kNaN, false, 2},
    };
    for (const Case& k : cases) {
        Document doc;
        doc.snapSpacing = k.spacing;
        doc.extraGridPrecisionActive = k.extra;
        SnapCoordinator c(&doc);
        const GridTopologyPoint g = c.resolveGrid({0.3, 0.2}, InteractionViewport{k.scale, 800, 600, {}});
        ASSERT_TRUE(g.found) << k.name;
        EXPECT_NEAR(g.spacing, k.expected, k.expected * 1e-12) << k.name;
    }
    Document doc;
    SnapCoordinator c(&doc);
    doc.gridSnap = false;
    EXPECT_FALSE(c.resolveGrid({0, 0}, kView).found);
}

TEST(SnapCoordinatorTest, PolarGridStepsCoarsenToAtMost72Spokes) {
    struct Case {
        double increment, step;
    };
    const Case cases[] = {{1, 5}, {2, 10}, {0.25, 5}, {0.1, 8}, {4.9, 9.8}, {7, 7}, {200, 180}, {0, 15}, {-3, 15}};
    for (const Case& k : cases) {
        Document doc;
        doc.polar = true;
        doc.polarIncrement = k.increment;
        doc.snapSpacing = 10;
        SnapCoordinator c(&doc);
        // A point at 100 degrees on ring 3: the spoke index times the step gives the angle.
        const double a = 100 * std::numbers::pi / 180;
        const GridTopologyPoint g =
            c.resolveGrid({30 * std::cos(a), 30 * std::sin(a)}, InteractionViewport{10, 800, 600, {}});
        ASSERT_TRUE(g.found) << k.increment;
        ASSERT_EQ(g.kind, GridTopologyKind::Polar);
        ASSERT_NE(g.j, 0);
        EXPECT_NEAR(g.v / static_cast<double>(g.j) * 180 / std::numbers::pi, k.step, 1e-9) << k.increment;
    }
}

// Random drawings through the coordinator: the hit is the nearest candidate in the aperture computed
// here by brute force (torus coordinates are quarter pixels, so near ties may go either way).
TEST(SnapCoordinatorTest, HitIsTheBruteForceNearestInTheAperture) {
    std::mt19937_64 rng(3);
    int hits = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        RandomDrawing d;
        makeRandomDrawing(d, seed);
        std::uniform_int_distribution<std::size_t> pick(0, d.interesting.size() - 1);
        std::uniform_real_distribution<double> jitter(-1.5, 1.5);
        for (int q = 0; q < 20; ++q) {
            const Vec2 p = d.interesting[pick(rng)] + Vec2{jitter(rng), jitter(rng)};
            const Vec2 base = d.interesting[pick(rng)] + Vec2{11, 5};
            SnapCoordinator c(&d.doc);
            d.doc.objectSnapMask = 0x3B;  // crossings have their own test
            const ObjectSnapHit hit = c.resolveObject(p, base, kView);
            const Aabb2 box{p.x - 10, p.y - 10, p.x + 10, p.y + 10};
            std::vector<RankedSnapCandidate> all;
            for (const auto& e : expectedPoints(d.model, box, base, 0x3B)) {
                const Vec2 dd = (e.point - p) * kView.scale;
                all.push_back({e, dot(dd, dd)});
            }
            rankSnapCandidates(all, 1e-12);
            const double ap = c.aperture();
            const bool inside = !all.empty() && std::sqrt(all[0].distanceSq) < ap;
            const bool clearlyInside = !all.empty() && std::sqrt(all[0].distanceSq) < ap - 0.4;
            const bool clearlyOutside = all.empty() || std::sqrt(all[0].distanceSq) > ap + 0.4;
            if (clearlyInside || clearlyOutside) {
                EXPECT_EQ(hit.found, clearlyInside) << seed << " " << q;
            }
            if (!hit.found || !inside) continue;
            ++hits;
            const Vec2 hd = (hit.point - p) * kView.scale;
            EXPECT_LE(std::sqrt(dot(hd, hd)), std::sqrt(all[0].distanceSq) + 0.36) << seed << " " << q;
            // With a clear winner the hit is exactly it.
            const bool clear = all.size() == 1 || std::sqrt(all[1].distanceSq) - std::sqrt(all[0].distanceSq) > 0.4;
            if (clear) {
                EXPECT_EQ(hit.kind, all[0].candidate.kind) << seed << " " << q;
                EXPECT_LT(length(hit.point - all[0].candidate.point), 1e-5) << seed << " " << q;
            }
        }
    }
    EXPECT_GT(hits, 60);
}

}  // namespace
}  // namespace ov
