/*
 * Checks how stored path text becomes a path and how a path becomes an identity made of a file key
 * and a canonical text. The key comes from the device and inode numbers, so it exists only for
 * files that can be examined, and xrefIdentityKey falls back to the canonical text otherwise. The
 * tests build real files, hard links and symbolic links in a temporary folder, because these cases
 * depend on the file system.
 */
#include "core/drawing/xref_identity.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/drawing/xref_path.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

// The key written independently of the code under test.
std::string expectedKey(const fs::path& p) {
    // stat follows symbolic links, so a link yields the numbers of its target, and a dangling one
    // fails and gives an empty string.
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return {};
    char buf[64];
    // The widths of st_dev and st_ino differ between platforms; the casts make the arguments match
    // the %llx conversions.
    std::snprintf(buf, sizeof buf, "posix:%016llx:%016llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return buf;
}

TEST(XrefPathTest, ConvertsBetweenStoredTextAndPaths) {
    struct Case {
        const char* text;
        const char* pathBack;
    };
    // Conversion only exchanges separators and collapses doubled ones. Segments of ".." and a
    // trailing slash survive, since resolving them is left to the identity step.
    const Case cases[] = {
        {"", ""},
        {"refs\\site\\plan.dwg", "refs/site/plan.dwg"},
        {"C:\\dwg\\a.dwg", "C:/dwg/a.dwg"},
        {"a//b.dwg", "a/b.dwg"},
        {"a/b/", "a/b/"},
        {"/", "/"},
        {"/a", "/a"},
        {"x/../y\\..\\z", "x/../y/../z"},
        {"pl\xC3\xA4ne/\xE5\x9B\xBE.dwg", "pl\xC3\xA4ne/\xE5\x9B\xBE.dwg"},
    };
    for (const Case& c : cases) {
        const fs::path p = xrefPathFromUtf8(c.text);
        EXPECT_EQ(xrefPathToUtf8(p), c.pathBack) << c.text;
    }
    // Looks at the path itself, to show that the backslashes are replaced on the way in and not
    // merely when written back.
    EXPECT_EQ(xrefPathFromUtf8("refs\\site\\plan.dwg").native(), "refs/site/plan.dwg");
}

TEST(XrefIdentityTest, HardLinksShareTheFileKeyButNotTheText) {
    testing::TempDir tree;
    const fs::path a = tree.file("dwg/a.dwg");
    const fs::path b = tree.path() / "dwg/b.dwg";
    fs::create_hard_link(a, b);

    const XrefStableIdentity ia = xrefStableIdentity(a);
    const XrefStableIdentity ib = xrefStableIdentity(b);
    ASSERT_TRUE(ia.hasFileKey);
    ASSERT_TRUE(ib.hasFileKey);
    EXPECT_EQ(ia.fileKey, ib.fileKey);
    EXPECT_EQ(ia.fileKey, expectedKey(a));
    // "posix:" (6) + 16 digits + ":" + 16 digits.
    EXPECT_EQ(ia.fileKey.size(), 39u);
    // Position 6 is just after "posix:", so 16 lower-case hex digits put the second colon at 6 +
    // 16 = 22.
    EXPECT_EQ(ia.fileKey.find_first_not_of("0123456789abcdef", 6), 22u);
    // Hard links are separate names, so each keeps its own canonical text even though the keys
    // agree.
    EXPECT_EQ(ia.canonicalPath, a.generic_string());
    EXPECT_EQ(ib.canonicalPath, b.generic_string());
    EXPECT_EQ(xrefIdentityKey(ia), ia.fileKey);
    // A different file never shares the key.
    EXPECT_NE(xrefStableIdentity(tree.file("dwg/c.dwg")).fileKey, ia.fileKey);
}

TEST(XrefIdentityTest, LinksAndDotSegmentsReachTheSameIdentity) {
    testing::TempDir tree;
    const fs::path target = tree.file("real/plan.dwg");
    fs::create_symlink(target, tree.path() / "plan-link.dwg");
    fs::create_directory_symlink(tree.path() / "real", tree.path() / "dirlink");
    // The folder sub must exist, because the system looks up each segment before ".." steps back
    // out of it.
    fs::create_directories(tree.path() / "real/sub");

    const XrefStableIdentity direct = xrefStableIdentity(target);
    // Unlike hard links, these spellings must agree in the canonical text as well as in the key.
    for (const fs::path& p :
         {tree.path() / "plan-link.dwg", tree.path() / "dirlink/plan.dwg", tree.path() / "real/sub/../plan.dwg",
          tree.path() / "real/./sub/.././plan.dwg", tree.path() / "dirlink/sub/../plan.dwg"}) {
        const XrefStableIdentity id = xrefStableIdentity(p);
        EXPECT_TRUE(id.hasFileKey) << p;
        EXPECT_EQ(id.fileKey, direct.fileKey) << p;
        EXPECT_EQ(id.canonicalPath, direct.canonicalPath) << p;
    }
}

TEST(XrefIdentityTest, MissingTailsResolveAsFarAsTheExistingPartAllows) {
    testing::TempDir tree;
    fs::create_directories(tree.path() / "real");
    fs::create_directory_symlink(tree.path() / "real", tree.path() / "dirlink");
    const std::string root = tree.path().generic_string();

    struct Case {
        fs::path path;
        std::string canonical;
    };
    // Links in the existing part are followed, and the missing rest is tidied as text: dirlink
    // becomes real, then "gone/.." cancels out.
    const Case cases[] = {
        {tree.path() / "missing.dwg", root + "/missing.dwg"},
        {tree.path() / "gone/x/../y.dwg", root + "/gone/y.dwg"},
        {tree.path() / "dirlink/gone/../q.dwg", root + "/real/q.dwg"},
        {tree.path() / "real/../real/./new/plan.dwg", root + "/real/new/plan.dwg"},
    };
    for (const Case& c : cases) {
        const XrefStableIdentity id = xrefStableIdentity(c.path);
        EXPECT_FALSE(id.hasFileKey) << c.path;
        EXPECT_TRUE(id.fileKey.empty()) << c.path;
        EXPECT_EQ(id.canonicalPath, c.canonical) << c.path;
        EXPECT_EQ(xrefIdentityKey(id), c.canonical) << c.path;
    }
    // A dangling link cannot be examined either.
    fs::create_symlink(tree.path() / "nowhere.dwg", tree.path() / "dangling.dwg");
    // The link itself exists, but the examination follows it to a target that does not.
    EXPECT_FALSE(xrefStableIdentity(tree.path() / "dangling.dwg").hasFileKey);
}

TEST(XrefIdentityTest, EmptyPathHasNoKeyAndNoText) {
    // An empty path must not be taken for the working folder, so both parts of the identity stay
    // empty and so does the key.
    const XrefStableIdentity id = xrefStableIdentity({});
    EXPECT_FALSE(id.hasFileKey);
    EXPECT_TRUE(id.fileKey.empty());
    EXPECT_TRUE(id.canonicalPath.empty());
    EXPECT_TRUE(xrefIdentityKey(id).empty());
}

TEST(XrefIdentityTest, ReplacedFileGetsTheNewIdentity) {
    testing::TempDir tree;
    const fs::path p = tree.file("a.dwg");
    const std::string before = xrefStableIdentity(p).fileKey;
    // Keep the old inode alive elsewhere so the new file cannot reuse it.
    fs::rename(p, tree.path() / "old.dwg");
    // The same path now names a new file. The key belongs to the file, so the old one moves along
    // with the renamed drawing.
    tree.file("a.dwg", "new");
    EXPECT_NE(xrefStableIdentity(p).fileKey, before);
    EXPECT_EQ(xrefStableIdentity(tree.path() / "old.dwg").fileKey, before);
}

}  // namespace
}  // namespace ov
