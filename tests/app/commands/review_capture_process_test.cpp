// The real Orvaline: a revision cloud drawn with two clicks is archived as a PNG with its manifest row and
// gallery page in the unsaved drawing's review folder, and REVIEWARCHIVE hands that page to the desktop's
// viewer (a stand-in that logs its arguments).

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/kit/review_archive.h"
#include "gui_process.h"
#include "html_lint.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;

class ReviewCaptureProcess : public GuiProcess {
protected:
    void SetUp() override {
        // The viewer stand-in lies in the folder the fixture puts first on the program's PATH.
        fs::create_directories(home / "fake-bin");
        std::ofstream(home / "fake-bin" / "xdg-open")
            << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " << log.string() << "\n";
        fs::permissions(home / "fake-bin" / "xdg-open", fs::perms::owner_all);
        GuiProcess::SetUp();
    }
    // The one unsaved drawing's review folder below the program's settings folder.
    fs::path archiveRoot() const {
        const fs::path snapshots = home / "config" / "orvaline" / "ReviewSnapshots";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(snapshots, ec)) return e.path();
        return {};
    }
    // The first status line of the program's status trace that starts with prefix (waiting for it).
    std::string statusStartingWith(const std::string& prefix) const {
        const std::string marker = "[Orvaline status] " + prefix;
        for (int i = 0; i < 400; ++i) {
            const std::string err = gui->err();
            const std::size_t at = err.find(marker);
            if (at != std::string::npos && err.find('\n', at) != std::string::npos)
                return err.substr(at + 18, err.find('\n', at) - at - 18);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    fs::path log = home / "xdg-open.log";
};

TEST_F(ReviewCaptureProcess, TwoClicksArchiveTheCloudAndTheGalleryOpens) {
    typeLine("REVCLOUD");
    ASSERT_TRUE(statusShown("Specify first revision-cloud corner:")) << gui->err();
    const Rect c = layout.canvas;
    clickAt(c.x + c.width / 2 - L(150), c.y + c.height / 2 - L(100));
    ASSERT_TRUE(statusShown("Specify opposite revision-cloud corner:")) << gui->err();
    clickAt(c.x + c.width / 2 + L(150), c.y + c.height / 2 + L(100));
    const std::string archived = statusStartingWith("REVCLOUD archived #1 / ");
    ASSERT_FALSE(archived.empty()) << gui->err();
    const std::string name = archived.substr(std::string("REVCLOUD archived #1 / ").size());
    EXPECT_EQ(name.rfind("rev_", 0), 0u);
    EXPECT_NE(name.find("_cap000001_entity"), std::string::npos);

    const fs::path root = archiveRoot();
    const fs::path image = root / name;
    const std::string check = ov::testing::runTool({"pngcheck", image.string()}, {});
    EXPECT_EQ(check.rfind("OK: ", 0), 0u) << check;
    // The cloud over the canvas: more than one colour, about 300 × 200 design pixels plus the margins.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, image.c_str()));
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr));
    EXPECT_GE(png.width, static_cast<unsigned>(L(300)));
    EXPECT_GE(png.height, static_cast<unsigned>(L(200)));
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) colours.insert((rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]);
    EXPECT_GE(colours.size(), 2u);

    const ov::ReviewArchive archive(root);
    const std::vector<ov::ReviewCaptureRecord> rows = archive.records();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].image, name);
    EXPECT_EQ(rows[0].widthPx, png.width);
    EXPECT_EQ(rows[0].sourceDrawing, "Untitled");
    const std::string manifest = ov::testing::readWhole(archive.manifestPath());
    const std::string row = manifest.substr(manifest.find('\n') + 1);
    EXPECT_EQ(ov::review_archive::parseCsvLine(row.substr(0, row.find('\n'))).size(), 12u);
    EXPECT_EQ(htmlProblems(archive.indexPath()), "");

    typeLine("REVIEWARCHIVE");
    EXPECT_TRUE(statusShown("Review Archive: 1 records; 0 missing images")) << gui->err();
    ov::testing::eventually([&] { return !ov::testing::readWhole(log).empty(); });
    EXPECT_EQ(ov::testing::readWhole(log), archive.indexPath().string() + "\n");
    // What the user sees: the status text at the right end of the command line.
    const Rect line = layout.commandLine;
    const std::string seen =
        readUntil(Rect{line.x + line.width - L(430), line.y + L(3), L(416), L(25)}, "Review Archive");
    EXPECT_TRUE(reads(seen, "Review Archive: 1 records")) << seen;
}

}  // namespace
}  // namespace ov::app_test
