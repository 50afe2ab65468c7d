// The mutation journal: hand-built journals replayed at open, records written by commits, and
// what a failed append leaves behind.

#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "orvadb/database.h"
#include "orvadb_test_util.h"

namespace orvadb::test {
namespace {

// Writes checkpoint and journal files by hand, opens a database on them and checks either the
// replayed state or the exact error text. The fixture's open_with() does this for the replay
// tests; the later tests make commits of their own and look at the journal's bytes, size or
// existence. Replay goes on from the checkpoint's generation, one generation per record. Tests
// that limit the file size run in a forked child, because the limit holds for the whole process.
constexpr std::uint64_t kCache = 2097152;

std::uint64_t dbl(double d) { return std::bit_cast<std::uint64_t>(d); }

// Checkpoint of (a: i64, b: f64) with rows (10 * (r + 1), r + 1.5).
CheckpointContent base_checkpoint(std::size_t rows = 2, std::uint64_t generation = 0) {
    // The field type is a number here, 0 for i64 and 2 for f64, the same as the position of that
    // type in Value. The default two rows are (10, 1.5) and (20, 2.5).
    CheckpointContent s;
    s.generation = generation;
    s.fields = {{0, "a"}, {2, "b"}};
    for (std::size_t r = 0; r < rows; ++r) {
        s.rows.push_back({10 * (r + 1), dbl(static_cast<double>(r) + 1.5)});
        s.alive.push_back(1);
    }
    return s;
}

// phys and live are the row counts expected after the ops have been applied, not before: one
// append to two live rows gives rec(1, 3, 3, ...). Replay refuses a record whose counts differ
// from its result.
RecordContent rec(std::uint64_t gen, std::uint64_t phys, std::uint64_t live,
                  std::vector<std::vector<std::uint64_t>> ops) {
    RecordContent r;
    r.generation = gen;
    r.physical_rows = phys;
    r.live_rows = live;
    r.ops = std::move(ops);
    return r;
}

class OrvadbJournal : public ::testing::Test {
protected:
    std::filesystem::path path() const { return dir_ / "j.ovdb"; }
    std::string journal() const { return sibling(path(), ".journal"); }

    // Writes the files and opens the database; returns the open error or "<no error>".
    std::string open_with(const CheckpointContent& checkpoint, const Bytes& journal_bytes) {
        write_bytes(path(), checkpoint_image(checkpoint));
        write_bytes(journal(), journal_bytes);
        // If opening throws, the assignment is not reached and db_ stays empty, so snap() may be
        // called only after "<no error>". The empty field list makes the database take its columns
        // from the checkpoint.
        db_.reset();
        return error_of([&] { db_ = std::make_unique<Database>(path(), std::vector<Field>{}, kCache); });
    }
    Snapshot snap() const { return db_->snapshot(); }

    // Declared before db_, so that the database is destroyed first.
    TempDir dir_;
    std::unique_ptr<Database> db_;
};

TEST_F(OrvadbJournal, TornTailsAreCutAndTheRestApplied) {
    const Bytes r1 = journal_record(rec(1, 3, 3, {append_op(2, {30, dbl(3.5)})}));
    const Bytes r2 = journal_record(rec(2, 3, 2, {erase_op(0)}));
    // r1 is 96 bytes and r2 is 80: seven header words, the mutation words and the checksum. The
    // short copy ends after 75 bytes; the other keeps its full length with one checksum bit
    // flipped.
    Bytes r2_short(r2.begin(), r2.end() - 5);
    Bytes r2_bad_sum = r2;
    r2_bad_sum.back() ^= 0x40;
    struct Case {
        const char* name;
        Bytes journal;
        std::uint64_t kept_bytes;
        std::uint64_t generation;
    };
    const std::vector<Case> cases{
        {"empty journal", {}, 0, 0},
        {"10 stray bytes", Bytes(10, 'q'), 0, 0},
        {"record and 10 stray bytes", concat({r1, Bytes(10, 'q')}), r1.size(), 1},
        {"last record runs past the end", concat({r1, r2_short}), r1.size(), 1},
        {"last record fails its checksum", concat({r1, r2_bad_sum}), r1.size(), 1},
        {"zero-filled block after a record", concat({r1, Bytes(4096, 0)}), r1.size(), 1},
        {"two clean records", concat({r1, r2}), r1.size() + r2.size(), 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(open_with(base_checkpoint(), c.journal), "<no error>") << c.name;
        EXPECT_EQ(std::filesystem::file_size(journal()), c.kept_bytes) << c.name;
        EXPECT_EQ(snap().generation(), c.generation) << c.name;
        if (c.generation >= 1) {
            EXPECT_EQ(std::get<std::int64_t>(snap().get(2, 0)), 30) << c.name;
        }
        // The repaired journal takes further commits.
        {
            Transaction t = db_->transaction();
            t.update(1, 1, Value{7.0});
            t.commit();
        }
        // Opening again shows that the new record was written straight after the kept bytes;
        // leftovers in between would keep the replay from reaching it.
        db_.reset();
        db_ = std::make_unique<Database>(path(), std::vector<Field>{}, kCache);
        EXPECT_EQ(snap().generation(), c.generation + 1) << c.name;
        EXPECT_EQ(std::get<double>(snap().get(1, 1)), 7.0) << c.name;
    }
}

TEST_F(OrvadbJournal, InconsistentJournalsAreRefusedAndLeftUntouched) {
    const Bytes r1 = journal_record(rec(1, 3, 3, {append_op(2, {30, dbl(3.5)})}));
    const Bytes r2 = journal_record(rec(2, 3, 2, {erase_op(0)}));
    Bytes r1_damaged = r1;
    // Byte 60 lies in the first mutation word, as the header takes bytes 0 to 55. The checksum is
    // left as it was, so it no longer matches.
    r1_damaged[60] ^= 1;
    Bytes r1_long = r1;
    r1_long[18] = 1;  // length grows by 65,536: past the end of the file
    // journal_record() seals the changed content, so the checksum is right and the version alone
    // is the reason for refusal.
    RecordContent v2 = rec(1, 2, 2, {});
    v2.version = 2;
    Bytes short_length = journal_record(rec(1, 2, 2, {}));
    // The lowest length byte goes from 64 to 63, one below an empty record. The checksum is not
    // renewed, so the expected error depends on the length being refused before the checksum is
    // looked at.
    short_length[16] = 63;
    RecordContent extra = rec(1, 2, 2, {});
    extra.extra = {0};
    RecordContent missing_op = rec(1, 3, 3, {append_op(2, {30, dbl(3.5)})});
    missing_op.ops.push_back({});  // counted, but without any words
    const Bytes missing = journal_record(missing_op);

    struct Case {
        const char* name;
        Bytes journal;
        std::string error;
    };
    // Damage is cut off only at the end of the journal. With an intact record behind it, cutting
    // would drop a committed generation, so the open fails instead. Records with a valid checksum
    // but impossible content are refused as well, even as the last one. Where a case has two
    // mutations, the first sets up the state that the second one violates.
    const std::vector<Case> cases{
        {"damaged record before more bytes", concat({r1_damaged, r2}), "journal checksum mismatch"},
        {"unreadable bytes before an intact record", concat({r1, Bytes(100, 0), r2}), "journal checksum mismatch"},
        {"overlong record before an intact record", concat({r1_long, r2}), "journal checksum mismatch"},
        {"generation gap", journal_record(rec(2, 2, 2, {})), "journal generation gap"},
        {"version 2", journal_record(v2), "invalid journal record"},
        {"length below 64", short_length, "invalid journal record"},
        {"unknown mutation kind", journal_record(rec(1, 2, 2, {{7, 0}})), "invalid journal mutation kind"},
        {"bytes after the mutations", journal_record(extra), "journal record payload mismatch"},
        {"mutation runs into the checksum", missing, "truncated checkpoint"},
        {"append not at the end", journal_record(rec(1, 3, 3, {append_op(5, {1, 2})})), "journal append row mismatch"},
        {"update of a missing row", journal_record(rec(1, 2, 2, {update_op(9, 0, 1)})),
         "journal update target mismatch"},
        {"update of a missing column", journal_record(rec(1, 2, 2, {update_op(0, 2, 1)})),
         "journal update target mismatch"},
        {"update of an erased row", journal_record(rec(1, 2, 1, {erase_op(0), update_op(0, 0, 1)})),
         "journal update dead row"},
        {"erase of a missing row", journal_record(rec(1, 2, 1, {erase_op(2)})), "journal erase target mismatch"},
        {"erase of an erased row", journal_record(rec(1, 2, 0, {erase_op(1), erase_op(1)})), "journal erase dead row"},
        {"row counts differ from the record's", journal_record(rec(1, 3, 2, {})), "journal state checksum mismatch"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(open_with(base_checkpoint(), c.journal), c.error) << c.name;
        EXPECT_EQ(read_bytes(journal()), c.journal) << c.name;
    }
}

TEST_F(OrvadbJournal, RecordsAlreadyInTheCheckpointAreSkipped) {
    // Generations 1 and 2 would fail if applied; the checkpoint is at generation 2.
    const Bytes journal_bytes =
        concat({journal_record(rec(1, 9, 9, {erase_op(99)})), journal_record(rec(2, 9, 9, {{7}})),
                journal_record(rec(3, 3, 2, {append_op(2, {30, dbl(3.5)}), erase_op(0)}))});
    ASSERT_EQ(open_with(base_checkpoint(2, 2), journal_bytes), "<no error>");
    EXPECT_EQ(snap().generation(), 3u);
    EXPECT_EQ(snap().physical_rows(), 3u);
    EXPECT_EQ(snap().size(), 2u);
    EXPECT_FALSE(snap().alive(0));
    // Erasing keeps the values.
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(snap().column_storage(0, 0))[0], 10);
    // Skipped records stay in the file; opening does not trim them away.
    EXPECT_EQ(std::filesystem::file_size(journal()), journal_bytes.size());

    EXPECT_EQ(open_with(base_checkpoint(2, 2), journal_record(rec(4, 2, 2, {}))), "journal generation gap");
}

TEST_F(OrvadbJournal, EmptyRecordOnlyAdvancesTheGeneration) {
    const Bytes r = journal_record(rec(1, 2, 2, {}));
    // Seven header words and the checksum, 8 * 8 bytes: the shortest length a record may have.
    EXPECT_EQ(r.size(), 64u);
    ASSERT_EQ(open_with(base_checkpoint(), r), "<no error>");
    EXPECT_EQ(snap().generation(), 1u);
    EXPECT_EQ(snap().physical_rows(), 2u);
    EXPECT_EQ(std::get<double>(snap().get(1, 1)), 2.5);
}

TEST_F(OrvadbJournal, AppendsOpenTheNextChunkOnlyAtTheTableEnd) {
    // 4096 rows fill chunk 0 exactly, so row 4096 is the first of chunk 1, and the update in the
    // same record must reach the row just appended. Row 8192 would also start a chunk, but the
    // table ends at 4096, so that append is refused.
    const CheckpointContent full = base_checkpoint(4096);
    ASSERT_EQ(open_with(full, journal_record(
                                  rec(1, 4097, 4097, {append_op(4096, {5, dbl(0.5)}), update_op(4096, 1, dbl(-1.0))}))),
              "<no error>");
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(snap().column_storage(1, 0)).size(), 1u);
    EXPECT_EQ(std::get<double>(snap().get(4096, 1)), -1.0);
    EXPECT_EQ(open_with(full, journal_record(rec(1, 4097, 4097, {append_op(8192, {5, dbl(0.5)})}))),
              "journal append row mismatch");
}

TEST_F(OrvadbJournal, CommitsWriteTheRecordLayout) {
    write_bytes(path(), checkpoint_image(base_checkpoint()));
    {
        Database db(path(), {}, kCache);
        Transaction t = db.transaction();
        // Both values depend on their bit pattern: -3 becomes its two's complement word, and -0.0
        // has to keep its sign bit, which an == on doubles would not notice.
        const std::array<Value, 2> v{Value{std::int64_t{-3}}, Value{-0.0}};
        EXPECT_EQ(t.append(v), 2u);
        t.update(1, 1, Value{9.25});
        t.erase(0);
        t.commit();
        // A commit without changes still writes a 64-byte record and takes generation 2.
        Transaction empty = db.transaction();
        empty.commit();
    }
    const Bytes expected = concat({journal_record(rec(1, 3, 2,
                                                      {append_op(2, {static_cast<std::uint64_t>(-3), dbl(-0.0)}),
                                                       update_op(1, 1, dbl(9.25)), erase_op(0)})),
                                   journal_record(rec(2, 3, 2, {}))});
    EXPECT_EQ(read_bytes(journal()), expected);
}

TEST_F(OrvadbJournal, LinkedJournalIsRefusedAndTheCommitCanBeRetried) {
    write_bytes(path(), checkpoint_image(base_checkpoint()));
    Database db(path(), {}, kCache);
    write_bytes(dir_ / "elsewhere", Bytes{'e'});
    std::filesystem::create_symlink(dir_ / "elsewhere", journal());
    Transaction t = db.transaction();
    t.update(0, 0, Value{std::int64_t{77}});
    EXPECT_TRUE(starts_with(error_of([&] { t.commit(); }), "open journal"));
    EXPECT_EQ(read_bytes(dir_ / "elsewhere"), Bytes{'e'});
    EXPECT_EQ(db.snapshot().generation(), 0u);
    // This removes the link, not its target. The transaction still holds its update, so the same
    // object can commit again.
    std::filesystem::remove(journal());
    t.commit();
    EXPECT_EQ(db.snapshot().generation(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(db.snapshot().get(0, 0)), 77);
}

// A failed append must not leave bytes that a later commit would be appended after: the journal is
// cut back, and the next commit folds everything into a checkpoint.
TEST_F(OrvadbJournal, FailedAppendLeavesNoTornBytesBehind) {
    write_bytes(path(), checkpoint_image(base_checkpoint()));
    {
        Database db(path(), {}, kCache);
        Transaction t = db.transaction();
        t.update(0, 0, Value{std::int64_t{11}});
        t.commit();
    }
    const std::uint64_t before = std::filesystem::file_size(journal());
    // The child reports through its exit code, one number per failed step, since gtest failures
    // recorded there would not reach this process.
    const int code = run_child([&] {
        Database db(path(), {}, kCache);
        // The journal holds one 96-byte record, so the limit is 136 and the next 96-byte record is
        // cut after 40 bytes.
        const rlim_t old = limit_file_size(before + 40);  // the record gets through in part only
        if (old == 0) return 2;
        Transaction doomed = db.transaction();
        doomed.update(0, 0, Value{std::int64_t{666}});
        const std::string e = error_of([&] { doomed.commit(); });
        if (!starts_with(e, "write journal")) return 3;
        if (std::filesystem::file_size(journal()) != before) return 4;
        if (db.snapshot().generation() != 1) return 5;
        doomed.rollback();
        if (limit_file_size(old) == 0) return 6;
        Transaction next = db.transaction();
        next.update(1, 0, Value{std::int64_t{22}});
        next.commit();
        // Folded into a checkpoint: the journal is gone, and the one after goes to the journal again.
        if (std::filesystem::exists(journal())) return 7;
        Transaction last = db.transaction();
        last.update(1, 1, Value{0.5});
        last.commit();
        return std::filesystem::exists(journal()) ? 0 : 8;
    });
    ASSERT_EQ(code, 0);
    Database db(path(), {}, kCache);
    const Snapshot s = db.snapshot();
    // Generation 1 set 11, generation 2 came from the checkpoint and 3 from the new journal. The
    // value 666 belonged to the commit that failed and must not turn up.
    EXPECT_EQ(s.generation(), 3u);
    EXPECT_EQ(std::get<std::int64_t>(s.get(0, 0)), 11);
    EXPECT_EQ(std::get<std::int64_t>(s.get(1, 0)), 22);
    EXPECT_EQ(std::get<double>(s.get(1, 1)), 0.5);
}

TEST_F(OrvadbJournal, FailedAppendRetriedByTheSameTransaction) {
    write_bytes(path(), checkpoint_image(base_checkpoint()));
    const int code = run_child([&] {
        Database db(path(), {}, kCache);
        // No journal exists yet, and the 96-byte record stops at 30 bytes. Cutting back must leave
        // an empty file, as there was nothing before it.
        const rlim_t old = limit_file_size(30);
        if (old == 0) return 2;
        Transaction t = db.transaction();
        const std::array<Value, 2> v{Value{std::int64_t{5}}, Value{5.5}};
        t.append(v);
        if (!starts_with(error_of([&] { t.commit(); }), "write journal")) return 3;
        if (std::filesystem::file_size(journal()) != 0) return 4;
        if (limit_file_size(old) == 0) return 5;
        // The failed commit keeps the transaction's append, so it is not repeated here.
        t.commit();
        return db.snapshot().generation() == 1 ? 0 : 6;
    });
    ASSERT_EQ(code, 0);
    Database db(path(), {}, kCache);
    EXPECT_EQ(db.snapshot().generation(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(db.snapshot().get(2, 0)), 5);
}

}  // namespace
}  // namespace orvadb::test
