// The working box's native offers kept across edits: after each edit, undo or switch the coordinator's
// candidates and crossings equal those of a coordinator that builds everything afresh.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/document/document.h"
#include "core/document/transaction_journal.h"
#include "core/interaction/snap_coordinator.h"

namespace ov {
namespace {

const InteractionViewport kView{10.0, 1000.0, 800.0, {}};
constexpr Vec2 kPointer{0, 0};
constexpr Vec2 kBase{-30, 7};

std::vector<ObjectSnapCandidate> cachedOf(const SnapCoordinator& c) {
    std::vector<ObjectSnapCandidate> out;
    for (std::uint32_t i = 0; i < c.count(); ++i) out.push_back(c.cached(i));
    return out;
}

// The crossings of the coordinator's background search once it is done.
std::vector<ObjectSnapCandidate> crossingsOf(SnapCoordinator& c) {
    for (int i = 0; i < 5000 && c.stats().jobPending; ++i) {
        c.harvestPrecision(kPointer);
        if (c.stats().jobPending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(c.stats().jobPending);
    return c.precision();
}

bool offers(const std::vector<ObjectSnapCandidate>& list, std::uint64_t id, Vec2 point) {
    for (const ObjectSnapCandidate& c : list)
        if (c.entityId == id && c.point == point) return true;
    return false;
}

struct KeptOffersTest : ::testing::Test {
    void SetUp() override {
        other = doc.layers.create("OTHER").value_or(0);
        ASSERT_NE(other, 0u);
        EntityStyle onOther;
        onOther.layer = other;
        a = doc.geometry.addLine({-1, -1}, {1, 1}, {});
        b = doc.geometry.addLine({-1, 1}, {1, -1}, {});
        c = doc.geometry.addLine({-0.5, -1.5}, {-0.5, 1.5}, onOther);
        // A round loop: tangent points from the base point.
        std::vector<Vec2> ring;
        for (int k = 0; k < 16; ++k)
            ring.push_back({0.6 + 0.5 * std::cos(k * 0.3926990817), 0.4 + 0.5 * std::sin(k * 0.3926990817)});
        loop = doc.geometry.addPath(ring, true, EntityType::Polyline, {});
        text = doc.geometry.addText({0.2, -0.3}, "A", 0.2, 0.0, {});
        doc.geometry.addLine({50, 50}, {60, 60}, {});  // far outside the box
        std::string error;
        ASSERT_TRUE(journal.reset(doc, "start", &error)) << error;
    }

    // Builds both coordinators at the pointer and compares; the incremental one must have updated its kept
    // offers rather than built them anew when `kept` is set.
    void expectSameAsFresh(const std::string& name, bool kept) {
        const std::uint64_t updates = incremental.keptUpdates();
        incremental.rebuild(kPointer, base, kView, kAllObjectSnapKinds);
        SnapCoordinator fresh(&doc);
        fresh.rebuild(kPointer, base, kView, kAllObjectSnapKinds);
        ASSERT_TRUE(incremental.cacheValid()) << name;
        EXPECT_EQ(cachedOf(incremental), cachedOf(fresh)) << name;
        EXPECT_EQ(incremental.stats().lastBuildCapped, fresh.stats().lastBuildCapped) << name;
        EXPECT_EQ(crossingsOf(incremental), crossingsOf(fresh)) << name;
        EXPECT_EQ(incremental.keptUpdates(), updates + (kept ? 1 : 0)) << name;
    }

    void commit(const char* label) {
        std::string error;
        ASSERT_TRUE(journal.commitIfChanged(doc, label, &error)) << error;
    }

    Document doc;
    TransactionJournal journal;
    SnapCoordinator incremental{&doc};
    std::optional<Vec2> base = kBase;
    std::uint32_t other = 0;
    std::uint64_t a = 0, b = 0, c = 0, loop = 0, text = 0;
};

TEST_F(KeptOffersTest, EditsUndoAndSwitchesGiveWhatAFreshBuildGives) {
    expectSameAsFresh("first build", false);
    Mat3 shift;
    shift.m = {{{1.0, 0.0, 0.25}, {0.0, 1.0, -0.125}, {0.0, 0.0, 1.0}}};
    std::uint64_t added = 0;
    struct Case {
        const char* name;
        std::function<void()> edit;
        bool kept;  // served from the kept offers
    };
    const Case cases[] = {
        {"nothing changed", [] {}, true},
        {"line added",
         [&] {
             added = doc.geometry.addLine({-1, 0.2}, {1, 0.3}, {});
             commit("LINE");
         },
         true},
        {"line moved",
         [&] {
             ASSERT_TRUE(doc.geometry.transform(a, shift));
             commit("MOVE");
         },
         true},
        {"loop moved",
         [&] {
             ASSERT_TRUE(doc.geometry.transform(loop, shift));
             commit("MOVE");
         },
         true},
        {"line erased",
         [&] {
             ASSERT_TRUE(doc.geometry.erase(b));
             commit("ERASE");
         },
         true},
        {"text restyled onto the other layer",
         [&] {
             EntityStyle s;
             s.layer = other;
             doc.geometry.setStyle(text, s);
             commit("LAYER");
         },
         true},
        {"undo", [&] { ASSERT_TRUE(journal.undo(doc, nullptr, nullptr)); }, true},
        {"undo twice",
         [&] {
             ASSERT_TRUE(journal.undo(doc, nullptr, nullptr));
             ASSERT_TRUE(journal.undo(doc, nullptr, nullptr));
         },
         true},
        {"redo", [&] { ASSERT_TRUE(journal.redo(doc, nullptr, nullptr)); }, true},
        {"undo after the coordinator was told of an edit",
         [&] {
             ASSERT_TRUE(journal.undo(doc, nullptr, nullptr));
             incremental.documentChanged();
         },
         true},
        // A layer shown or hidden changes only what its own entities offer.
        {"other layer off", [&] { doc.layers.setOn(other, false); }, true},
        {"other layer on", [&] { doc.layers.setOn(other, true); }, true},
        {"other layer frozen", [&] { doc.layers.setFrozen(other, true); }, true},
        {"edit while frozen", [&] { ASSERT_TRUE(doc.geometry.transform(c, shift)); }, true},
        {"other layer thawed", [&] { doc.layers.setFrozen(other, false); }, true},
        // Made outside the history, the layer goes with the line's step.
        {"layer made and a line drawn on it",
         [&] {
             EntityStyle s;
             s.layer = doc.layers.create("WALLS").value_or(0);
             ASSERT_NE(s.layer, 0u);
             doc.geometry.addLine({-1, 0.4}, {1, 0.5}, s);
             commit("LINE");
         },
         true},
        {"undo of that line", [&] { ASSERT_TRUE(journal.undo(doc, nullptr, nullptr)); }, true},
        {"redo of that line", [&] { ASSERT_TRUE(journal.redo(doc, nullptr, nullptr)); }, true},
        {"a layer made and hidden under an unchanged line",
         [&] {
             EntityStyle s;
             s.layer = doc.layers.create("HIDDEN").value_or(0);
             ASSERT_NE(s.layer, 0u);
             doc.geometry.setStyle(c, s);
             commit("LAYER");
             doc.layers.setOn(s.layer, false);
         },
         true},
        // More entities of the box on the layer than are listed by layer: the box is searched for them.
        {"a layer of many lines hidden",
         [&] {
             EntityStyle s;
             s.layer = doc.layers.create("MANY").value_or(0);
             ASSERT_NE(s.layer, 0u);
             for (int k = 0; k < 300; ++k)
                 doc.geometry.addLine({-0.9 + 0.006 * k, -0.8}, {-0.9 + 0.006 * k, -0.7 + 0.001 * k}, s);
             commit("LINE");
             expectSameAsFresh("many lines drawn", true);
             doc.layers.setOn(s.layer, false);
         },
         true},
        {"that layer shown again", [&] { doc.layers.setOn(doc.layers.find("MANY").value_or(0), true); }, true},
        {"isolation",
         [&] {
             doc.isolationActive = true;
             doc.isolatedEntities = {a, loop};
         },
         false},
        {"isolation of another set", [&] { doc.isolatedEntities = {c}; }, false},
        {"isolation ends", [&] { doc.isolationActive = false; }, false},
        {"snap bounds",
         [&] {
             doc.objectSnapBoundsEnabled = true;
             doc.objectSnapBounds = {-2, -2, 0, 0};
         },
         false},
        {"snap bounds off", [&] { doc.objectSnapBoundsEnabled = false; }, false},
        {"invalidated", [&] { incremental.invalidate(); }, false},
        {"after invalidation", [] {}, true},
    };
    for (const Case& k : cases) {
        k.edit();
        expectSameAsFresh(k.name, k.kept);
    }
    EXPECT_NE(added, 0u);
}

// Far more offers in the box than the ranked list and the crossing search take, without a base point: the
// kept offers are ranked only near the front, and edits near the pointer reach into that front.
TEST_F(KeptOffersTest, ACrowdedBoxGivesWhatAFreshBuildGivesAfterEditsNearThePointer) {
    base.reset();
    std::mt19937_64 rng(83);
    std::uniform_real_distribution<double> near(-2.0, 2.0);
    const auto crowd = [&](int n, std::vector<std::uint64_t>* ids) {
        for (int i = 0; i < n; ++i) {
            const std::uint64_t id = doc.geometry.addLine({near(rng), near(rng)}, {near(rng), near(rng)}, {});
            if (ids) ids->push_back(id);
        }
    };
    std::vector<std::uint64_t> lines;
    crowd(800, &lines);
    // Ends at one distance from the pointer: ties that the ranking orders by id.
    for (int k = 0; k < 40; ++k) {
        const double t = k * 0.157079632679;
        doc.geometry.addLine({std::cos(t), std::sin(t)}, {-std::cos(t), -std::sin(t)}, {});
    }
    commit("CROWD");
    expectSameAsFresh("first build", false);

    // The lines whose ends lie nearest the pointer, nearest first.
    const auto nearest = [&](std::size_t n) {
        std::vector<std::pair<double, std::uint64_t>> byDistance;
        for (const std::uint64_t id : lines) {
            if (!doc.geometry.exists(id)) continue;
            const LineRec* r = doc.geometry.lineView(id);
            byDistance.push_back({std::min(length(r->a), length(r->b)), id});
        }
        std::sort(byDistance.begin(), byDistance.end());
        std::vector<std::uint64_t> out;
        for (std::size_t i = 0; i < n && i < byDistance.size(); ++i) out.push_back(byDistance[i].second);
        return out;
    };
    Mat3 away;
    away.m = {{{1.0, 0.0, 0.7}, {0.0, 1.0, 0.3}, {0.0, 0.0, 1.0}}};
    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    // The store keeps a bounded log of changes: the steps stay within it, so each is served from the kept offers.
    const Case cases[] = {
        {"nearest line moved",
         [&] {
             ASSERT_TRUE(doc.geometry.transform(nearest(1)[0], away));
             commit("MOVE");
         }},
        // Enough additions, step by step, for the kept lists to be laid out anew by id.
        {"first batch",
         [&] {
             crowd(690, &lines);
             commit("BATCH");
         }},
        {"second batch",
         [&] {
             crowd(690, &lines);
             commit("BATCH");
         }},
        {"nearest five erased",
         [&] {
             for (const std::uint64_t id : nearest(5)) ASSERT_TRUE(doc.geometry.erase(id));
             commit("ERASE");
         }},
        {"undo of the five", [&] { ASSERT_TRUE(journal.undo(doc, nullptr, nullptr)); }},
        {"line added at the pointer",
         [&] {
             lines.push_back(doc.geometry.addLine({0.001, 0.002}, {0.3, -0.2}, {}));
             commit("LINE");
         }},
        {"nearest ten erased",
         [&] {
             for (const std::uint64_t id : nearest(10)) ASSERT_TRUE(doc.geometry.erase(id));
             commit("ERASE");
         }},
        {"undo of the ten", [&] { ASSERT_TRUE(journal.undo(doc, nullptr, nullptr)); }},
        {"undo of the line", [&] { ASSERT_TRUE(journal.undo(doc, nullptr, nullptr)); }},
        {"redo of the line", [&] { ASSERT_TRUE(journal.redo(doc, nullptr, nullptr)); }},
        {"undo after redo", [&] { ASSERT_TRUE(journal.undo(doc, nullptr, nullptr)); }},
        // More than the ranked front holds beyond the list's capacity.
        {"nearest 700 erased",
         [&] {
             for (const std::uint64_t id : nearest(700)) ASSERT_TRUE(doc.geometry.erase(id));
             commit("ERASE");
         }},
        {"undo of the 700", [&] { ASSERT_TRUE(journal.undo(doc, nullptr, nullptr)); }},
    };
    for (const Case& k : cases) {
        k.edit();
        expectSameAsFresh(k.name, true);
    }
    EXPECT_TRUE(incremental.stats().lastBuildCapped);
    EXPECT_TRUE(incremental.stats().lastJobTruncated);
}

TEST_F(KeptOffersTest, AChangedEntityTakesItsOldOffersAwayAndAHiddenLayerItsOwn) {
    incremental.rebuild(kPointer, kBase, kView, kAllObjectSnapKinds);
    ASSERT_TRUE(offers(cachedOf(incremental), a, {-1, -1}));
    ASSERT_TRUE(offers(cachedOf(incremental), c, {-0.5, -1.5}));
    Mat3 shift;
    shift.m = {{{1.0, 0.0, 0.25}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
    ASSERT_TRUE(doc.geometry.transform(a, shift));
    incremental.rebuild(kPointer, kBase, kView, kAllObjectSnapKinds);
    EXPECT_EQ(incremental.keptUpdates(), 1u);
    EXPECT_FALSE(offers(cachedOf(incremental), a, {-1, -1}));
    EXPECT_TRUE(offers(cachedOf(incremental), a, {-0.75, -1}));

    doc.layers.setOn(other, false);
    incremental.documentChanged();
    incremental.rebuild(kPointer, kBase, kView, kAllObjectSnapKinds);
    for (const ObjectSnapCandidate& o : cachedOf(incremental)) EXPECT_NE(o.entityId, c);
}

TEST_F(KeptOffersTest, AMovedWorkingBoxBuildsAfresh) {
    incremental.rebuild(kPointer, kBase, kView, kAllObjectSnapKinds);
    doc.geometry.addLine({-2, 0}, {2, 0.1}, {});
    incremental.rebuild(Vec2{0.5, 0}, kBase, kView, kAllObjectSnapKinds);
    EXPECT_EQ(incremental.keptUpdates(), 0u);
    InteractionViewport zoomed = kView;
    zoomed.scale = 20.0;
    incremental.rebuild(Vec2{0.5, 0}, kBase, zoomed, kAllObjectSnapKinds);
    EXPECT_EQ(incremental.keptUpdates(), 0u);
    incremental.rebuild(Vec2{0.5, 0}, kBase, zoomed, kAllObjectSnapKinds & ~1u);
    EXPECT_EQ(incremental.keptUpdates(), 0u);
    // The same box again, with another base point: served from the kept offers.
    incremental.rebuild(Vec2{0.5, 0}, Vec2{3, 3}, zoomed, kAllObjectSnapKinds & ~1u);
    EXPECT_EQ(incremental.keptUpdates(), 1u);
    // Without a base point no round loop was fitted: one appearing builds afresh.
    incremental.rebuild(Vec2{0.5, 0}, std::nullopt, zoomed, kAllObjectSnapKinds & ~1u);
    incremental.rebuild(Vec2{0.5, 0}, Vec2{3, 3}, zoomed, kAllObjectSnapKinds & ~1u);
    EXPECT_EQ(incremental.keptUpdates(), 1u);
}

}  // namespace
}  // namespace ov
