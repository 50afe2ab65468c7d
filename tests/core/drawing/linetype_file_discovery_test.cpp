#include <gtest/gtest.h>

#include <algorithm>

#include "core/drawing/linetype_file.h"
#include "lin_test_support.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
using ov::testing::EnvGuard;
using TempDir = ov::testing::LinTempDir;
using ov::testing::writeFile;

const char* const kLin = "*X\nA,1\n";

// Every discovery test runs with HOME and the XDG folders inside its own temporary folder and without
// "ORVALINE_LIN_PATH" unless it sets one.
class LinDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tmp / "home");
        env.set("HOME", (tmp / "home").string());
        env.set("XDG_CONFIG_HOME", (tmp / "home/.config").string());
        env.set("XDG_DATA_HOME", (tmp / "home/.local/share").string());
        env.set("ORVALINE_LIN_PATH", std::nullopt);
    }

    // The result without files of the fixed system folders, which a machine may or may not have.
    std::vector<fs::path> discover(const fs::path& preferred, const fs::path& root, std::uint64_t maxFiles) {
        std::vector<fs::path> all = discoverCommonLinFiles(preferred, root, maxFiles);
        std::erase_if(all, [&](const fs::path& p) { return p.string().rfind(tmp.path().string(), 0) != 0; });
        return all;
    }

    static bool systemFoldersHaveLinFiles() {
        for (const char* dir : {"/usr/share/orvaline/linetypes", "/usr/local/share/orvaline/linetypes"}) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec))
                if (e.path().extension() == ".lin" || e.path().extension() == ".LIN") return true;
        }
        return false;
    }

    TempDir tmp;
    EnvGuard env;
};

TEST_F(LinDiscoveryTest, ZeroFilesAsked) {
    writeFile(tmp / "p/a.lin", kLin);
    EXPECT_TRUE(discoverCommonLinFiles(tmp / "p", {}, 0).empty());
}

TEST_F(LinDiscoveryTest, WhichEntriesQualify) {
    const fs::path d = tmp / "p";
    writeFile(d / "X.LIN", kLin);
    writeFile(d / "x.lin.bak", kLin);
    writeFile(d / ".lin", kLin);
    writeFile(d / "notes.txt", kLin);
    fs::create_directories(d / "folder.lin");
    writeFile(d / "sub/deeper.lin", kLin);  // no recursion
    writeFile(tmp / "elsewhere/target.dat", kLin);
    fs::create_symlink(tmp / "elsewhere/target.dat", d / "link.lin");  // followed; listed by its canonical path
    fs::create_symlink(d / "gone.txt", d / "broken.lin");
    const auto found = discover(d, {}, 64);
    ASSERT_EQ(found.size(), 2u);
    std::vector<fs::path> paths{found[0], found[1]};
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<fs::path>{tmp / "elsewhere/target.dat", d / "X.LIN"}));
}

TEST_F(LinDiscoveryTest, RankingByNameVendorAndHints) {
    writeFile(tmp / "lt/custom.lin", kLin);
    writeFile(tmp / "lt/iso-metric.lin", kLin);
    writeFile(tmp / "lt/acad.lin", kLin);
    writeFile(tmp / "lt/acadiso.lin", kLin);
    writeFile(tmp / "Autodesk/Support/vendor.lin", kLin);  // 100 + 80 + 60
    writeFile(tmp / "BricsCAD/brics.lin", kLin);           // 100 + 50
    env.set("ORVALINE_LIN_PATH",
            (tmp / "lt").string() + ":" + (tmp / "Autodesk/Support").string() + ":" + (tmp / "BricsCAD").string());
    const auto found = discover({}, {}, 64);
    std::vector<std::string> names;
    for (const auto& p : found) names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"acadiso.lin", "acad.lin", "iso-metric.lin", "vendor.lin", "brics.lin",
                                               "custom.lin"}));

    // Files beside the preferred hint gain 1000, beside the root hint 900, beside a folder that is both 1900.
    writeFile(tmp / "pref/zz.lin", kLin);
    names.clear();
    for (const auto& p : discover(tmp / "pref/some-drawing.dwg", tmp / "lt", 64))
        names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"acadiso.lin", "acad.lin", "iso-metric.lin", "zz.lin", "custom.lin",
                                               "vendor.lin", "brics.lin"}));
    writeFile(tmp / "both/yy.lin", kLin);
    const auto both = discover(tmp / "both", tmp / "both", 64);
    ASSERT_FALSE(both.empty());
    EXPECT_EQ(both[0], tmp / "both/yy.lin");  // 1900 + 100 beats acadiso's 500
}

TEST_F(LinDiscoveryTest, SourcesAndTheirOrder) {
    const fs::path root = tmp / "root";
    writeFile(root / "r.lin", kLin);
    writeFile(root / "linetypes/l.lin", kLin);
    writeFile(root / "Support/s.lin", kLin);  // also gains 80 for "support"
    writeFile(tmp / "env/e.lin", kLin);
    writeFile(tmp / "home/.config/orvaline/linetypes/c.lin", kLin);
    writeFile(tmp / "home/.local/share/orvaline/linetypes/d.lin", kLin);
    env.set("ORVALINE_LIN_PATH", (tmp / "env").string());
    const auto found = discover({}, root / "missing-file.lin", 64);
    std::vector<std::string> names;
    for (const auto& p : found) names.push_back(p.filename().string());
    // r.lin sits in the root hint's folder (+900); the rest keep their collection order.
    EXPECT_EQ(names, (std::vector<std::string>{"r.lin", "s.lin", "l.lin", "e.lin", "c.lin", "d.lin"}));

    env.set("HOME", "");
    const auto noHome = discover({}, {}, 64);
    ASSERT_EQ(noHome.size(), 1u);
    EXPECT_EQ(noHome[0].filename(), "e.lin");
}

TEST_F(LinDiscoveryTest, SearchPathSeparators) {
    writeFile(tmp / "a/a.lin", kLin);
    writeFile(tmp / "b:c/bc.lin", kLin);
    writeFile(tmp / "d/d.lin", kLin);
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& p : discover({}, {}, 64)) out.push_back(p.filename().string());
        return out;
    };
    // With a ';' in the value only ';' separates, so "b:c" stays one folder.
    env.set("ORVALINE_LIN_PATH", (tmp / "a").string() + ";" + (tmp / "b:c").string());
    EXPECT_EQ(names(), (std::vector<std::string>{"a.lin", "bc.lin"}));
    // Otherwise ':' separates; entries are trimmed and empty ones and files contribute nothing.
    env.set("ORVALINE_LIN_PATH",
            ":" + (tmp / "a").string() + ":  " + (tmp / "d").string() + " ::" + (tmp / "a/a.lin").string() + ":");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.lin", "d.lin"}));
}

TEST_F(LinDiscoveryTest, DuplicatesAppearOnceAndCountAgainstTheLimit) {
    writeFile(tmp / "one/same.lin", kLin);
    writeFile(tmp / "two/other.lin", kLin);
    fs::create_directory_symlink(tmp / "one", tmp / "alias");
    env.set("ORVALINE_LIN_PATH",
            (tmp / "alias").string() + ":" + (tmp / "one").string() + ":" + (tmp / "two").string());
    auto found = discover({}, {}, 64);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], tmp / "one/same.lin");  // canonical, at the place of its first discovery
    EXPECT_EQ(found[1].filename(), "other.lin");

    // The first two sources fill a limit of 2 with one file twice: the third folder is never scanned.
    found = discoverCommonLinFiles({}, {}, 2);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], tmp / "one/same.lin");

    // Paths that differ only in letter case count as one file.
    writeFile(tmp / "case/A.lin", kLin);
    writeFile(tmp / "case/a.lin", kLin);
    env.set("ORVALINE_LIN_PATH", (tmp / "case").string());
    EXPECT_EQ(discover({}, {}, 64).size(), 1u);
}

TEST_F(LinDiscoveryTest, PreferredDirectory) {
    if (systemFoldersHaveLinFiles()) GTEST_SKIP() << "this machine has system linetype files";
    writeFile(tmp / "drawings/plan.dwg", "");
    EXPECT_EQ(preferredLinDirectory(tmp / "drawings/plan.dwg", {}), tmp / "drawings");
    EXPECT_EQ(preferredLinDirectory({}, tmp / "drawings"), tmp / "drawings");
    EXPECT_EQ(preferredLinDirectory({}, {}), fs::path());

    writeFile(tmp / "lt/acadiso.lin", kLin);
    env.set("ORVALINE_LIN_PATH", (tmp / "lt").string());
    EXPECT_EQ(preferredLinDirectory(tmp / "drawings/plan.dwg", {}), tmp / "lt");
}

}  // namespace
}  // namespace ov
