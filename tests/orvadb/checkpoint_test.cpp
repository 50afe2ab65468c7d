// The checkpoint file: exact layout, round trips and refusal of damaged images.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "core.h"
#include "orvadb/database.h"
#include "orvadb_test_util.h"
#include "storage.h"

namespace orvadb::test {
namespace {

// Cache capacity handed to load and Database; the tests here check at most that a cache exists, so
// its size does not affect them.
constexpr std::uint64_t kCache = 2097152;

// A state with the given rows of (i64, f64), built through the public write path.
std::shared_ptr<detail::State> build_state(std::size_t rows, const std::vector<std::uint64_t>& erased) {
    auto state = std::make_shared<detail::State>();
    state->schema = {{"n", Type::i64}, {"x", Type::f64}};
    for (std::size_t r = 0; r < rows; ++r) {
        // A chunk is opened only when a row needs it: 0 rows leave no chunk, 4096 rows fill one,
        // and row 4096 of 4097 opens a second.
        if (r % kChunkRows == 0) state->chunks.push_back(std::make_shared<detail::Chunk>(state->schema));
        detail::Chunk& c = *state->chunks.back();
        // Variant index 0 holds i64 values and index 2 holds f64, so row 3 becomes -3 and 3.25.
        std::get<0>(c.columns[0]).push_back(-static_cast<std::int64_t>(r));
        std::get<2>(c.columns[1]).push_back(static_cast<double>(r) + 0.25);
        c.alive.push_back(1);
    }
    state->physical_rows = rows;
    state->live_rows = rows;
    // Erasing only clears the alive flag; the values and physical_rows stay. Each index must be
    // below rows and listed once, since a repeat would lower live_rows twice.
    for (std::uint64_t r : erased) {
        state->chunks[r >> kChunkShift]->alive[r & (kChunkRows - 1)] = 0;
        --state->live_rows;
    }
    return state;
}

// The expected file contents for build_state with the same arguments, made without any State. The
// two formulas must change together, or the byte comparisons fail.
CheckpointContent content_of(std::size_t rows, const std::vector<std::uint64_t>& erased, std::uint64_t generation) {
    CheckpointContent s;
    s.generation = generation;
    s.fields = {{0, "n"}, {2, "x"}};
    for (std::size_t r = 0; r < rows; ++r) {
        // Cells are raw 64-bit patterns: for row 3 the first is 2^64 - 3, the two's complement of
        // -3, and the second is the bits of 3.25.
        s.rows.push_back({static_cast<std::uint64_t>(-static_cast<std::int64_t>(r)),
                          std::bit_cast<std::uint64_t>(static_cast<double>(r) + 0.25)});
        s.alive.push_back(1);
    }
    for (std::uint64_t r : erased) s.alive[r] = 0;
    return s;
}

TEST(OrvadbCheckpoint, SaveWritesTheExactLayout) {
    TempDir dir;
    const auto path = dir / "c.ovdb";
    // No chunk, a partly filled one, exactly one full chunk, and one row more. Row 1 is erased
    // only where it exists.
    for (std::size_t rows : {0u, 3u, 4096u, 4097u}) {
        auto state = build_state(rows, rows > 2 ? std::vector<std::uint64_t>{1} : std::vector<std::uint64_t>{});
        state->generation = 9;
        detail::save(path, *state);
        EXPECT_EQ(read_bytes(path),
                  checkpoint_image(
                      content_of(rows, rows > 2 ? std::vector<std::uint64_t>{1} : std::vector<std::uint64_t>{}, 9)))
            << rows << " rows";
        EXPECT_FALSE(std::filesystem::exists(sibling(path, ".pending")));
    }
}

TEST(OrvadbCheckpoint, LoadRestoresChunksTombstonesAndEveryBit) {
    TempDir dir;
    const auto path = dir / "r.ovdb";
    CheckpointContent s;
    s.generation = 41;
    s.fields = {{0, "i"}, {1, "u"}, {2, "d"}};
    // A NaN with extra bits set; a load or save that turned it into a plain NaN would lose the
    // 0x1234.
    const double nan_payload = std::bit_cast<double>(0x7ff8000000001234ull);
    for (std::uint64_t r = 0; r < 4097; ++r) {
        // ~r sets the high bits, so row 0 reads as -1 in the signed column. Rows 5 and 6 carry the
        // doubles that ordinary comparison cannot check.
        s.rows.push_back({~r, r * 3, std::bit_cast<std::uint64_t>(r == 5 ? -0.0 : r == 6 ? nan_payload : r * 0.5)});
        s.alive.push_back(r % 7 == 3 ? 0 : 1);
    }
    write_bytes(path, checkpoint_image(s));

    const auto state = detail::load(path, kCache);
    EXPECT_EQ(state->generation, 41u);
    EXPECT_EQ(state->physical_rows, 4097u);
    ASSERT_EQ(state->chunks.size(), 2u);
    EXPECT_EQ(state->chunks[1]->rows(), 1u);
    std::uint64_t live = 0;
    for (std::uint64_t r = 0; r < 4097; ++r) {
        // Row 4096 maps to chunk 1, slot 0; row 4095 is still the last slot of chunk 0.
        const detail::Chunk& c = *state->chunks[r >> kChunkShift];
        const std::size_t slot = r & (kChunkRows - 1);
        ASSERT_EQ(c.alive[slot], s.alive[r]);
        live += s.alive[r];
        ASSERT_EQ(static_cast<std::uint64_t>(std::get<0>(c.columns[0])[slot]), s.rows[r][0]);
        ASSERT_EQ(std::get<1>(c.columns[1])[slot], s.rows[r][1]);
        // Compared as bits, because NaN differs from itself and -0.0 equals 0.0 as doubles.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(std::get<2>(c.columns[2])[slot]), s.rows[r][2]);
    }
    // Rows 3, 10, 17 and so on are dead, 585 of them, which leaves 3,512 live.
    EXPECT_EQ(state->live_rows, live);
    ASSERT_NE(state->derived, nullptr);
    EXPECT_EQ(state->derived->chunk_count, 2u);
    EXPECT_EQ(state->derived->slots.size(), 3u);
    EXPECT_NE(state->cache, nullptr);
    EXPECT_NE(state->runtime, nullptr);

    // Saving what was loaded gives the same file back, byte for byte.
    detail::save(dir / "again.ovdb", *state);
    // This also covers what the loop cannot: the generation and the names and types of the columns
    // must survive both ways.
    EXPECT_EQ(read_bytes(dir / "again.ovdb"), read_bytes(path));
}

TEST(OrvadbCheckpoint, RefusesMalformedImagesWithTheirMessages) {
    TempDir dir;
    const auto path = dir / "bad.ovdb";
    const CheckpointContent good = content_of(3, {}, 2);
    // Changes a copy of the good content before the image is built, so every case starts from the
    // same three rows.
    auto with = [&](auto change) {
        CheckpointContent s = good;
        change(s);
        return checkpoint_image(s);
    };
    // Drops the 8 checksum bytes, edits the rest and seals it anew, so load gets past the checksum
    // to the check under test. The image is taken by value, which keeps base intact for later
    // cases.
    auto resealed = [](Bytes b, auto change) {
        b.resize(b.size() - 8);
        change(b);
        seal(b);
        return b;
    };
    struct Case {
        const char* name;
        Bytes image;
        std::string error;
    };
    const Bytes base = checkpoint_image(good);
    const std::vector<Case> cases{
        {"empty file", {}, "invalid checkpoint size"},
        {"47 bytes", Bytes(47, 0), "checkpoint too short"},
        {"version 2", with([](CheckpointContent& s) { s.version = 2; }), "unsupported checkpoint format"},
        {"bad magic", resealed(base, [](Bytes& b) { b[0] = 'X'; }), "unsupported checkpoint format"},
        {"no columns", with([](CheckpointContent& s) {
             s.fields.clear();
             s.rows.clear();
             s.alive.clear();
         }),
         "invalid checkpoint dimensions"},
        {"1025 columns",
         resealed(base,
                  [](Bytes& b) {
                      // The column count starts at byte 32, lowest byte first: 0x01 + 0x04 * 256 =
                      // 1025.
                      b[32] = 0x01;
                      b[33] = 0x04;
                  }),
         "invalid checkpoint dimensions"},
        {"type 3", with([](CheckpointContent& s) { s.fields[1].first = 3; }), "invalid checkpoint schema"},
        {"empty name", with([](CheckpointContent& s) { s.fields[1].second.clear(); }), "invalid checkpoint schema"},
        {"duplicate name", with([](CheckpointContent& s) { s.fields[1].second = "n"; }), "duplicate checkpoint field"},
        {"schema past the end", resealed(checkpoint_image(content_of(0, {}, 0), false), [](Bytes& b) { b[32] = 3; }),
         "truncated checkpoint"},
        {"name past the end", resealed(checkpoint_image(content_of(0, {}, 0), false), [](Bytes& b) { b[65] = 200; }),
         "truncated checkpoint"},
        {"tombstone 2", with([](CheckpointContent& s) { s.alive[2] = 2; }), "invalid tombstone"},
        {"one byte more", resealed(base, [](Bytes& b) { b.push_back(0); }), "checkpoint payload size mismatch"},
        {"one byte less", resealed(base, [](Bytes& b) { b.pop_back(); }), "checkpoint payload size mismatch"},
        {"huge row count",
         resealed(base,
                  [](Bytes& b) {
                      // All eight bytes of the row count become 0xff, giving 2^64 - 1 rows. Their
                      // total size does not fit 64 bits, yet it must still be reported as a
                      // mismatch.
                      for (int i = 24; i < 32; ++i) b[i] = 0xff;
                  }),
         "checkpoint payload size mismatch"},
    };
    for (const Case& c : cases) {
        write_bytes(path, c.image);
        EXPECT_EQ(error_of([&] { detail::load(path, kCache); }), c.error) << c.name;
    }
}

TEST(OrvadbCheckpoint, EverySingleFlippedByteIsAChecksumMismatch) {
    TempDir dir;
    const auto path = dir / "flip.ovdb";
    Bytes image = checkpoint_image(content_of(3, {1}, 5));
    write_bytes(path, image);
    { Database db(path, {}, kCache); }
    // Even a changed byte 0 must report the checksum and not the format, so the checksum has to be
    // verified before any field is interpreted.
    for (std::size_t i = 0; i < image.size(); ++i) {
        // Lowest bit, highest bit and all bits; no mask is zero, so the byte really changes each
        // time.
        for (unsigned char mask : {0x01, 0x80, 0xff}) {
            Bytes damaged = image;
            damaged[i] ^= mask;
            write_bytes(path, damaged);
            ASSERT_EQ(error_of([&] { Database db(path, {}, kCache); }), "checkpoint checksum mismatch")
                << "byte " << i << " mask " << int{mask};
        }
    }
}

TEST(OrvadbCheckpoint, PendingLeftoversAndLinks) {
    TempDir dir;
    const auto path = dir / "p.ovdb";
    const auto state = build_state(2, {});
    // A regular file left under the pending name must not block a save, nor may its bytes end up
    // in the result.
    write_bytes(sibling(path, ".pending"), Bytes(100, 'z'));
    detail::save(path, *state);
    EXPECT_EQ(read_bytes(path), checkpoint_image(content_of(2, {}, 0)));

    std::filesystem::remove(sibling(path, ".pending"));
    write_bytes(dir / "victim", Bytes{'v'});
    std::filesystem::create_symlink(dir / "victim", sibling(path, ".pending"));
    // With a link in the pending place, save must fail at creation and not write through it. Five
    // rows instead of two would make any overwrite of the checkpoint visible below.
    EXPECT_TRUE(starts_with(error_of([&] { detail::save(path, *build_state(5, {})); }), "create checkpoint"));
    EXPECT_EQ(read_bytes(dir / "victim"), Bytes{'v'});
    EXPECT_EQ(read_bytes(path), checkpoint_image(content_of(2, {}, 0)));
}

TEST(OrvadbCheckpoint, RelativePathWithoutADirectoryPart) {
    TempDir dir;
    const auto cwd = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is put back before the file is
    // reopened by its full path. That reopening shows the file landed in this directory.
    std::filesystem::current_path(dir.path());
    {
        Database db("plain.ovdb", {{"a", Type::u64}}, kCache);
        Transaction t = db.transaction();
        const std::array<Value, 1> v{Value{std::uint64_t{4}}};
        t.append(v);
        t.commit();
    }
    std::filesystem::current_path(cwd);
    Database db(dir / "plain.ovdb", {}, kCache);
    EXPECT_EQ(std::get<std::uint64_t>(db.snapshot().get(0, 0)), 4u);
}

TEST(OrvadbCheckpoint, FailedWriteKeepsTheOldCheckpoint) {
    TempDir dir;
    const auto path = dir / "w.ovdb";
    const auto small = build_state(2, {});
    detail::save(path, *small);
    const Bytes before = read_bytes(path);
    // A file size limit makes the write of the larger image fail part way.
    const int code = run_child([&] {
        if (limit_file_size(1000) == 0) return 2;
        // The values of 500 rows alone take 500 * 2 * 8 = 8,000 bytes, well over the limit of
        // 1,000. The limit is set in the child, so the parent can go on writing files; exit code 2
        // means it could not be set, 1 that the error was another one.
        const std::string e = error_of([&] { detail::save(path, *build_state(500, {})); });
        return starts_with(e, "write checkpoint") ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_bytes(path), before);
    // A failed save must also remove its partial pending file.
    EXPECT_FALSE(std::filesystem::exists(sibling(path, ".pending")));
}

}  // namespace
}  // namespace orvadb::test
