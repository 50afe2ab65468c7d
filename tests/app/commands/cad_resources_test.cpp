// The SHX font library's part of APPLOAD: its folders in the root list, its header check in the scan, and
// approved SHX fonts placed in the user's SHX font cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/cad_resources.h"
#include "test_support/env_override.h"
#include "test_support/temp_dir.h"
#include "text/shx/font_discovery.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using namespace ov::appload;
using ov::testing::EnvOverride;
using ov::testing::TempDir;

// The signature is 24 bytes and the body 40, so the whole font is 64 bytes. The zeros are added as
// a sized string because a literal would be cut at its first NUL.
const std::string kShx = "AutoCAD-86 shapes 1.0\r\n\x1a" + std::string(40, '\0');

TEST(CadResources, ShxFoldersAndHeadersInTheScan) {
    TempDir dir("appload-shx");
    dir.file("fonts/txt.shx", kShx);
    dir.file("fonts/bad.shx", std::string(40, 'x'));
    EnvOverride home("HOME", (dir / "home").string());
    EnvOverride scanRoot("ORVALINE_SHX_SCAN_ROOT", (dir / "fonts").string());
    EnvOverride extra("ORVALINE_APPLOAD_ROOT", "");
    const ShxFontOperations shx = ov::linux_ui::shxFontOperations();
    const std::vector<fs::path> roots = autoCadRoots(shx);
    // Exactly one match: the folder must be listed, and not twice.
    EXPECT_EQ(std::count(roots.begin(), roots.end(), dir / "fonts"), 1);

    // Both files end in .shx, so only their content can tell them apart: one becomes a candidate,
    // the other is counted as rejected.
    const Scan scan = inspect({dir / "fonts"}, 100, 100, shx);
    ASSERT_EQ(scan.candidates.size(), 1u);
    EXPECT_EQ(scan.candidates[0].path, dir / "fonts/txt.shx");
    EXPECT_EQ(scan.rejected, 1u);
}

TEST(CadResources, ShxFontsGoToTheirCache) {
    TempDir dir("appload-shx");
    // Set before the cache is used: the cache root follows this variable, and the test later
    // deletes that root.
    EnvOverride data("XDG_DATA_HOME", (dir / "data").string());
    const fs::path resources = dir / "data/resources";
    Scan scan;
    for (const auto& [name, content] : {std::pair{"txt.shx", kShx}, std::pair{"bad.shx", std::string(40, 'x')}}) {
        const fs::path p = dir.file(std::string("src/") + name, content);
        // Candidates are added by hand without a scan, so bad.shx reaches the import, which has to
        // check the content itself.
        scan.candidates.push_back({p, Kind::Shx, content.size()});
    }
    const ShxFontOperations shx = ov::linux_ui::shxFontOperations();
    ImportResult r = importApproved(scan, resources, resources / "lisp", shx);
    EXPECT_EQ(r.shxFonts, 1u);
    EXPECT_EQ(r.rejected, 1u);
    EXPECT_TRUE(fs::is_directory(ov::shx::userCacheRoot() / "fonts"));
    // Importing the same scan again finds txt.shx already stored, so it moves from shxFonts to
    // unchanged, while bad.shx is rejected again.
    r = importApproved(scan, resources, resources / "lisp", shx);
    EXPECT_EQ(r.shxFonts, 0u);
    EXPECT_EQ(r.unchanged, 1u);
    EXPECT_EQ(r.rejected, 1u);

    // An unusable cache refuses every SHX font, with the cache's message.
    fs::remove_all(ov::shx::userCacheRoot());
    // The link can only be created once the old folder is gone. Its target is a real, existing
    // directory, so the refusal is about the link itself.
    fs::create_directory_symlink(dir.path(), ov::shx::userCacheRoot());
    r = importApproved(scan, resources, resources / "lisp", shx);
    EXPECT_EQ(r.rejected, 2u);
    // Two fonts are refused, but the message appears once.
    EXPECT_EQ(r.messages, std::vector<std::string>{"Symlinked SHX cache rejected"});
}

}  // namespace
}  // namespace ov::app_test
