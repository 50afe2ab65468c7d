// SHX discovery in scratch trees: the header check, the bounded walk, the Wine-prefix folders and the cache
// folder, with HOME, XDG_DATA_HOME and TMPDIR pointed into the tree.

#include "text/shx/font_discovery.h"
#include "test_support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shx_writer.h"

namespace ov::shx {
namespace {

namespace fs = std::filesystem;
using testing::EnvOverride;
using testing::writeFile;

// A file of exactly size bytes that starts with the given first line.
std::string fileOf(std::string_view firstLine, std::size_t size) {
    std::string bytes(firstLine);
    // The first resize pads with 0x1A and the max stops it from cutting; the second cuts a line
    // that is longer than size. A 22-byte line with size 24 gets two fill bytes.
    bytes.resize(std::max(size, bytes.size()), '\x1A');
    bytes.resize(size);
    return bytes;
}

// The 22-byte line and 18 fill bytes: the smallest thing these tests need that passes the header
// check, shared wherever the content does not matter.
const std::string kShapes = fileOf("AutoCAD-86 shapes 1.0\n", 40);

// Keeps the order of the candidates, so a comparison with a literal list checks the order of the
// scan as well as its content.
std::vector<std::string> names(const ScanResult& r) {
    std::vector<std::string> out;
    for (const FontCandidate& c : r.candidates) out.push_back(c.name);
    return out;
}

TEST(ShxHeader, Verification) {
    ov::testing::TempDir dir{"shx-header"};
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        const char* header;
    };
    // Both size bounds are hit from the refused side: 24 is one short of the accepted 25, and
    // 33554433 is 32 × 1048576 + 1. In the terminator case the line feed comes after 17 + 60 = 77
    // characters. The expected header leaves out CR, LF and the fill but keeps a trailing space,
    // as the 18-character case shows.
    const Case cases[] = {
        {"24 bytes", fileOf("AutoCAD-86 shapes 1.0\n", 24), false, ""},
        {"25 bytes", fileOf("AutoCAD-86 shapes 1.0\n", 25), true, "AutoCAD-86 shapes 1.0"},
        {"CR LF SUB", fileOf("AutoCAD-86 unifont 1.0\r\n\x1A", 40), true, "AutoCAD-86 unifont 1.0"},
        {"big font", fileOf("AutoCAD-86 bigfont 1.0\r\n", 40), true, "AutoCAD-86 bigfont 1.0"},
        {"keyword in any case", fileOf("AutoCAD-86 SHAPES 1.0\n", 40), true, "AutoCAD-86 SHAPES 1.0"},
        {"prefix case matters", fileOf("AUTOCAD-86 SHAPES 1.0\n", 40), false, ""},
        {"17 characters", fileOf("AutoCAD-86 shapes\n", 40), false, ""},
        {"18 characters", fileOf("AutoCAD-86 shapes \n", 40), true, "AutoCAD-86 shapes "},
        {"no keyword", fileOf("AutoCAD-86 letters 1.0\n", 40), false, ""},
        {"terminator past 64 bytes", fileOf("AutoCAD-86 shapes" + std::string(60, ' ') + "\n", 100), false, ""},
        {"32 MiB + 1", fileOf("AutoCAD-86 shapes 1.0\n", 33554433), false, ""},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / "f.shx";
        writeFile(file, c.bytes);
        // A marker value: a refused file must leave the caller's string as it was, not clear it.
        std::string header = "untouched";
        EXPECT_EQ(validShxHeader(file, &header), c.ok) << c.what;
        EXPECT_EQ(header, c.ok ? std::string(c.header) : "untouched") << c.what;
        // The header pointer is optional, and leaving it out must not change the verdict.
        EXPECT_EQ(validShxHeader(file, nullptr), c.ok) << c.what;
    }
    writeFile(dir / "good.shx", kShapes);
    // The target passes on its own, so the refusal below can only come from the link. A folder and
    // a missing path must likewise give false, not an exception.
    fs::create_symlink(dir / "good.shx", dir / "link.shx");
    EXPECT_TRUE(validShxHeader(dir / "good.shx", nullptr));
    EXPECT_FALSE(validShxHeader(dir / "link.shx", nullptr));
    EXPECT_FALSE(validShxHeader(dir.path(), nullptr));
    EXPECT_FALSE(validShxHeader(dir / "missing.shx", nullptr));
}

// Separates three outcomes: files that become candidates, files that are counted but rejected, and
// entries that do not enter the counts at all.
TEST(ShxScan, RanksVerifiesAndCounts) {
    ov::testing::TempDir dir{"shx-scan"};
    const fs::path root = dir / "root";
    for (const char* n : {"b.shx", "A.shx", "a.shx", "sub/ROMANS.SHX", "sub/romans.Shx", "sub/romans.shx"})
        writeFile(root / n, kShapes);
    writeFile(root / "x.shx", fileOf("AutoCAD-86 shapes 1.0\n", 24));  // too small: rejected
    writeFile(root / "notes.txt", kShapes);                            // not an SHX name: passed over
    writeFile(root / "shx", kShapes);
    writeFile(dir / "outside/o.shx", kShapes);
    fs::create_symlink(dir / "outside/o.shx", root / "linked.shx");
    fs::create_symlink(dir / "outside", root / "linked-folder");
    // Depth 5 (a direct child is depth 0) is examined, depth 6 is not.
    writeFile(root / "1/2/3/4/5/deep5.shx", kShapes);
    writeFile(root / "1/2/3/4/5/6/deep6.shx", kShapes);

    // Eight files count as scanned: the six from the loop, x.shx and deep5.shx. Seven of them
    // pass. The two links, notes.txt, the file named just "shx" and deep6.shx are in neither
    // count.
    const ScanResult r = scan({root}, 4096);
    // Names sort by byte value, so capitals come before small letters, and names that differ only
    // in case stay separate candidates.
    EXPECT_EQ(names(r), (std::vector<std::string>{"A.shx", "ROMANS.SHX", "a.shx", "b.shx", "deep5.shx", "romans.Shx",
                                                  "romans.shx"}));
    EXPECT_EQ(r.scanned, 8u);
    EXPECT_EQ(r.rejected, 1u);
    EXPECT_FALSE(r.truncated);
    const auto a = std::find_if(r.candidates.begin(), r.candidates.end(), [](auto& c) { return c.name == "a.shx"; });
    ASSERT_NE(a, r.candidates.end());
    EXPECT_EQ(a->path, root / "a.shx");
    EXPECT_EQ(a->bytes, kShapes.size());
    EXPECT_EQ(a->header, "AutoCAD-86 shapes 1.0");

    // A root that is a link is skipped; a missing root too.
    fs::create_symlink(root, dir / "root-link");
    // A count of 0 shows that the link was not followed; the same tree gave 8 when it was named
    // directly.
    const ScanResult viaLink = scan({dir / "root-link", dir / "missing"}, 4096);
    EXPECT_TRUE(viaLink.candidates.empty());
    EXPECT_EQ(viaLink.scanned, 0u);
}

TEST(ShxScan, OverlappingRootsGiveOneCandidate) {
    ov::testing::TempDir dir{"shx-scan"};
    writeFile(dir / "root/sub/one.shx", kShapes);
    writeFile(dir / "root/two.shx", kShapes);
    // The first root sees both files, and the other two spellings of sub see one.shx once more
    // each: 2 + 1 + 1 = 4 scanned. Repeats are found although the third root is spelled
    // differently, and they count as neither candidates nor rejections.
    const ScanResult r = scan({dir / "root", dir / "root/sub", dir / "root/./sub/"}, 100);
    EXPECT_EQ(names(r), (std::vector<std::string>{"one.shx", "two.shx"}));
    EXPECT_EQ(r.scanned, 4u);
    EXPECT_EQ(r.rejected, 0u);
    EXPECT_EQ(r.scanned, r.candidates.size() + r.rejected + 2);  // two duplicate sightings
}

TEST(ShxScan, Limits) {
    ov::testing::TempDir dir{"shx-scan"};
    for (int i = 0; i < 3; ++i) writeFile(dir / ("r1/f" + std::to_string(i) + ".shx"), kShapes);
    writeFile(dir / "r2/late.shx", kShapes);

    // The file that goes over the limit is still counted, and that is what sets truncated: with a
    // limit of 2 the third file makes scanned 3 but adds no candidate. Had r2 been entered,
    // late.shx would have raised the count to 4.
    ScanResult r = scan({dir / "r1", dir / "r2"}, 2);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.scanned, 3u);
    EXPECT_EQ(r.candidates.size(), 2u);  // the later root is not walked at all

    r = scan({dir / "r1"}, 0);  // read as 1
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.scanned, 2u);
    EXPECT_EQ(r.candidates.size(), 1u);

    // Above 10,000 reads as 10,000.
    const fs::path many = dir / "many";
    fs::create_directories(many);
    // The loop includes 10000 and so makes 10,001 files, one more than the ceiling; with exactly
    // 10,000 nothing would be left over to show the truncation.
    for (int i = 0; i <= 10000; ++i) writeFile(many / ("m" + std::to_string(i) + ".shx"), kShapes);
    r = scan({many}, 50000);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.scanned, 10001u);
    EXPECT_EQ(r.candidates.size(), 10000u);
}

// The result has a fixed order of groups: Program Files, Program Files (x86), the users folder,
// then the folder from the environment. Only inside a group may the order vary, which is why the
// checks slice and sort.
TEST(ShxRoots, WineLayoutAndEnvironmentFolder) {
    ov::testing::TempDir dir{"shx-roots"};
    const fs::path home = dir / "home";
    const fs::path pf = home / ".wine/drive_c/Program Files/Autodesk";
    const fs::path pf86 = home / ".wine/drive_c/Program Files (x86)/Autodesk";
    const fs::path users = home / ".wine/drive_c/users/Autodesk";
    // Some of these must not come back: Shared lacks the product name, a/b/c/d/e/support lies one
    // level deeper than the deepest folder accepted, and Fonts/inner/Support sits inside a Fonts
    // folder that is already offered. The lower-case a/b/c/d/fonts shows that case does not
    // matter.
    for (const fs::path& p :
         {pf / "AutoCAD 2018/Fonts", pf / "AutoCAD 2018/Support", pf / "Shared/Fonts", pf / "AutoCAD LT 2020/Fonts",
          pf86 / "Autodesk AutoCAD 2021/Support", users / "Fonts", users / "x/y/Support", users / "a/b/c/d/fonts",
          users / "a/b/c/d/e/support", users / "Fonts/inner/Support", dir / "extra"})
        fs::create_directories(p);
    fs::create_directories(dir / "elsewhere/Fonts");
    fs::create_symlink(dir / "elsewhere", pf / "AutoCAD Linked");                 // a linked installation
    fs::create_symlink(dir / "elsewhere/Fonts", pf / "AutoCAD LT 2020/Support");  // a linked folder
    // Here the link is in the middle of the users walk; following it would add users/z/Fonts to
    // the result.
    fs::create_symlink(dir / "elsewhere", users / "z");

    std::vector<fs::path> roots;
    {
        EnvOverride h("HOME", home.string());
        EnvOverride e("ORVALINE_SHX_SCAN_ROOT", (dir / "extra").string());
        roots = autoCadFontRoots();
    }
    std::vector<fs::path> programFiles(roots.begin(), roots.begin() + 3);
    std::sort(programFiles.begin(), programFiles.end());  // listing order is the file system's
    EXPECT_EQ(programFiles, (std::vector<fs::path>{pf / "AutoCAD 2018/Fonts", pf / "AutoCAD 2018/Support",
                                                   pf / "AutoCAD LT 2020/Fonts"}));
    // 3 from Program Files, 1 from Program Files (x86), 1 direct and 2 deeper ones from users, and
    // 1 from the environment. Any link that was followed would raise the count.
    ASSERT_EQ(roots.size(), 8u);
    EXPECT_EQ(roots[3], pf86 / "Autodesk AutoCAD 2021/Support");
    EXPECT_EQ(roots[4], users / "Fonts");  // offered first, and once
    std::vector<fs::path> walked(roots.begin() + 5, roots.begin() + 7);
    std::sort(walked.begin(), walked.end());
    EXPECT_EQ(walked, (std::vector<fs::path>{users / "a/b/c/d/fonts", users / "x/y/Support"}));
    EXPECT_EQ(roots[7], dir / "extra");

    // The same folder named again through the environment is dropped; without HOME only it remains.
    EnvOverride h("HOME", std::nullopt);
    EnvOverride e("ORVALINE_SHX_SCAN_ROOT", (dir / "./extra/").string());
    // Path equality compares element by element, so this also shows that the folder comes back as
    // it was spelled, with the dot and the trailing slash.
    EXPECT_EQ(autoCadFontRoots(), (std::vector<fs::path>{dir / "./extra/"}));
    // An empty value counts as no folder, not as the current one.
    EnvOverride none("ORVALINE_SHX_SCAN_ROOT", "");
    EXPECT_TRUE(autoCadFontRoots().empty());
}

TEST(ShxCacheRoot, EachEnvironment) {
    ov::testing::TempDir dir{"shx-cacheroot"};
    // The last fallback creates a folder under the temporary folder, so TMPDIR must point into the
    // scratch tree before any call here.
    EnvOverride tmp("TMPDIR", dir.path().string());
    {
        EnvOverride x("XDG_DATA_HOME", (dir / "data").string());
        EnvOverride h("HOME", (dir / "home").string());
        // Both variables are set, so this shows that XDG_DATA_HOME wins over HOME.
        EXPECT_EQ(userCacheRoot(), dir / "data/orvaline/shx_cache");
    }
    {
        // An empty value is treated like an unset one; used as it stands, it would give a path
        // without a base folder.
        EnvOverride x("XDG_DATA_HOME", "");
        EnvOverride h("HOME", (dir / "home").string());
        EXPECT_EQ(userCacheRoot(), dir / "home/.local/share/orvaline/shx_cache");
        EXPECT_FALSE(fs::exists(dir / "home"));  // named, not made
    }
    EnvOverride x("XDG_DATA_HOME", std::nullopt);
    EnvOverride h("HOME", std::nullopt);
    // With neither variable set the name carries the effective user id, which keeps users who
    // share one temporary folder apart.
    const fs::path own = dir / ("orvaline-shx-cache-" + std::to_string(::geteuid()));
    EXPECT_EQ(userCacheRoot(), own);
    struct stat st {};
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check below.
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The second call meets the folder made by the first and must accept it, since its owner and
    // mode still fit.
    EXPECT_EQ(userCacheRoot(), own);  // found again

    // Planted beforehand by someone else: open to others, a link, or not a folder at all.
    fs::permissions(own, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
    // Mode 0750 is enough for a refusal, which is reported as an empty path; the folder's mode is
    // not repaired.
    EXPECT_TRUE(userCacheRoot().empty());
    fs::remove(own);
    fs::create_directories(dir / "planted");
    ::chmod((dir / "planted").c_str(), 0700);
    // The target is a folder of the same user with mode 0700, so nothing but the link itself can
    // cause the refusal.
    fs::create_symlink(dir / "planted", own);
    EXPECT_TRUE(userCacheRoot().empty());
    // Removes the link and not its target, which frees the name for the plain file of the last
    // case.
    fs::remove(own);
    writeFile(own, "x");
    EXPECT_TRUE(userCacheRoot().empty());
}

}  // namespace
}  // namespace ov::shx
