// The undo history of one document: recording, undo and redo, id watermarks and the memory bounds.

#include "core/document/transaction_journal.h"

#include <gtest/gtest.h>

#include <string>

#include "session_test_support.h"

namespace ov {
namespace {

using testing::fingerprint;
using testing::sampleDrawing;

TEST(TransactionJournalTest, RecordsOnlyWhatChanged) {
    Document d = sampleDrawing();
    TransactionJournal j;
    ASSERT_TRUE(j.reset(d, "base", nullptr));
    EXPECT_EQ(j.checkpoints.size(), 1u);
    EXPECT_EQ(j.currentSequence(), 1u);
    EXPECT_TRUE(j.commitIfChanged(d, "nothing", nullptr));
    EXPECT_EQ(j.checkpoints.size(), 1u);

    d.geometry.addLine({0, 0}, {9, 9}, {});
    ASSERT_TRUE(j.commitIfChanged(d, "line", nullptr));
    d.snapSpacing = 5;
    ASSERT_TRUE(j.commitIfChanged(d, "snap", nullptr));
    ASSERT_EQ(j.checkpoints.size(), 3u);
    EXPECT_EQ(j.cursor, 2u);
    EXPECT_EQ(j.checkpoints[2].sequence, 3u);
    // Only a setting changed: the native bytes were taken over from the checkpoint before.
    EXPECT_EQ(j.checkpoints[2].nativeBytes, j.checkpoints[1].nativeBytes);
    EXPECT_EQ(j.bytes(), [&] {
        std::uint64_t sum = 0;
        for (const RevisionCheckpoint& c : j.checkpoints)
            sum += c.nativeBytes.size() + c.nativeKey.size() + c.stateBytes.size();
        return sum;
    }());

    // An edit reverted by hand is found equal by state and recorded as nothing.
    const std::uint64_t id = d.geometry.addLine({0, 0}, {1, 0}, {});
    d.geometry.erase(id);
    ASSERT_TRUE(j.commitIfChanged(d, "reverted", nullptr));
    EXPECT_EQ(j.checkpoints.size(), 3u);
}

TEST(TransactionJournalTest, UndoRedoAndTheRedoTail) {
    Document d = sampleDrawing();
    TransactionJournal j;
    ASSERT_TRUE(j.reset(d, "base", nullptr));
    const auto s0 = fingerprint(d);
    d.geometry.addLine({0, 0}, {9, 9}, {});
    ASSERT_TRUE(j.commitIfChanged(d, "first", nullptr));
    const auto s1 = fingerprint(d);
    d.textHeight = 10;
    ASSERT_TRUE(j.commitIfChanged(d, "second", nullptr));
    const auto s2 = fingerprint(d);

    std::string label, error;
    ASSERT_TRUE(j.undo(d, &label, &error));
    EXPECT_EQ(label, "first");  // the state the document is in now
    EXPECT_EQ(fingerprint(d), s1);
    ASSERT_TRUE(j.undo(d, &label, nullptr));
    EXPECT_EQ(label, "base");
    EXPECT_EQ(fingerprint(d), s0);
    EXPECT_FALSE(j.undo(d, &label, &error));
    EXPECT_EQ(error, "nothing to undo");
    EXPECT_EQ(label, "base");

    // An unchanged commit after undo keeps the redo tail.
    ASSERT_TRUE(j.commitIfChanged(d, "idle", nullptr));
    EXPECT_EQ(j.checkpoints.size(), 3u);
    ASSERT_TRUE(j.redo(d, &label, nullptr));
    EXPECT_EQ(label, "first");  // the step redone
    ASSERT_TRUE(j.redo(d, &label, nullptr));
    EXPECT_EQ(label, "second");
    EXPECT_EQ(fingerprint(d), s2);
    EXPECT_FALSE(j.redo(d, &label, &error));
    EXPECT_EQ(error, "nothing to redo");

    // A changed commit after undo drops the tail.
    ASSERT_TRUE(j.undo(d, nullptr, nullptr));
    d.ltscale = 3;
    ASSERT_TRUE(j.commitIfChanged(d, "branch", nullptr));
    ASSERT_EQ(j.checkpoints.size(), 3u);
    EXPECT_EQ(j.checkpoints[2].label, "branch");
    EXPECT_EQ(j.checkpoints[2].sequence, 4u);  // sequences never repeat
    EXPECT_FALSE(j.redo(d, nullptr, nullptr));

    TransactionJournal empty;
    EXPECT_FALSE(empty.undo(d, nullptr, &error));
    EXPECT_EQ(error, "nothing to undo");
    EXPECT_FALSE(empty.redo(d, nullptr, &error));
    EXPECT_EQ(error, "nothing to redo");
}

TEST(TransactionJournalTest, UndoneIdsAreNeverHandedOutAgain) {
    Document d;
    for (int i = 0; i < 4; ++i) d.geometry.addLine({0, 0}, {1, 1}, {});
    TransactionJournal j;
    ASSERT_TRUE(j.reset(d, "base", nullptr));
    ASSERT_EQ(d.geometry.nextId, 5u);
    d.geometry.addLine({0, 0}, {2, 2}, {});
    const std::uint64_t ids[] = {1};
    const std::uint32_t def = d.blocks.define("B", ids);
    const std::uint64_t inst = d.blocks.instantiate(def, {}, 0, 0, "");
    const BlockManager before = d.blocks;
    ASSERT_TRUE(j.commitIfChanged(d, "add", nullptr));
    ASSERT_TRUE(j.undo(d, nullptr, nullptr));

    EXPECT_EQ(d.geometry.nextId, 6u);
    EXPECT_EQ(d.geometry.addLine({0, 0}, {3, 3}, {}), 6u);
    EXPECT_EQ(d.blocks.nextDefinitionId, before.nextDefinitionId);
    EXPECT_EQ(d.blocks.nextComponentId, before.nextComponentId);
    EXPECT_EQ(d.blocks.nextInstanceId, before.nextInstanceId);
    EXPECT_EQ(d.blocks.nextSequence, before.nextSequence);
    EXPECT_EQ(d.blocks.nextBranch, before.nextBranch);
    EXPECT_GT(d.blocks.defineEmpty("C", "", {}), def);
    EXPECT_GT(d.blocks.instantiate(def + 1, {}, 0, 0, ""), inst);
}

TEST(TransactionJournalTest, FailedCompileChangesNothing) {
    Document d = sampleDrawing();
    TransactionJournal j;
    ASSERT_TRUE(j.reset(d, "base", nullptr));
    d.geometry.addLine({0, 0}, {9, 9}, {});
    ASSERT_TRUE(j.commitIfChanged(d, "line", nullptr));
    j.checkpoints[0].stateBytes.resize(3);
    const auto live = fingerprint(d);
    const std::uint64_t stamp = d.geometry.mutationStamp;
    const auto key = j.currentKey;

    std::string error;
    EXPECT_FALSE(j.undo(d, nullptr, &error));
    EXPECT_EQ(error, "revision state bytecode is too small");
    EXPECT_EQ(fingerprint(d), live);
    EXPECT_EQ(d.geometry.mutationStamp, stamp);
    EXPECT_EQ(j.cursor, 1u);
    EXPECT_EQ(j.currentKey, key);
}

TEST(TransactionJournalTest, CaptureFailureKeepsTheHistory) {
    Document d = sampleDrawing();
    TransactionJournal j;
    ASSERT_TRUE(j.reset(d, "base", nullptr));
    const auto key = j.currentKey;
    testing::makeUncapturable(d);
    std::string error;
    EXPECT_FALSE(j.commitIfChanged(d, "broken", &error));
    EXPECT_EQ(error, "invalid layout viewport: layout viewport has invalid paper window");
    EXPECT_EQ(j.checkpoints.size(), 1u);
    EXPECT_EQ(j.currentKey, key);
    EXPECT_FALSE(j.reset(d, "again", nullptr));
    EXPECT_EQ(j.checkpoints.size(), 1u);
    EXPECT_EQ(j.checkpoints[0].label, "base");
}

TEST(TransactionJournalTest, CheckpointCountBound) {
    Document d;
    TransactionJournal one(1);
    ASSERT_TRUE(one.reset(d, "base", nullptr));
    d.textHeight = 1;
    ASSERT_TRUE(one.commitIfChanged(d, "a", nullptr));
    EXPECT_EQ(one.checkpoints.size(), 1u);
    std::string error;
    EXPECT_FALSE(one.undo(d, nullptr, &error));
    EXPECT_EQ(error, "nothing to undo");

    // On a drawing of a megabyte or so 96 checkpoints stay within the byte bound: the count binds.
    Document large = sampleDrawing(20000);
    TransactionJournal j;  // 96
    ASSERT_TRUE(j.reset(large, "base", nullptr));
    ASSERT_GT(j.bytes(), 1u << 20);
    for (int i = 1; i <= 96; ++i) {
        large.textHeight = 100 + i;
        ASSERT_TRUE(j.commitIfChanged(large, "step " + std::to_string(i), nullptr));
    }
    ASSERT_EQ(j.checkpoints.size(), 96u);
    EXPECT_LE(j.bytes(), TransactionJournal::kMaxBytes);
    EXPECT_EQ(j.checkpoints.front().label, "step 1");
    EXPECT_EQ(j.cursor, 95u);
    int undone = 0;
    while (j.undo(large, nullptr, nullptr)) ++undone;
    EXPECT_EQ(undone, 95);
    EXPECT_EQ(large.textHeight, 101.0);
    EXPECT_EQ(large.geometry.liveCount(), 20001u);
}

// A large drawing whose checkpoints pass the byte bound. Only settings change between commits, so each
// checkpoint copies the native bytes of the one before instead of encoding the drawing again.
TEST(TransactionJournalTest, ByteBoundOnALargeDrawing) {
    Document d = sampleDrawing(400000);
    TransactionJournal j;
    ASSERT_TRUE(j.reset(d, "base", nullptr));
    const std::uint64_t one = j.bytes();
    ASSERT_GT(one, 16u << 20);
    const std::uint64_t fit = TransactionJournal::kMaxBytes / one;  // checkpoints that fit
    for (std::uint64_t i = 1; i <= fit + 3; ++i) {
        d.textHeight = static_cast<double>(i);
        ASSERT_TRUE(j.commitIfChanged(d, "step", nullptr));
        EXPECT_LE(j.bytes(), TransactionJournal::kMaxBytes);
        EXPECT_EQ(j.cursor, j.checkpoints.size() - 1);
    }
    EXPECT_EQ(j.checkpoints.size(), fit);
    EXPECT_EQ(j.checkpoints.front().sequence, 5u);  // the baseline and the first three steps were dropped
    EXPECT_EQ(j.checkpoints.back().nativeBytes, j.checkpoints.front().nativeBytes);

    // The newest checkpoint stays even alone above the bound. Its native bytes are made that large by
    // hand; the next commit changes only a setting, so it copies them.
    TransactionJournal tiny;
    Document small;
    ASSERT_TRUE(tiny.reset(small, "base", nullptr));
    small.textHeight = 1;
    ASSERT_TRUE(tiny.commitIfChanged(small, "big", nullptr));
    tiny.checkpoints[1].nativeBytes.resize(TransactionJournal::kMaxBytes + 1);
    small.textHeight = 2;
    ASSERT_TRUE(tiny.commitIfChanged(small, "next", nullptr));
    ASSERT_EQ(tiny.checkpoints.size(), 1u);
    EXPECT_EQ(tiny.checkpoints[0].label, "next");
    EXPECT_GT(tiny.bytes(), TransactionJournal::kMaxBytes);
    EXPECT_EQ(tiny.cursor, 0u);
}

}  // namespace
}  // namespace ov
