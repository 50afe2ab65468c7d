/*
 * Runs the process-wide pattern catalogue against real files: text goes to a temporary folder,
 * loadFile or loadDirectory merges it in, and patternLines and names show what is then served. The
 * catalogue is a singleton, so patterns loaded by one test stay visible to later tests in the same
 * process. For that reason the tests use pattern names of their own, compare against a snapshot or
 * check relative positions, and the check of the initial state runs in a separate process. The
 * built-in ANSI31 is the fixed point: it must stay first in the list and unchanged whatever is
 * loaded.
 */
#include "core/drawing/hatch_pattern_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <thread>

#include "lin_test_support.h"

namespace ov {
namespace {

using TempDir = ov::testing::LinTempDir;
using ov::testing::writeFile;

constexpr double kHalfRoot2 = 0.70710678118654752;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The comparison is exact and names() reports keys in upper case, so callers pass "DIRTESTA" even
// where the file says "*DirTestA".
bool listed(const std::string& name) {
    const auto names = pat::Catalog::instance().names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

void writeFiles(const TempDir& dir, std::initializer_list<std::pair<std::string, std::string>> files) {
    for (const auto& [name, text] : files) writeFile(dir / name, text);
}

// The start values are markers. A refused load must leave the report at 7, and a successful one
// must leave the error at "untouched", so a test can tell "not written" from "written as zero or
// empty".
struct Load {
    bool ok = false;
    pat::Report report{7, 7, 7};
    std::string error = "untouched";
};

Load load(const std::filesystem::path& p) {
    Load l;
    l.ok = pat::Catalog::instance().loadFile(p, &l.report, &l.error);
    return l;
}

// Loads the text as a PAT file of its own.
Load loadText(const std::string& text) {
    // The folder has to outlive the load call below, which reads the file from it; the patterns
    // stay in the catalogue after the folder object is gone.
    TempDir tmp;
    writeFile(tmp / "text.pat", text);
    return load(tmp / "text.pat");
}

// Exits with 0 when the catalogue is as a fresh process has it.
void exitWithFreshCatalogueState() {
    const auto names = pat::Catalog::instance().names();
    const auto lines = pat::patternLines("ansi31", 1, 0);
    const bool builtin = lines.size() == 1 && std::fabs(lines[0].angle - std::numbers::pi / 4) < 1e-15 &&
                         lines[0].origin == Vec2{0, 0} && lines[0].dashes.empty();
    // The whole list is compared, so one extra name is enough to fail; the unknown name "X" must
    // give an empty result.
    const bool fresh = names == std::vector<std::string>{"ANSI31"} && pat::patternLines("X", 1, 0).empty();
    std::exit(builtin && fresh ? 0 : 1);
}

TEST(HatchPatternCatalogTest, FreshProcessOffersOnlyTheBuiltInPattern) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the check runs in a freshly started copy of this program
    // The exit code is the only result that comes back from the child process, so the helper folds
    // all its conditions into 0 or 1.
    EXPECT_EXIT(exitWithFreshCatalogueState(), ::testing::ExitedWithCode(0), "");
}

TEST(HatchPatternCatalogTest, BuiltInAnsi31HatchesAtItsStatedSpacing) {
    const auto lines = pat::patternLines("ansi31", 1, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(lines[0].angle, std::numbers::pi / 4);
    EXPECT_NEAR(lines[0].offset.x, -3.175 * kHalfRoot2, 1e-12);
    EXPECT_NEAR(lines[0].offset.y, 3.175 * kHalfRoot2, 1e-12);
    // Cross product of the offset with the line direction, which is the distance between
    // neighbouring lines. Here it is -3.175 * 0.5 - 3.175 * 0.5 = -3.175; the sign only tells the
    // side, hence the fabs below.
    const double spacing = lines[0].offset.x * std::sin(lines[0].angle) - lines[0].offset.y * std::cos(lines[0].angle);
    EXPECT_NEAR(std::fabs(spacing), 3.175, 1e-12);

    // Mixed case between blanks, scale 2, angle 90: still 6.35 apart across the lines.
    const auto turned = pat::patternLines("  Ansi31 ", 2, 90);
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_NEAR(turned[0].angle, 3 * std::numbers::pi / 4, 1e-15);
    EXPECT_NEAR(turned[0].origin.x, 0, 1e-15);
    EXPECT_NEAR(turned[0].origin.y, 0, 1e-15);
    // The offset (-4.49, 4.49) at scale 2 turned by 90 degrees maps (x, y) to (-y, x), which makes
    // both components negative.
    EXPECT_NEAR(turned[0].offset.x, -6.35 * kHalfRoot2, 1e-12);
    EXPECT_NEAR(turned[0].offset.y, -6.35 * kHalfRoot2, 1e-12);
}

TEST(HatchPatternCatalogTest, ScaleAndAngleLimits) {
    // A scale must be finite, above zero and no more than 1e9; anything else gives an empty result
    // instead of an error.
    for (const double scale : {0.0, -1.0, 1e10, kNaN, kInf})
        EXPECT_TRUE(pat::patternLines("ANSI31", scale, 0).empty()) << scale;
    for (const double angle : {kNaN, kInf, 1.5e9}) EXPECT_TRUE(pat::patternLines("ANSI31", 1, angle).empty());
    // Both limits are inclusive, and the angle limit applies to the magnitude, so -1e9 degrees
    // still works.
    EXPECT_EQ(pat::patternLines("ANSI31", 1e9, -1e9).size(), 1u);
}

TEST(HatchPatternCatalogTest, LoadsFixtureFilesAndServesTheirPatterns) {
    const std::filesystem::path dir = std::filesystem::path(ORV_TEST_DATA_DIR) / "pat";
    Load l = load(dir / "acadiso_subset.pat");
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(l.error, "untouched");
    EXPECT_EQ(l.report.accepted, 12u);
    EXPECT_EQ(l.report.rejected, 0u);
    EXPECT_TRUE(listed("ACAD_ISO02W100"));
    EXPECT_TRUE(listed("AR-BRSTD"));

    // The file's ANSI31 is loaded and counted, but the built-in one is served and listed once.
    const auto names = pat::Catalog::instance().names();
    // The built-in name leads the list regardless of the alphabet, so ACAD_ISO02W100 comes after
    // it and the sort check below starts at the second entry.
    EXPECT_EQ(names.front(), "ANSI31");
    EXPECT_EQ(std::count(names.begin(), names.end(), "ANSI31"), 1);
    EXPECT_TRUE(std::is_sorted(names.begin() + 1, names.end()));

    // Brick courses 2 x 67.7418 apart and joints 2 x 101.6 apart, both turned by 30 degrees.
    const auto brick = pat::patternLines("ar-brstd", 2, 30);
    ASSERT_EQ(brick.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // The offset is split in the family's own frame, which makes the expected numbers
        // independent of the 30 degree turn: "across" is the line spacing, "along" the shift from
        // one line to the next.
        const double a = brick[i].angle;
        const double across = brick[i].offset.x * std::sin(a) - brick[i].offset.y * std::cos(a);
        const double along = brick[i].offset.x * std::cos(a) + brick[i].offset.y * std::sin(a);
        // Family 0 has no shift. Family 1 moves by one course height, 2 * 67.7418, per step, which
        // staggers the joints.
        EXPECT_NEAR(std::fabs(across), i == 0 ? 2 * 67.7418 : 2 * 101.6, 1e-9);
        EXPECT_NEAR(along, i == 0 ? 0 : 2 * 67.7418, 1e-9);
    }
    EXPECT_NEAR(brick[1].angle, (90 + 30) * std::numbers::pi / 180, 1e-12);
    EXPECT_EQ(brick[1].dashes, (std::vector<double>{2 * 67.7418, -2 * 67.7418}));

    // Loading again replaces every pattern of the file.
    l = load(dir / "acadiso_subset.pat");
    ASSERT_TRUE(l.ok);
    // The count includes the file's own ANSI31, so that entry is stored as well even though
    // lookups do not return it.
    EXPECT_EQ(l.report.replaced, 12u);
}

TEST(HatchPatternCatalogTest, RefusedFilesLeaveCatalogueAndReportUnchanged) {
    TempDir tmp;
    // Each file has a single reason to be refused. The 5000 semicolons exceed the 4,096 byte line
    // limit and abort the parse, while the next two parse to the end but yield no pattern.
    writeFiles(tmp, {{"good.pat", "*CatRefusalGood\n0,0,0,0,1\n"},
                     {"badname.pat", "*Cat Refusal Bad\n0,0,0,0,1\n"},
                     {"noline.pat", "*CatRefusalEmpty\n"},
                     {"aborted.pat", "*CatRefusalAborted\n0,0,0,0,1\n" + std::string(5000, ';') + "\n"}});
    // The target is a valid file, so only the link itself can cause the refusal.
    std::filesystem::create_symlink(tmp / "good.pat", tmp / "link.pat");
    std::filesystem::create_directory(tmp / "dir.pat");
    {
        std::string big = "*CatRefusalBig\n0,0,0,0,1\n";
        // One byte more than 4 * 1024 * 1024 = 4194304. The text starts with a valid pattern,
        // which leaves the size as the reason.
        big.resize(4194305, '\n');
        writeFile(tmp / "big.pat", big);
    }
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that did so
    // before checking the file type would hang here.
    ASSERT_EQ(mkfifo((tmp / "fifo.pat").c_str(), 0600), 0);
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"link.pat", "PAT file must be a regular, non-symlink file"},
        {"dir.pat", "PAT file must be a regular, non-symlink file"},
        {"fifo.pat", "PAT file must be a regular, non-symlink file"},
        {"missing.pat", "PAT file must be a regular, non-symlink file"},
        {"big.pat", "PAT file exceeds 4 MiB or is unreadable"},
        {"aborted.pat", "Invalid or oversized PAT text"},
        {"badname.pat", "PAT has no valid line patterns"},
        {"noline.pat", "PAT has no valid line patterns"},
    };
    // Earlier tests may have loaded patterns, so the list is compared with this snapshot and not
    // with a fixed one.
    const auto before = pat::Catalog::instance().names();
    for (const auto& c : cases) {
        const Load l = load(tmp / c.file);
        EXPECT_FALSE(l.ok) << c.file;
        EXPECT_EQ(l.error, c.message) << c.file;
        EXPECT_EQ(l.report.accepted, 7u) << c.file;
    }
    EXPECT_EQ(pat::Catalog::instance().names(), before);
    // Both output pointers are optional, also on the refusal path.
    EXPECT_FALSE(pat::Catalog::instance().loadFile(tmp / "link.pat", nullptr, nullptr));
}

TEST(HatchPatternCatalogTest, FileOfExactlyFourMebibytesIsRead) {
    std::string text = "*CatExactly4MiB\n0,0,0,0,1\n";
    // Each filler line holds 4,095 bytes plus the line feed, just inside the line limit. Line
    // feeds alone would run into the limit of 100,000 lines long before 4 MiB; this way 1,023
    // filler lines and 4,070 blank ones are enough.
    const std::string filler = ";" + std::string(4094, 'x') + "\n";
    while (text.size() + filler.size() <= 4194304) text += filler;
    text.resize(4194304, '\n');
    ASSERT_EQ(text.size(), 4194304u);
    const Load l = loadText(text);
    EXPECT_TRUE(l.ok) << l.error;
    EXPECT_TRUE(listed("CATEXACTLY4MIB"));
}

TEST(HatchPatternCatalogTest, SomeRejectedPatternsStillLoadTheRest) {
    // The two rejections are "bad one", for the blank in its name, and ANSI31, whose offset 1,0
    // runs along the line and leaves no spacing.
    const Load l =
        loadText("*zz\n0,0,0,0,1\n*Aa\n0,0,0,0,1\n*b-1\n0,0,0,0,1\n*bad one\n0,0,0,0,1\n*ANSI31\n0,0,0,1,0\n");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.report.accepted, 3u);
    EXPECT_EQ(l.report.rejected, 2u);
    const auto names = pat::Catalog::instance().names();
    // A missing name yields names.size(), so the chain AA < B-1 < ZZ < size also proves that all
    // three are listed.
    const auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_EQ(pos("ANSI31"), 0);
    EXPECT_LT(pos("AA"), pos("B-1"));
    EXPECT_LT(pos("B-1"), pos("ZZ"));
    EXPECT_LT(pos("ZZ"), static_cast<std::ptrdiff_t>(names.size()));
}

TEST(HatchPatternCatalogTest, AFileCannotOverrideTheBuiltInPattern) {
    // Two families at 0 and 90 degrees, so the single 45 degree line expected below cannot come
    // from this file. The pattern still counts as accepted.
    const Load l = loadText("*ansi31,other\n0,0,0,0,7\n90,0,0,0,7\n");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.report.accepted, 1u);
    const auto lines = pat::patternLines("ANSI31", 1, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(lines[0].angle, std::numbers::pi / 4);
}

TEST(HatchPatternCatalogTest, LoadDirectoryMergesPatFilesInPathOrder) {
    TempDir tmp;
    // The shared pattern has offset 1 in one file and 2 in the other, which shows whose version is
    // served.
    writeFiles(tmp, {{"a.pat", "*DirTestA\n0,0,0,0,1\n*DirTestShared,first\n0,0,0,0,1\n"},
                     {"b.PaT", "*DirTestB\n0,0,0,0,1\n*DirTestShared,second\n0,0,0,0,2\n"},
                     {"c.txt", "*DirTestTxt\n0,0,0,0,1\n"},
                     {"d.pat", "*DirTestBroken\n" + std::string(5000, ';') + "\n"},
                     {"outside/e.pat", "*DirTestLinked\n0,0,0,0,1\n"},
                     {"sub/f.pat", "*DirTestNested\n0,0,0,0,1\n"}});
    std::filesystem::create_symlink(tmp / "outside" / "e.pat", tmp / "e.pat");
    pat::Catalog::instance().loadDirectory(tmp.path());
    // A folder that does not exist must neither throw nor disturb what was loaded before.
    pat::Catalog::instance().loadDirectory(tmp / "no-such-folder");
    EXPECT_TRUE(listed("DIRTESTA"));
    EXPECT_TRUE(listed("DIRTESTB"));
    EXPECT_FALSE(listed("DIRTESTTXT"));
    EXPECT_FALSE(listed("DIRTESTBROKEN"));
    // This pattern could come in through the link e.pat or through the subfolder "outside"; links
    // are skipped and subfolders are not searched.
    EXPECT_FALSE(listed("DIRTESTLINKED"));
    EXPECT_FALSE(listed("DIRTESTNESTED"));
    const auto shared = pat::patternLines("dirtestshared", 1, 0);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].offset, (Vec2{0, 2}));  // b.PaT sorts after a.pat
}

TEST(HatchPatternCatalogTest, LookupsRunWhileFilesLoad) {
    TempDir tmp;
    for (int i = 0; i < 8; ++i)
        writeFile(tmp / ("t" + std::to_string(i) + ".pat"), "*Threaded" + std::to_string(i) + "\n0,0,0,0,1\n");
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done) {
            if (pat::patternLines("ANSI31", 1, 0).size() != 1) ++bad;
            if (pat::Catalog::instance().names().front() != "ANSI31") ++bad;
        }
    });
    // From the second round on, every load replaces an existing pattern, so the reader meets
    // replacements as well as insertions.
    for (int round = 0; round < 20; ++round)
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(load(tmp / ("t" + std::to_string(i) + ".pat")).ok);
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
    // The stored offset (0, 1) at scale 3; at() throws if the pattern is absent.
    EXPECT_EQ(pat::patternLines("threaded7", 3, 0).at(0).offset, (Vec2{0, 3}));
}

}  // namespace
}  // namespace ov
