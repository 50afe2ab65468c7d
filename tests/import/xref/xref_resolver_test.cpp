// The resolver's ladder on real folders: which rung decides, in which order candidates are tried, when two
// files make a result ambiguous, and the paths no file system takes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/drawing/xref_path.h"
#include "import/xref/xref_path_index.h"
#include "import/xref/xref_resolver.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

// Comparing UTF-8 texts instead of fs::path values keeps the expectations exact: path equality
// works component by component, so "a//b" would equal "a/b".
std::vector<std::string> texts(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(xrefPathToUtf8(p));
    return out;
}

class XrefResolverTest : public ::testing::Test {
protected:
    std::string at(const std::string& relative) const { return xrefPathToUtf8(dir / relative); }
    // An empty host stays an empty path, so a test can resolve without a host folder; dir / ""
    // would name the temporary folder itself.
    XrefResolution resolve(const std::string& recorded, const std::string& host, XrefResolveOptions options = {}) {
        return XrefResolver::resolve(xrefPathFromUtf8(recorded), host.empty() ? fs::path() : dir / host, options);
    }

    testing::TempDir dir{"xref-resolver"};
};

TEST_F(XrefResolverTest, AbsolutePathsExistingOrRelocated) {
    dir.file("old/site/plan.dwg");
    // The folder "work" does not exist yet, so only the recorded path can hit, and that hit ends
    // the ladder after one attempt.
    const XrefResolution direct = resolve(at("old/site/plan.dwg"), "work");
    EXPECT_EQ(direct.method, XrefResolveMethod::RECORDED_ABSOLUTE);
    EXPECT_EQ(direct.attempts, std::vector<std::string>{at("old/site/plan.dwg")});

    dir.file("work/site/plan.dwg");
    // /old starts at the file system root, not in the temporary folder, so the direct try misses.
    // The tails then go under the host folder, longest first: old/site/plan.dwg misses,
    // site/plan.dwg hits.
    const XrefResolution moved = resolve("/old/site/plan.dwg", "work");
    EXPECT_EQ(moved.status, XrefResolveStatus::RESOLVED);
    EXPECT_EQ(moved.method, XrefResolveMethod::RELOCATED_RELATIVE);
    EXPECT_EQ(moved.attempts,
              (std::vector<std::string>{"/old/site/plan.dwg", at("work/old/site/plan.dwg"), at("work/site/plan.dwg")}));
    EXPECT_EQ(xrefPathToUtf8(moved.resolved), at("work/site/plan.dwg"));
}

TEST_F(XrefResolverTest, DriveLetterPathsDropTheDriveAndSkipTheDirectRungs) {
    dir.file("work/site/plan.dwg");
    XrefResolveOptions roots;
    roots.searchRoots = {dir / "lib"};
    // Backslashes count as separators and "C:" is dropped, which leaves Projects/site/plan.dwg.
    // Each tail goes under the host and then under the root before it is shortened, so two tails
    // and two folders give four attempts. lib/site/plan.dwg is still tried after
    // work/site/plan.dwg has hit: a tail is finished before the result is decided.
    const XrefResolution r = resolve("C:\\Projects\\site\\plan.dwg", "work", roots);
    EXPECT_EQ(r.method, XrefResolveMethod::RELOCATED_RELATIVE);
    EXPECT_EQ(r.attempts, (std::vector<std::string>{at("work/Projects/site/plan.dwg"), at("lib/Projects/site/plan.dwg"),
                                                    at("work/site/plan.dwg"), at("lib/site/plan.dwg")}));
    dir.file("work/deep/plan2.dwg");
    const XrefResolution bare = resolve("C:/plan2.dwg", "work");
    EXPECT_EQ(bare.method, XrefResolveMethod::FILENAME_RECOVERY);  // no tail of two components to try

    XrefResolveOptions off;
    // Switching off filename recovery also switches off the tails. A drive path then has nothing
    // left to attempt, while /absent/x.dwg still gets its one direct try.
    off.allowFilenameRecovery = false;
    EXPECT_TRUE(resolve("C:/Projects/x.dwg", "work", off).attempts.empty());
    const XrefResolution absent = resolve("/absent/x.dwg", "work", off);
    EXPECT_EQ(absent.status, XrefResolveStatus::MISSING);
    EXPECT_EQ(absent.attempts.size(), 1u);
}

TEST_F(XrefResolverTest, RelativePathsTryHostThenRootsThenTheName) {
    dir.file("lib2/xref/plan.dwg");
    XrefResolveOptions roots;
    // The empty root in the middle is passed over and leaves no attempt; lib1 does not exist, yet
    // its candidate is recorded.
    roots.searchRoots = {dir / "lib1", fs::path(), dir / "lib2"};
    const XrefResolution r = resolve("xref/plan.dwg", "work", roots);
    EXPECT_EQ(r.method, XrefResolveMethod::SEARCH_ROOT_RELATIVE);
    EXPECT_EQ(r.attempts,
              (std::vector<std::string>{at("work/xref/plan.dwg"), at("lib1/xref/plan.dwg"), at("lib2/xref/plan.dwg")}));

    // The file lies three folders below the host (a, b, c), which the default walk reaches and a
    // depth of 2 does not.
    dir.file("work/a/b/c/name.dwg");
    const XrefResolution deep = resolve("gone/name.dwg", "work");
    EXPECT_EQ(deep.method, XrefResolveMethod::FILENAME_RECOVERY);
    XrefResolveOptions shallow;
    shallow.maxSearchDepth = 2;
    EXPECT_EQ(resolve("gone/name.dwg", "work", shallow).status, XrefResolveStatus::MISSING);
}

TEST_F(XrefResolverTest, OneFileByManyRoutesIsOneMatchTwoFilesAreAmbiguous) {
    dir.file("a/plan.dwg");
    fs::create_directories(dir / "b");
    fs::create_symlink(dir / "a/plan.dwg", dir / "b/plan.dwg");
    XrefResolveOptions same;
    // x/plan.dwg exists under none of the roots, so the search by name decides. It meets the file
    // directly, through the link and through the repeated root, and must count these as one match.
    same.searchRoots = {dir / "a", dir / "b", dir / "a"};
    EXPECT_EQ(resolve("x/plan.dwg", "", same).status, XrefResolveStatus::RESOLVED);

    dir.file("c/PLAN.DWG");
    XrefResolveOptions two;
    two.searchRoots = {dir / "a", dir / "c"};
    const XrefResolution r = resolve("x/plan.dwg", "", two);
    EXPECT_EQ(r.status, XrefResolveStatus::AMBIGUOUS);
    EXPECT_EQ(r.method, XrefResolveMethod::FILENAME_RECOVERY);
    // The method names the rung that found both files, but no path is chosen; the candidates are
    // left in recoveryMatches.
    EXPECT_TRUE(r.resolved.empty());
    EXPECT_EQ(texts(r.recoveryMatches), (std::vector<std::string>{at("a/plan.dwg"), at("c/PLAN.DWG")}));

    // ASCII letters fold, other bytes do not.
    dir.file("d/\xC3\x84plan.dwg");
    XrefResolveOptions umlaut;
    umlaut.searchRoots = {dir / "d"};
    // The two letters differ in one byte, 0x84 against 0xA4, the same distance of 0x20 as between
    // ASCII cases. A fold applied to every byte could match them.
    EXPECT_EQ(resolve("x/\xC3\xA4PLAN.dwg", "", umlaut).status, XrefResolveStatus::MISSING);
}

TEST_F(XrefResolverTest, FoldersAreNotFilesAndAnEmptyIndexAnswerIsFinal) {
    fs::create_directories(dir / "work/plan.dwg");
    EXPECT_EQ(resolve("plan.dwg", "work").status, XrefResolveStatus::MISSING);

    dir.file("work/sub/other.dwg");
    XrefPathIndex index({dir / "nowhere"}, 3);
    XrefResolveOptions indexed;
    indexed.pathIndex = &index;
    // One query shows that the index was asked; its empty answer is not followed by a walk of the
    // host folder.
    const XrefResolution r = resolve("x/other.dwg", "work", indexed);
    EXPECT_EQ(r.status, XrefResolveStatus::MISSING);  // the walk would have found it
    EXPECT_EQ(index.stats().queries, 1u);
}

// Empty, NUL-bearing and over-long recorded paths are invalid before any file system call; a long path that
// fits is relocated tail by tail, each candidate recorded once.
TEST_F(XrefResolverTest, PathsNoFileSystemTakesAreInvalid) {
    // The length of 7 is needed: without it the string would end at the NUL and be the valid name
    // "a".
    const std::string nul("a\0b.dwg", 7);
    for (const std::string& recorded : {std::string(), nul, "/" + std::string(4096, 'x')}) {
        const XrefResolution r = XrefResolver::resolve(fs::path(recorded), dir.path(), {});
        EXPECT_EQ(r.status, XrefResolveStatus::INVALID);
        EXPECT_EQ(r.method, XrefResolveMethod::NONE);
        EXPECT_TRUE(r.attempts.empty());
    }
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "/d";
    deep += "/site/plan.dwg";
    ASSERT_LE(deep.size(), kMaxXrefPathBytes);
    dir.file("work/site/plan.dwg");
    // 2000 "d" components plus site and plan.dwg make 2002. The tails of 2002 down to 2 components
    // are 2001 candidates, and the recorded path is one more.
    const XrefResolution r = resolve(deep, "work");
    EXPECT_EQ(r.method, XrefResolveMethod::RELOCATED_RELATIVE);
    EXPECT_EQ(r.attempts.size(), 2002u);  // the path itself and every tail under the host folder
}

TEST(XrefCacheKey, LinksAndDetoursShareOneKeyAMissingFileKeepsItsText) {
    testing::TempDir dir("xref-key");
    const fs::path file = dir.file("a/plan.dxf");
    fs::create_symlink(file, dir / "link.dxf");
    // A hard link has no target to follow, so an equal key must come from the identity of the file
    // and not from a resolved name.
    fs::create_hard_link(file, dir / "hard.dxf");
    const std::string key = xrefCacheKey(file);
    EXPECT_EQ(key.rfind("posix:", 0), 0u);
    for (const fs::path& route : {dir / "link.dxf", dir / "hard.dxf", dir / "a/../a/plan.dxf"})
        EXPECT_EQ(xrefCacheKey(route), key) << route;
    // The folder x is never created, so "x/.." can only be removed from the text, without asking
    // the file system.
    EXPECT_EQ(xrefCacheKey(dir / "x/../gone.dxf"), xrefPathToUtf8(dir / "gone.dxf"));
    EXPECT_EQ(xrefCacheKey({}), "");
    EXPECT_EQ(std::string(xrefResolveMethodName(static_cast<XrefResolveMethod>(6))), "UNKNOWN");
}

}  // namespace
}  // namespace ov
