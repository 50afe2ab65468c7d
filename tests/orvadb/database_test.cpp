// Opening, creating and reading databases; the lock file.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <system_error>

#include <sys/stat.h>

#include "orvadb/database.h"
#include "orvadb_test_util.h"

namespace orvadb::test {
namespace {

// Checks a database from the outside: what an open accepts or refuses, what it leaves on disk, and
// what a snapshot reads back after commits. Tests that reopen a path first end the scope of the
// earlier Database, because its lock refuses a second open. Refusals are mostly checked by message
// through error_of, which yields "<no error>" when nothing is thrown. An empty schema on reopen
// means that the one stored in the file is taken.
const std::vector<Field> kSchema{{"id", Type::i64}, {"key", Type::u64}, {"x", Type::f64}};
constexpr std::uint64_t kCache = 2097152;

// Cells in the order of kSchema; the typed parameters make each Value hold the alternative its
// column expects.
std::array<Value, 3> row(std::int64_t id, std::uint64_t key, double x) { return {Value{id}, Value{key}, Value{x}}; }

TEST(OrvadbOpen, CreatesWritesAndReopensWithTheFileSchema) {
    TempDir dir;
    const auto path = dir / "a.ovdb";
    {
        Database db(path, kSchema, kCache);
        const Snapshot s = db.snapshot();
        EXPECT_EQ(s.generation(), 0u);
        EXPECT_EQ(s.physical_rows(), 0u);
        EXPECT_EQ(s.size(), 0u);
        EXPECT_EQ(error_of([&] { s.get(0, 0); }), "missing or deleted row");
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(sibling(path, ".journal")));

        Transaction t = db.transaction();
        // append returns the number of the new row. 2^63 does not fit a signed column and -0.0
        // equals 0.0, so these cells would expose a wrong type or a lost sign bit after the
        // reopen.
        EXPECT_EQ(t.append(row(-5, 1ull << 63, -0.0)), 0u);
        EXPECT_EQ(t.append(row(7, 2, std::numeric_limits<double>::infinity())), 1u);
        t.commit();
    }
    Database db(path, {}, kCache);
    const Snapshot s = db.snapshot();
    EXPECT_EQ(s.schema(), kSchema);
    EXPECT_EQ(s.generation(), 1u);
    EXPECT_EQ(s.size(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(s.get(0, 0)), -5);
    EXPECT_EQ(std::get<std::uint64_t>(s.get(0, 1)), 1ull << 63);
    // Plain equality would accept 0.0 here as well.
    EXPECT_TRUE(std::signbit(std::get<double>(s.get(0, 2))));
    EXPECT_EQ(std::get<double>(s.get(1, 2)), std::numeric_limits<double>::infinity());
    EXPECT_THROW(s.get(0, 3), std::out_of_range);
    // Two rows fit in chunk 0, so chunk 1 does not exist.
    EXPECT_THROW(s.column_storage(1, 0), std::out_of_range);
}

// Commits that skip the flushes still write every row: by journal record and, past the record limit, by
// checkpoint.
TEST(OrvadbOpen, UnsyncedCommitsWriteWhatASyncedOneWrites) {
    TempDir dir;
    const auto path = dir / "u.ovdb";
    constexpr std::int64_t kMany = 100001;  // one more than a journal record may hold
    {
        Database db(path, kSchema, kCache, Durability::unsynced);
        Transaction small = db.transaction();
        small.append(row(1, 10, 0.5));
        small.commit();
        EXPECT_TRUE(std::filesystem::exists(sibling(path, ".journal")));
        Transaction large = db.transaction();
        for (std::int64_t i = 0; i < kMany; ++i) large.append(row(i + 2, 11, 1.5));
        large.commit();
        // The checkpoint has taken over what the journal held, so the first commit must now come
        // from the database file.
        EXPECT_FALSE(std::filesystem::exists(sibling(path, ".journal")));
        Transaction last = db.transaction();
        last.append(row(-1, 12, 2.5));
        last.commit();
    }
    Database db(path, {}, kCache);
    const Snapshot s = db.snapshot();
    EXPECT_EQ(s.generation(), 3u);
    ASSERT_EQ(s.size(), static_cast<std::uint64_t>(kMany) + 2);
    EXPECT_EQ(std::get<std::int64_t>(s.get(0, 0)), 1);
    // Row 0 is the small commit, so row 100001 is the last of the large one: i = 100000, id
    // 100002.
    EXPECT_EQ(std::get<std::int64_t>(s.get(kMany, 0)), kMany + 1);
    EXPECT_EQ(std::get<std::uint64_t>(s.get(kMany + 1, 1)), 12u);
    EXPECT_EQ(std::get<double>(s.get(kMany + 1, 2)), 2.5);
}
TEST(OrvadbOpen, RefusesInvalidSchemasAndPaths) {
    TempDir dir;
    const auto path = dir / "s.ovdb";
    // With no file there is no stored schema to take, so an empty one is an error here.
    EXPECT_EQ(error_of([&] { Database(path, {}, kCache); }), "schema requires 1..1024 columns");
    // Only the lock file is left behind.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(sibling(path, ".lock")));
    EXPECT_EQ(error_of([] { Database("", kSchema, kCache); }), "empty database path");

    auto columns = [](std::size_t n) {
        std::vector<Field> s;
        for (std::size_t i = 0; i < n; ++i) s.push_back({"c" + std::to_string(i), Type::u64});
        return s;
    };
    struct Case {
        std::vector<Field> schema;
        std::string error;
    };
    // The cases sit on both sides of each limit: 1024 and 1025 columns, names of 65535 and 65536
    // characters. An empty name, a repeated name and a type value of 3 are refused with the same
    // message as a name that is too long.
    const std::vector<Case> cases{
        {columns(1024), "<no error>"},
        {columns(1025), "schema requires 1..1024 columns"},
        {{{"a", Type::i64}}, "<no error>"},
        {{{std::string(65535, 'n'), Type::f64}}, "<no error>"},
        {{{"", Type::i64}}, "invalid or duplicate field"},
        {{{std::string(65536, 'n'), Type::i64}}, "invalid or duplicate field"},
        {{{"a", static_cast<Type>(3)}}, "invalid or duplicate field"},
        {{{"a", Type::i64}, {"a", Type::u64}}, "invalid or duplicate field"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own file, since a schema accepted earlier would turn the next one
        // into a mismatch. n has moved on when the message prints, so case0.ovdb is reported as
        // case 1.
        const auto p = dir / ("case" + std::to_string(n++) + ".ovdb");
        EXPECT_EQ(error_of([&] { Database(p, c.schema, kCache); }), c.error) << "case " << n;
    }
}

TEST(OrvadbOpen, ReopenWithADifferentSchemaIsAMismatch) {
    TempDir dir;
    const auto path = dir / "m.ovdb";
    { Database db(path, kSchema, kCache); }
    std::vector<Field> retyped = kSchema;
    retyped[1].type = Type::i64;
    std::vector<Field> reordered{kSchema[1], kSchema[0], kSchema[2]};
    EXPECT_EQ(error_of([&] { Database(path, retyped, kCache); }), "schema mismatch");
    EXPECT_EQ(error_of([&] { Database(path, reordered, kCache); }), "schema mismatch");
    // The refused opens must neither have changed the stored schema nor kept the lock.
    EXPECT_EQ(error_of([&] { Database(path, kSchema, kCache); }), "<no error>");
}

TEST(OrvadbOpen, SecondOpenIsRefusedUntilEveryHolderIsGone) {
    TempDir dir;
    const auto path = dir / "l.ovdb";
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory_symlink(dir.path(), dir / "link");
    auto db = std::make_unique<Database>(path, kSchema, kCache);
    // Four spellings of one file, among them a step through a parent directory and a symbolic
    // link. The lock must recognise them all, or the same file could be opened twice.
    const std::vector<std::filesystem::path> forms{path, dir / "sub" / ".." / "l.ovdb", dir / "." / "l.ovdb",
                                                   dir / "link" / "l.ovdb"};
    for (const auto& form : forms) {
        // error_of gives just the message, so the exception is caught by hand to check its code as
        // well.
        try {
            Database second(form, {}, kCache);
            ADD_FAILURE() << "second open succeeded for " << form;
        } catch (const std::system_error& e) {
            EXPECT_TRUE(starts_with(e.what(), "database already open")) << e.what();
            EXPECT_EQ(e.code(), std::errc::operation_would_block);
        }
    }
    // A transaction keeps the database's core, and with it the lock.
    Transaction t = db->transaction();
    db.reset();
    EXPECT_TRUE(starts_with(error_of([&] { Database(path, {}, kCache); }), "database already open"));
    // Rollback lets go of the core although t itself is still in scope.
    t.rollback();
    EXPECT_EQ(error_of([&] { Database(path, {}, kCache); }), "<no error>");
    // The lock file outlives the lock, so its presence does not mean that the database is open.
    EXPECT_TRUE(std::filesystem::exists(sibling(path, ".lock")));
}

TEST(OrvadbOpen, OpenInAnotherProcessIsRefusedWhileTheFirstHoldsIt) {
    TempDir dir;
    const auto path = dir / "p.ovdb";
    { Database db(path, kSchema, kCache); }
    // Two pipes order the processes: the child writes to ready once it holds the database, then
    // blocks on release until the parent has tried its own open.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened after the fork, so the lock belongs to the child. It leaves with _exit, which
        // runs no destructors; the end of the process is what frees the lock.
        Database held(path, {}, kCache);
        char c = 'r';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_TRUE(starts_with(error_of([&] { Database(path, {}, kCache); }), "database already open"));
    ASSERT_EQ(::write(release[1], &c, 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(error_of([&] { Database(path, {}, kCache); }), "<no error>");
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST(OrvadbOpen, FilesArePrivateAndLinksAreNotFollowed) {
    TempDir dir;
    const auto path = dir / "f.ovdb";
    {
        Database db(path, kSchema, kCache);
        Transaction t = db.transaction();
        t.append(row(1, 2, 3));
        t.commit();
    }
    // The small commit above left a journal, so all three files exist to be checked.
    for (const std::string& p : {path.string(), sibling(path, ".journal"), sibling(path, ".lock")}) {
        struct stat st;
        ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }
    const auto other = dir / "o.ovdb";
    // The link points to a file that does not exist. Following it would create the target, which
    // the last check would find.
    std::filesystem::create_symlink(dir / "target", sibling(other, ".lock"));
    EXPECT_TRUE(starts_with(error_of([&] { Database(other, kSchema, kCache); }), "open database lock"));
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

TEST(OrvadbOpen, DamagedFileIsLeftAloneAndReleasesTheLock) {
    TempDir dir;
    const auto path = dir / "d.ovdb";
    { Database db(path, kSchema, kCache); }
    Bytes image = read_bytes(path);
    image[20] ^= 1;
    write_bytes(path, image);
    // The second attempt meets the same damage, not a stale lock.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(error_of([&] { Database(path, kSchema, kCache); }), "checkpoint checksum mismatch");
    // A refused open must not repair, truncate or recreate the file.
    EXPECT_EQ(read_bytes(path), image);
}

TEST(OrvadbSnapshot, KeepsItsGenerationAcrossCommitsAndTheHandle) {
    TempDir dir;
    auto db = std::make_unique<Database>(dir / "g.ovdb", kSchema, kCache);
    {
        Transaction t = db->transaction();
        t.append(row(1, 1, 1.5));
        t.append(row(2, 2, 2.5));
        t.commit();
    }
    const Snapshot before = db->snapshot();
    {
        Transaction t = db->transaction();
        t.update(0, 0, Value{std::int64_t{100}});
        t.erase(1);
        t.append(row(3, 3, 3.5));
        t.commit();
    }
    const Snapshot after = db->snapshot();
    // The reads below happen after the handle is gone, so the snapshots must keep their data alive
    // themselves.
    db.reset();

    EXPECT_EQ(before.generation(), 1u);
    EXPECT_EQ(before.size(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(before.get(0, 0)), 1);
    EXPECT_TRUE(before.alive(1));

    EXPECT_EQ(after.generation(), 2u);
    // Two rows and one appended make three physical rows; the erased one keeps its slot, so two
    // are live.
    EXPECT_EQ(after.physical_rows(), 3u);
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(after.get(0, 0)), 100);
    // An erased row keeps its values in storage but cannot be read.
    EXPECT_FALSE(after.alive(1));
    // Row 3 lies past the end: alive answers false instead of throwing.
    EXPECT_FALSE(after.alive(3));
    EXPECT_EQ(error_of([&] { after.get(1, 0); }), "missing or deleted row");
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(after.column_storage(0, 0))[1], 2);
}

}  // namespace
}  // namespace orvadb::test
