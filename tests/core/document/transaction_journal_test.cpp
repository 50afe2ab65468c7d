// The undo history of one document: recording, undo and redo, id watermarks and the memory bounds.

#include "core/document/transaction_journal.h"

#include "core/document/document_compiler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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
    // The line step holds the one entity it added; the snap step no entity. The blocks and layers, unchanged,
    // are one copy for all three states.
    EXPECT_EQ(j.checkpoints[1].step.entries.size(), 1u);
    EXPECT_TRUE(j.checkpoints[2].step.empty());
    EXPECT_EQ(j.checkpoints[2].carried->blocks, j.checkpoints[0].carried->blocks);
    EXPECT_EQ(j.checkpoints[2].carried->layers, j.checkpoints[0].carried->layers);
    EXPECT_EQ(j.checkpoints[1].carried, j.checkpoints[0].carried);
    std::uint64_t sum = 0;
    for (const TransactionJournal::Checkpoint& c : j.checkpoints) sum += c.bytes;
    EXPECT_EQ(j.bytes(), sum);

    // An edit reverted by hand is found equal by state and recorded as nothing.
    const std::uint64_t id = d.geometry.addLine({0, 0}, {1, 0}, {});
    d.geometry.erase(id);
    const Mat3 there = Mat3::translation(3, 0), back = Mat3::translation(-3, 0);
    d.geometry.transform(1, there);
    d.geometry.transform(1, back);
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

    // An edit not committed yet is dropped by an undo, which starts from the current state.
    d.geometry.addLine({5, 5}, {6, 6}, {});
    ASSERT_TRUE(j.undo(d, nullptr, nullptr));
    EXPECT_EQ(fingerprint(d), s1);

    TransactionJournal empty;
    EXPECT_FALSE(empty.undo(d, nullptr, &error));
    EXPECT_EQ(error, "nothing to undo");
    EXPECT_FALSE(empty.redo(d, nullptr, &error));
    EXPECT_EQ(error, "nothing to redo");
}

// An edit left half done goes back whole: geometry, carried state and blocks, while the history and its
// redo tail stay as they were and ids handed out meanwhile are not handed out again.
TEST(TransactionJournalTest, RevertDropsWhatChangedSinceTheCurrentState) {
    Document d = sampleDrawing();
    TransactionJournal j;
    ASSERT_TRUE(j.reset(d, "base", nullptr));
    d.geometry.addLine({0, 0}, {9, 9}, {});
    ASSERT_TRUE(j.commitIfChanged(d, "first", nullptr));
    d.textHeight = 7;
    ASSERT_TRUE(j.commitIfChanged(d, "second", nullptr));
    ASSERT_TRUE(j.undo(d, nullptr, nullptr));
    const auto current = fingerprint(d);
    const std::size_t steps = j.checkpoints.size();

    const std::uint64_t added = d.geometry.addLine({5, 5}, {6, 6}, {});
    d.geometry.transform(1, Mat3::translation(4, 0));
    d.geometry.erase(2);
    d.ltscale = 9;
    const std::uint64_t ids[] = {added};
    d.blocks.define("HALF", ids);
    std::string error;
    ASSERT_TRUE(j.revert(d, &error)) << error;
    EXPECT_EQ(fingerprint(d), current);
    EXPECT_FALSE(d.geometry.exists(added));
    EXPECT_EQ(j.checkpoints.size(), steps);
    EXPECT_EQ(j.cursor, 1u);
    EXPECT_GT(d.geometry.addLine({0, 0}, {1, 0}, {}), added);
    // Recording goes on from the current state: what follows commits and undoes as usual.
    ASSERT_TRUE(j.revert(d, nullptr));
    EXPECT_EQ(fingerprint(d), current);
    ASSERT_TRUE(j.redo(d, nullptr, nullptr));
    EXPECT_EQ(d.textHeight, 7);

    TransactionJournal empty;
    EXPECT_FALSE(empty.revert(d, &error));
}

// The drawing's own linetypes are a part of its state: undo and redo bring back the table a step had, and
// steps that did not change it share one copy. Entities keep the codes that name its entries.
TEST(TransactionJournalTest, TheDrawingsLinetypesComeBackWithTheirSteps) {
    Document d = sampleDrawing();
    const EntityLinetype zig = *d.linetypes.define("Zig", "", {1, -1});
    TransactionJournal j;
    ASSERT_TRUE(j.reset(d, "base", nullptr));
    const std::uint64_t line = d.geometry.addLine({0, 0}, {9, 9}, {0xFFFFFF, 0, 1, zig, 1.0f});
    ASSERT_TRUE(j.commitIfChanged(d, "line", nullptr));
    EXPECT_EQ(j.checkpoints[1].carried->linetypes, j.checkpoints[0].carried->linetypes);
    d.linetypes.define("ZIG", "", {5, -5});
    ASSERT_TRUE(j.commitIfChanged(d, "redefined", nullptr));
    ASSERT_EQ(j.checkpoints.size(), 3u);
    const DrawingLinetypeTable redefined = d.linetypes;

    ASSERT_TRUE(j.undo(d, nullptr, nullptr));
    ASSERT_EQ(d.linetypes.size(), 1u);
    EXPECT_EQ(d.linetypes.at(0).pattern, (std::vector<double>{1, -1}));
    EXPECT_EQ(d.geometry.styleOf(line).linetype, zig);
    ASSERT_TRUE(j.undo(d, nullptr, nullptr));
    EXPECT_FALSE(d.geometry.exists(line));
    ASSERT_TRUE(j.redo(d, nullptr, nullptr));
    ASSERT_TRUE(j.redo(d, nullptr, nullptr));
    EXPECT_EQ(d.linetypes, redefined);

    // A checkpoint of the whole document carries the table too.
    RevisionCheckpoint checkpoint;
    std::string error;
    ASSERT_TRUE(DocumentCompiler::capture(d, checkpoint, &error)) << error;
    Document rebuilt;
    ASSERT_TRUE(DocumentCompiler::compile(checkpoint, rebuilt, &error)) << error;
    EXPECT_EQ(rebuilt.linetypes, redefined);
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

TEST(TransactionJournalTest, FailedRebuildChangesNothing) {
    Document d = sampleDrawing();
    TransactionJournal j;
    ASSERT_TRUE(j.reset(d, "base", nullptr));
    d.geometry.addLine({0, 0}, {9, 9}, {});
    ASSERT_TRUE(j.commitIfChanged(d, "line", nullptr));
    auto broken = std::make_shared<CarriedState>(*j.checkpoints[0].carried);
    broken->stateBytes = std::make_shared<const std::vector<unsigned char>>(3);
    j.checkpoints[0].carried = broken;
    d.geometry.addLine({1, 1}, {2, 2}, {});  // not committed: it must survive the failed undo too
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
    ASSERT_TRUE(j.commitIfChanged(d, "kept", nullptr));  // the uncommitted line is still recorded
    EXPECT_EQ(j.checkpoints.back().step.entries.size(), 1u);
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

    Document large = sampleDrawing(20000);
    TransactionJournal j;  // 96
    ASSERT_TRUE(j.reset(large, "base", nullptr));
    for (int i = 1; i <= 96; ++i) {
        large.textHeight = 100 + i;
        ASSERT_TRUE(j.commitIfChanged(large, "step " + std::to_string(i), nullptr));
    }
    ASSERT_EQ(j.checkpoints.size(), 96u);
    EXPECT_EQ(j.checkpoints.front().label, "step 1");
    EXPECT_EQ(j.cursor, 95u);
    int undone = 0;
    while (j.undo(large, nullptr, nullptr)) ++undone;
    EXPECT_EQ(undone, 95);
    EXPECT_EQ(large.textHeight, 101.0);
    EXPECT_EQ(large.geometry.liveCount(), 20001u);
}

// Steps that move every line of a drawing hold every line: the byte bound drops the oldest of them.
TEST(TransactionJournalTest, ByteBound) {
    Document d = sampleDrawing(20000);
    TransactionJournal j;
    ASSERT_TRUE(j.reset(d, "base", nullptr));
    const auto moveAll = [&](double dx) {
        for (const std::uint64_t id : d.geometry.allIds()) d.geometry.transform(id, Mat3::translation(dx, 0));
    };
    moveAll(1);
    ASSERT_TRUE(j.commitIfChanged(d, "move", nullptr));
    const std::uint64_t step = j.checkpoints[1].bytes;
    ASSERT_GT(step, 20000u * sizeof(LineRec));
    j.maxBytes = j.bytes() + step + step / 2;  // room for this step and one more
    std::vector<std::vector<unsigned char>> states{fingerprint(d)};
    for (int i = 2; i <= 6; ++i) {
        moveAll(1);
        ASSERT_TRUE(j.commitIfChanged(d, "move " + std::to_string(i), nullptr));
        EXPECT_LE(j.bytes(), j.maxBytes);
        EXPECT_EQ(j.cursor, j.checkpoints.size() - 1);
        states.push_back(fingerprint(d));
    }
    ASSERT_EQ(j.checkpoints.size(), 3u);
    EXPECT_EQ(j.checkpoints.front().label, "move 4");
    EXPECT_TRUE(j.checkpoints.front().step.empty());
    ASSERT_TRUE(j.undo(d, nullptr, nullptr));
    ASSERT_TRUE(j.undo(d, nullptr, nullptr));
    EXPECT_EQ(fingerprint(d), states[3]);
    EXPECT_FALSE(j.undo(d, nullptr, nullptr));

    // The newest state stays even when its step alone is over the bound.
    ASSERT_TRUE(j.redo(d, nullptr, nullptr));
    j.maxBytes = 1;
    moveAll(1);
    ASSERT_TRUE(j.commitIfChanged(d, "big", nullptr));
    ASSERT_EQ(j.checkpoints.size(), 1u);
    EXPECT_EQ(j.checkpoints[0].label, "big");
    EXPECT_EQ(j.cursor, 0u);
    EXPECT_GT(j.bytes(), j.maxBytes);
}

// 200,000 entities, 160 MB of drawing file: the history used to keep whole copies, so the 256 MiB held
// the latest state alone and drawing one line left nothing to undo. Now a hundred steps cost what they
// changed, and each one goes back.
TEST(TransactionJournalTest, LargeDrawingKeepsAHundredSteps) {
    Document d;
    GeometryReserveHint hint;
    hint.entities = hint.paths = 200000;
    hint.arenaPoints = 200000 * 48;
    d.geometry.reserve(hint);
    std::vector<Vec2> ring(48);
    for (int i = 0; i < 200000; ++i) {
        const double x = (i % 500) * 10.0, y = (i / 500) * 10.0;
        for (std::size_t k = 0; k < ring.size(); ++k) ring[k] = {x + std::cos(k * 0.13), y + std::sin(k * 0.13)};
        d.geometry.addPath(ring, false, EntityType::Polyline, d.currentEntityStyle());
    }
    TransactionJournal j(200);
    ASSERT_TRUE(j.reset(d, "base", nullptr));
    EXPECT_LT(j.bytes(), 64u * 1024);  // the base state holds no copy of the drawing
    for (int i = 0; i < 120; ++i) {
        d.geometry.addLine({-1.0 * i, 0}, {-1.0 * i, 5}, d.currentEntityStyle());
        ASSERT_TRUE(j.commitIfChanged(d, "LINE", nullptr));
    }
    ASSERT_EQ(j.checkpoints.size(), 121u);
    EXPECT_LT(j.bytes(), 1u << 20);
    std::string error;
    for (int i = 120; i > 0; --i) {
        ASSERT_TRUE(j.undo(d, nullptr, &error)) << i << ": " << error;
        EXPECT_EQ(d.geometry.liveCount(), 200000u + i - 1);
    }
    EXPECT_FALSE(j.undo(d, nullptr, &error));
    EXPECT_EQ(error, "nothing to undo");
}

// A store that cannot say what it changed (lists rebuilt by hand, or not recording for this history): a
// commit starts the history anew from the document, and undo refuses rather than guessing.
TEST(TransactionJournalTest, ChangesTheRecordingCannotFollow) {
    Document d = sampleDrawing();
    TransactionJournal j;
    ASSERT_TRUE(j.reset(d, "base", nullptr));
    d.geometry.addLine({0, 0}, {1, 1}, {});
    ASSERT_TRUE(j.commitIfChanged(d, "line", nullptr));
    d.geometry.lines.front().a = {7, 7};
    d.geometry.rebuildRefs();
    d.textHeight = 3;
    ASSERT_TRUE(j.commitIfChanged(d, "rebuilt", nullptr));
    ASSERT_EQ(j.checkpoints.size(), 1u);
    EXPECT_EQ(j.checkpoints[0].label, "rebuilt");
    std::string error;
    EXPECT_FALSE(j.undo(d, nullptr, &error));
    EXPECT_EQ(error, "nothing to undo");

    d.geometry.addLine({0, 0}, {2, 2}, {});
    ASSERT_TRUE(j.commitIfChanged(d, "line", nullptr));
    d.geometry.startRecording(0);
    const auto live = fingerprint(d);
    EXPECT_FALSE(j.undo(d, nullptr, &error));
    EXPECT_EQ(error, "the drawing was changed where its undo history could not follow");
    EXPECT_EQ(fingerprint(d), live);
}

// Random edits of every part of a document, committed or not, undone and redone, through tab switches and
// wholesale replacements: each state the journal goes back to is byte for byte the state it recorded.
TEST(TransactionJournalTest, RandomizedAgainstFullCopies) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
        const auto real = [&] { return std::uniform_real_distribution<double>(-100, 100)(rng); };
        const auto whole = [&] { return static_cast<double>(pick(200)) - 100; };
        Document d = sampleDrawing(20);
        TransactionJournal j(12);
        ASSERT_TRUE(j.reset(d, "base", nullptr));
        std::vector<std::vector<unsigned char>> states{fingerprint(d)};
        std::size_t cursor = 0;

        const auto edit = [&](Document& doc) {
            const std::vector<std::uint64_t> ids = doc.geometry.allIds();
            const std::uint64_t id = ids.empty() ? 0 : ids[pick(ids.size())];
            switch (pick(11)) {
                case 0: doc.geometry.addLine({real(), real()}, {real(), real()}, doc.currentEntityStyle()); break;
                case 1: {
                    // A cold snapshot samples a polyline anew from its vertices, which a transform maps without the
                    // rounding it gives the points: straight, on whole numbers and moved by whole numbers, both
                    // come out the same through the tab switches below.
                    const std::vector<PolylineVertex> v{{{whole(), 0}, 0, 0.5, 0}, {{whole(), 50}, 0, 1, 1}};
                    doc.geometry.addPolyline(v, false, doc.currentEntityStyle());
                    break;
                }
                case 2: doc.geometry.addText({real(), real()}, "note", 2.5, 0, doc.currentEntityStyle()); break;
                case 3: doc.geometry.erase(id); break;
                case 4: doc.geometry.transform(id, Mat3::translation(whole(), whole())); break;
                case 5: {
                    EntityStyle style = doc.geometry.styleOf(id);
                    style.color = static_cast<std::uint32_t>(pick(0xFFFFFF));
                    style.linetypeScale = 0.5f + static_cast<float>(pick(4));
                    doc.geometry.setStyle(id, style);
                    break;
                }
                case 6: {
                    const auto layer = doc.layers.create("L" + std::to_string(pick(1000)));
                    if (layer) doc.layers.setColor(*layer, static_cast<std::uint32_t>(pick(0xFFFFFF)));
                    break;
                }
                case 7: {
                    const std::uint64_t e[] = {doc.geometry.addLine({0, 0}, {0, 3}, doc.currentEntityStyle())};
                    const std::uint32_t def = doc.blocks.define("B" + std::to_string(pick(1000)), e, doc.geometry, -1);
                    doc.blocks.instantiate(def, {{real(), real()}, {1, 0}, {0, 1}}, 0, 0, "");
                    break;
                }
                case 8: doc.textHeight = 1 + static_cast<double>(pick(50)); break;
                case 9: doc.ltscale = 1 + static_cast<double>(pick(4)); break;
                default: doc.entitySolarHeights[id] = 1 + static_cast<double>(pick(9)); break;
            }
        };

        // The model follows the journal's own verdict on whether a commit recorded a state.
        const auto commit = [&](const char* label) {
            const std::uint64_t before = j.currentSequence();
            ASSERT_TRUE(j.commitIfChanged(d, label, nullptr));
            if (j.currentSequence() == before) return;
            states.resize(cursor + 1);
            states.push_back(fingerprint(d));
            if (states.size() > 12) states.erase(states.begin());
            cursor = states.size() - 1;
        };

        for (int op = 0; op < 300; ++op) {
            SCOPED_TRACE("op " + std::to_string(op));
            const std::size_t kind = pick(10);
            if (kind <= 3) {
                for (std::size_t n = 1 + pick(3); n > 0; --n) edit(d);
                commit("edit");
            } else if (kind == 4 || kind == 5) {
                if (pick(3) == 0) edit(d);  // not committed: undo and redo start from the current state
                const bool back = kind == 4;
                const bool possible = back ? cursor > 0 : cursor + 1 < states.size();
                std::string error;
                ASSERT_EQ(back ? j.undo(d, nullptr, &error) : j.redo(d, nullptr, &error), possible) << error;
                if (possible) {
                    cursor = back ? cursor - 1 : cursor + 1;
                    ASSERT_EQ(fingerprint(d), states[cursor]);
                }
            } else if (kind == 6) {
                // The tab goes cold and comes back rebuilt from its snapshot.
                if (pick(2) == 0) edit(d);
                RevisionCheckpoint snapshot;
                ASSERT_TRUE(DocumentCompiler::capture(d, snapshot, nullptr));
                j.extendWatermark(d);
                j.suspend(d);
                Document rebuilt;
                ASSERT_TRUE(DocumentCompiler::compile(snapshot, rebuilt, nullptr));
                j.applyWatermark(rebuilt);
                d = std::move(rebuilt);
                j.resume(d);
            } else if (kind == 7) {
                // The drawing replaced by an edited copy of itself, as the promotion of an imported drawing does.
                Document copy = d;
                edit(copy);
                d = std::move(copy);
                commit("replaced");
            } else {
                commit("idle");
            }
            ASSERT_EQ(j.checkpoints.size(), states.size());
            ASSERT_EQ(j.cursor, cursor);
        }
        commit("last");
        // Every state the history holds, from the newest back to the oldest and forward again.
        while (cursor > 0) {
            ASSERT_TRUE(j.undo(d, nullptr, nullptr));
            ASSERT_EQ(fingerprint(d), states[--cursor]);
        }
        while (cursor + 1 < states.size()) {
            ASSERT_TRUE(j.redo(d, nullptr, nullptr));
            ASSERT_EQ(fingerprint(d), states[++cursor]);
        }
    }
}

}  // namespace
}  // namespace ov
