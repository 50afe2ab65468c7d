// The open tabs: ids, the two orders, cold snapshots and their restore.

#include "core/document/document_tab_stack.h"

#include <gtest/gtest.h>

#include "session_test_support.h"

namespace ov {
namespace {

using testing::fingerprint;
using testing::sampleDrawing;
using Ids = std::vector<std::uint64_t>;

// The records stand in creation order, so this shows that order apart from the MRU order.
Ids recordIds(const DocumentTabStack& s) {
    Ids ids;
    for (const DocumentTabRecord& r : s.records) ids.push_back(r.id);
    return ids;
}

// A new tab goes to the front of the MRU order. Ids keep counting up after a close, so an id held
// from a closed tab cannot come to mean another one.
TEST(DocumentTabStackTest, IdsTitlesAndOrders) {
    DocumentTabStack s;
    EXPECT_EQ(s.create(L"", {}), 1u);
    EXPECT_EQ(s.create(L"Plan", "/d/plan.ovbin"), 2u);
    EXPECT_EQ(s.record(1)->title, L"Untitled");
    EXPECT_EQ(s.record(2)->title, L"Plan");
    EXPECT_FALSE(s.record(2)->modified());
    EXPECT_EQ(s.mruOrder, (Ids{2, 1}));
    std::uint64_t next = 99;
    EXPECT_TRUE(s.close(2, &next));
    EXPECT_EQ(next, 1u);
    EXPECT_EQ(s.create(L"C", {}), 3u);  // ids are never reused
    EXPECT_EQ(s.mruOrder, (Ids{3, 1}));

    // A closed id cannot be promoted and leaves the order alone. Promoting the front tab succeeds
    // without moving anything.
    EXPECT_FALSE(s.promote(2));
    EXPECT_EQ(s.mruOrder, (Ids{3, 1}));
    EXPECT_TRUE(s.promote(3));
    EXPECT_EQ(s.mruOrder, (Ids{3, 1}));
    EXPECT_TRUE(s.promote(1));
    EXPECT_EQ(s.mruOrder, (Ids{1, 3}));

    next = 99;
    // An unknown id leaves the output as it was, hence the 99. Closing the last tab is allowed at
    // this level and reports 0, which is no tab's id; it is the session controller that refuses
    // it.
    EXPECT_FALSE(s.close(42, &next));
    EXPECT_EQ(next, 99u);
    EXPECT_TRUE(s.close(1, nullptr));
    EXPECT_TRUE(s.close(3, &next));
    EXPECT_EQ(next, 0u);
    EXPECT_TRUE(s.records.empty());
}

TEST(DocumentTabStackTest, ClosingKeepsCreationOrderAndReportsTheNextActive) {
    // The MRU order is {3, 2, 1} before each close. Closing 3 hands over to 2; closing 1 leaves 3
    // in front.
    for (const auto& [closing, expected] : {std::pair{3u, 2u}, std::pair{1u, 3u}}) {
        DocumentTabStack s;
        s.create(L"1", {});
        s.create(L"2", {});
        s.create(L"3", {});
        std::uint64_t next = 0;
        ASSERT_TRUE(s.close(closing, &next));
        EXPECT_EQ(next, expected);
        Ids left{1, 2, 3};
        left.erase(std::find(left.begin(), left.end(), closing));
        EXPECT_EQ(recordIds(s), left);
    }
}

TEST(DocumentTabStackTest, CaptureAndRestore) {
    DocumentTabStack s;
    const std::uint64_t a = s.create(L"A", "/d/a.ovbin");
    const std::uint64_t b = s.create(L"B", {});
    Document live = sampleDrawing(2);
    const auto before = fingerprint(live);

    std::string error;
    // A tab that was created but not captured has nothing to restore, and the live document must
    // come through each of these failures unchanged.
    EXPECT_FALSE(s.restore(a, live, nullptr, nullptr, nullptr, nullptr, &error));
    EXPECT_EQ(error, "document tab has no cold snapshot");
    EXPECT_FALSE(s.restore(9, live, nullptr, nullptr, nullptr, nullptr, &error));
    EXPECT_EQ(error, "document tab not found");
    EXPECT_FALSE(s.capture(9, live, {}, 0, 0, &error));
    EXPECT_EQ(error, "document tab not found");
    EXPECT_FALSE(s.captureCheckpoint(9, RevisionCheckpoint(), {}, 0, 0, &error));
    EXPECT_EQ(error, "document tab not found");
    EXPECT_EQ(fingerprint(live), before);

    const Document drawingA = sampleDrawing(5);
    const DocumentTabViewState viewA{2.5, {7, 8}, true};
    // The current serial 4 differs from the saved serial 3, so the tab counts as modified.
    ASSERT_TRUE(s.capture(a, drawingA, viewA, 4, 3, nullptr));
    EXPECT_TRUE(s.record(a)->hasColdSnapshot);
    EXPECT_TRUE(s.record(a)->modified());
    EXPECT_EQ(s.mruOrder, (Ids{b, a}));  // capture does not reorder

    // Restored twice from the same snapshot, with the same result.
    for (int round = 0; round < 2; ++round) {
        DocumentTabViewState view;
        std::filesystem::path path;
        std::uint64_t current = 0, saved = 0;
        // Restoring also makes the tab the most recent one, and it leaves the snapshot in place,
        // so the second round starts from the same bytes.
        ASSERT_TRUE(s.restore(a, live, &view, &path, &current, &saved, nullptr));
        EXPECT_EQ(fingerprint(live), fingerprint(drawingA));
        EXPECT_EQ(view.scale, 2.5);
        EXPECT_EQ(view.center, (Vec2{7, 8}));
        EXPECT_TRUE(view.gridVisible);
        EXPECT_EQ(path, "/d/a.ovbin");
        EXPECT_EQ(current, 4u);
        EXPECT_EQ(saved, 3u);
        EXPECT_EQ(s.mruOrder, (Ids{a, b}));
        EXPECT_TRUE(s.record(a)->hasColdSnapshot);
    }
    // Puts b in front again, so the order checked below can only come from the restore. Outputs
    // the caller does not need may be null.
    ASSERT_TRUE(s.promote(b));
    Document other;
    ASSERT_TRUE(s.restore(a, other, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(s.mruOrder, (Ids{a, b}));
}

TEST(DocumentTabStackTest, FailuresKeepWhatWasThere) {
    DocumentTabStack s;
    const std::uint64_t a = s.create(L"A", {});
    const std::uint64_t b = s.create(L"B", {});
    const Document first = sampleDrawing(3);
    ASSERT_TRUE(s.capture(a, first, {3, {}, false}, 2, 2, nullptr));

    // A capture that fails keeps the earlier snapshot, view and serials.
    Document broken = sampleDrawing(6);
    testing::makeUncapturable(broken);
    std::string error;
    // The view and the serials passed here must not be stored either, or the tab would pair its
    // old drawing with new values.
    EXPECT_FALSE(s.capture(a, broken, {9, {}, true}, 7, 7, &error));
    EXPECT_EQ(error, "invalid layout viewport: layout viewport has invalid paper window");
    EXPECT_EQ(s.record(a)->view.scale, 3.0);
    EXPECT_EQ(s.record(a)->currentSerial, 2u);

    // A snapshot that does not compile leaves the target and the MRU order alone.
    Document live = sampleDrawing(1);
    const auto before = fingerprint(live);
    // Works on a copy, so the snapshot of a stays intact for the last restore. The extra byte
    // leaves something over once the state has been read.
    RevisionCheckpoint damaged = s.record(a)->coldSnapshot;
    damaged.stateBytes.back() ^= 0xFF;
    damaged.stateBytes.push_back(0);
    // A checkpoint is stored without being decoded; the damage shows only on restore.
    ASSERT_TRUE(s.captureCheckpoint(b, damaged, {}, 1, 1, nullptr));
    EXPECT_FALSE(s.restore(b, live, nullptr, nullptr, nullptr, nullptr, &error));
    EXPECT_EQ(error, "revision state has trailing bytes");
    EXPECT_EQ(fingerprint(live), before);
    EXPECT_EQ(s.mruOrder, (Ids{b, a}));
    // With b already in front, a wrong promotion would not show. With a in front, a failed restore
    // that still promoted b would change the order.
    ASSERT_TRUE(s.promote(a));
    EXPECT_FALSE(s.restore(b, live, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(s.mruOrder, (Ids{a, b}));

    ASSERT_TRUE(s.restore(a, live, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(fingerprint(live), fingerprint(first));
}

}  // namespace
}  // namespace ov
