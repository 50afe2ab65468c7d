// The file-name index: lazy, one scan, DWG and DXF names only, distinct files, and its database files kept in
// the user's own folder under a name no other index shares, removed with it.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "core/drawing/xref_path.h"
#include "import/xref/xref_path_index.h"
#include "test_support/env_override.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

// These tests build small folder trees in a temporary folder, run lookups on them, and compare the
// answers, the counters and the files left on disk. The fixture points XDG_RUNTIME_DIR at a
// runtime folder below that same temporary folder, so a test can see when a database appears and
// when it goes. The first lookup does the building, so a test that inspects a database must look
// something up beforehand. Names are sorted before comparison, which keeps the expectations
// independent of the order in which a lookup returns its files.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Where the indexes of this test keep their databases: a private runtime folder of the test's own.
class XrefPathIndexTest : public ::testing::Test {
protected:
    // Runs after the members are initialised, so the folder exists; replace drops whatever the
    // umask left to group and others.
    XrefPathIndexTest() { fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace); }

    // The error code makes a failed walk end with the files found so far instead of throwing.
    std::vector<fs::path> databaseFiles() const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(runtime, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file()) files.push_back(it->path());
        return files;
    }

    // Declaration order matters: runtime is made inside dir, and xdg takes its value from runtime.
    testing::TempDir dir{"xref-index"};
    fs::path runtime = [this] {
        fs::create_directories(dir / "runtime");
        return dir / "runtime";
    }();
    testing::EnvOverride xdg{"XDG_RUNTIME_DIR", runtime.string()};
};

TEST_F(XrefPathIndexTest, NothingHappensUntilTheFirstLookup) {
    dir.file("a/plan.dwg");
    {
        XrefPathIndex index({dir / "a"}, 3);
        const XrefPathIndex::Stats s = index.stats();
        EXPECT_FALSE(s.built);
        EXPECT_EQ(s.rows + s.queries, 0u);
    }
    // Checked after the index is destroyed, so neither reading the stats nor destruction may
    // create the folder.
    EXPECT_FALSE(fs::exists(runtime / "Orvaline"));
}

TEST_F(XrefPathIndexTest, FindsDistinctFilesByNameAndScansOnce) {
    dir.file("r1/PLAN.DWG");
    dir.file("r2/sub/plan.dwg");
    dir.file("r2/Plan.DXF");
    // The first three fail on the name: a further extension, a longer one, and nothing before the
    // dot. The last lies three folders below r2, beyond the depth of 1.
    for (const char* skipped : {"r1/plan.dwg.bak", "r1/plan.dwgx", "r1/.dwg", "r2/sub/deeper/far/plan.dxf"})
        dir.file(skipped);
    fs::create_symlink(dir / "r1", dir / "link");
    // r1 is reachable three ways, twice directly and once through the link, and the empty root
    // adds nothing, so PLAN.DWG must still come back once.
    XrefPathIndex index({dir / "r1", dir / "r2", dir / "r1", dir / "link", {}}, 1);
    EXPECT_EQ(names(index.lookup("x/plan.dwg")), (std::vector<std::string>{"PLAN.DWG", "plan.dwg"}));
    EXPECT_EQ(names(index.lookup("PLAN.dxf")), std::vector<std::string>{"Plan.DXF"});
    EXPECT_TRUE(index.lookup(".dwg").empty());
    dir.file("r1/late.dwg");
    EXPECT_TRUE(index.lookup("late.dwg").empty());  // built once, never refreshed
    const XrefPathIndex::Stats s = index.stats();
    EXPECT_TRUE(s.built);
    EXPECT_TRUE(s.databaseBacked);
    // The rows are PLAN.DWG, plan.dwg and Plan.DXF; the four queries include the two that found
    // nothing.
    EXPECT_EQ(s.rows, 3u);
    EXPECT_EQ(s.queries, 4u);

    dir.file("r3/plan.dwg");
    // Three distinct files match, one below each root, yet two are expected back: the size of an
    // answer is not a count of matches.
    XrefPathIndex three({dir / "r1", dir / "r2", dir / "r3"}, 1);
    EXPECT_EQ(three.lookup("plan.dwg").size(), 2u);
    // Depth 0 covers the files directly in r2, and its plan.dwg sits one folder lower.
    XrefPathIndex flat({dir / "r2"}, 0);
    EXPECT_TRUE(flat.lookup("plan.dwg").empty());
}

// The database lies in a folder of this index's own inside the user's private folder, never in the shared
// temporary folder, and only its own files go with it.
TEST_F(XrefPathIndexTest, TheDatabaseIsPrivateExclusiveAndRemovedWithTheIndex) {
    const testing::EnvOverride tmp("TMPDIR", (dir / "shared").string());
    fs::create_directories(dir / "shared");
    // The optional lets the first index be destroyed midway while the second is still alive.
    std::optional<XrefPathIndex> first(std::in_place, std::vector<fs::path>{}, 3);
    XrefPathIndex second({}, 3);
    EXPECT_TRUE(first->lookup("a.dwg").empty());
    EXPECT_TRUE(second.lookup("a.dwg").empty());
    EXPECT_TRUE(first->stats().databaseBacked);
    EXPECT_EQ(first->stats().rows, 0u);
    // Copied now, because the first index cannot be asked for its path after the reset.
    const fs::path db1 = first->databasePath(), db2 = second.databasePath();
    EXPECT_NE(db1.parent_path(), db2.parent_path());
    EXPECT_EQ(db1.parent_path().parent_path(), runtime / "Orvaline/orvadb");
    EXPECT_EQ(fs::status(db1.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(dir / "shared/Orvaline"));
    ASSERT_TRUE(fs::exists(db1));
    // A foreign file beside the database shows that cleanup does not empty the folder wholesale.
    // It is deleted before the final loop, which would otherwise report it as a leftover outside
    // the second index's folder.
    const fs::path planted = db1.parent_path() / "someone-elses.ovdb";
    std::ofstream(planted) << "x";

    first.reset();
    EXPECT_FALSE(fs::exists(db1));
    EXPECT_TRUE(fs::exists(planted));
    fs::remove(planted);
    EXPECT_TRUE(fs::exists(db2));
    for (const fs::path& file : databaseFiles()) EXPECT_EQ(file.parent_path(), db2.parent_path()) << file;
}

TEST_F(XrefPathIndexTest, WithoutAWritableFolderItAnswersFromMemory) {
    dir.file("r/plan.dxf");
    // With no runtime folder named and TMPDIR pointing at a regular file, no database folder can
    // be made in either place.
    const testing::EnvOverride xdg("XDG_RUNTIME_DIR", std::nullopt);
    const testing::EnvOverride tmp("TMPDIR", dir.file("not-a-folder").string());
    XrefPathIndex index({dir / "r"}, 3);
    EXPECT_EQ(index.lookup("plan.dxf").size(), 1u);
    EXPECT_TRUE(index.stats().built);
    EXPECT_FALSE(index.stats().databaseBacked);
    EXPECT_TRUE(index.databasePath().empty());
}

TEST_F(XrefPathIndexTest, MovedFromHandlesAreEmpty) {
    XrefPathIndex a({}, 3);
    a.lookup("x.dwg");
    XrefPathIndex b = std::move(a);
    EXPECT_EQ(a.stats().queries, 0u);  // NOLINT(bugprone-use-after-move): a moved-from index reports zeros
    EXPECT_EQ(b.stats().queries, 1u);
    const fs::path db = b.databasePath();
    // Move assignment must release the database b already held; its path was saved above because b
    // now stands for a fresh index.
    b = XrefPathIndex({}, 3);
    EXPECT_FALSE(fs::exists(db));
}

TEST(XrefNameHash, IsTheSystemsFnvVariant) {
    EXPECT_EQ(xrefNameHash(""), 0x14650fb0739d0383ull);
    // One step per byte: xor with the byte, here 0x61 for "a", then multiply modulo 2^64. The
    // empty name therefore yields the starting value.
    EXPECT_EQ(xrefNameHash("a"), (0x14650fb0739d0383ull ^ 0x61) * 0x100000001b3ull);
    EXPECT_EQ(xrefNormalizedFilename("/A/B/PlAn.DWG"), "plan.dwg");
    EXPECT_EQ(xrefNormalizedFilename("/a/"), "");
}

}  // namespace
}  // namespace ov
