// The compare view in process: two commits of one drawing loaded on the loader's worker and painted side by
// side under one view, the wheel's zoom that leaves the live drawing's view alone, the empty state, Escape
// and the cancel words, a DXF pair, a DWG side refused without a DWG reader and read with one, and a compare
// that writes nothing into the store of an enclosing temporary folder.

#include <gtest/gtest.h>

#include <regex>

#include "test_support/child_process.h"
#include "test_support/dwg_samples.h"
#include "test_support/env_override.h"
#include "versions/repository.h"
#include "versions_test_support.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
namespace gitui = ov::ui_common::orvagit;

class OrvaGitCompare : public VersionsApp {
protected:
    void SetUp() override {
        VersionsApp::SetUp();
        fs::create_directories(temp);
        tmpdir = std::make_unique<ov::testing::EnvOverride>("TMPDIR", temp.string());
    }
    void TearDown() override {
        VersionsApp::TearDown();
        tmpdir.reset();
    }
    // The compare viewports of the current layout and the window pixel of a drawing point in one of them.
    Rect viewport(int i) const {
        const Rect c = L().canvas;
        const int gap = scaled(10, app->paintState.metrics.scale);
        const int w0 = (c.width - gap) / 2;
        return i == 0 ? Rect{c.x, c.y, w0, c.height} : Rect{c.x + w0 + gap, c.y, c.width - w0 - gap, c.height};
    }
    std::pair<int, int> at(int i, double x, double y) const {
        const ov::orvagit::CompareView& v = app->versionsState.compareSession->view;
        const Rect r = viewport(i);
        return {static_cast<int>(std::lround((x - v.center.x) * v.scale + r.x + r.width * 0.5)),
                static_cast<int>(std::lround(r.y + r.height * 0.5 - (y - v.center.y) * v.scale))};
    }
    // Something other than the canvas colour within two pixels of the point.
    bool inked(std::pair<int, int> p) {
        const std::uint32_t canvas = rgbOf(*app, app->paintState.canvasPixel);
        const Snapshot s = grab(*app, Rect{p.first - 2, p.second - 2, 5, 5});
        return std::any_of(s.rgb.begin(), s.rgb.end(), [&](std::uint32_t c) { return c != canvas; });
    }
    std::size_t extractionFolders() const {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(temp))
            n += e.path().filename().string().rfind("orvaline-mview-", 0) == 0;
        return n;
    }
    void writeDxf(const fs::path& file, const std::string& lines) {
        int rc = -1;
        const std::string out = ov::testing::runTool(
            {"/usr/bin/python3", "-c",
             "import ezdxf,sys\nd=ezdxf.new('R2010')\nm=d.modelspace()\n" + lines + "d.saveas(sys.argv[1])\n",
             file.string()},
            ov::testing::programEnvironment(scratch.path()), &rc);
        ASSERT_EQ(rc, 0) << out;
    }

    fs::path temp = scratch.path() / "tmp";
    std::unique_ptr<ov::testing::EnvOverride> tmpdir;
};

TEST_F(OrvaGitCompare, TwoCommitsSideBySideUnderOneViewThatTheWheelZoomsAlone) {
    const fs::path a = drawing("a.ovbin", {{0, 0, 100, 100}});
    open(a);
    openStore();
    commit("one");
    drawing("a.ovbin", {{0, 0, 100, 100}, {0, 100, 100, 0}});  // a second line, written by another program
    commit("two");
    submit("ORVAGIT");  // closed
    const ov::Vec2 liveCenter = app->canvasState.viewCenter;
    const double liveZoom = app->canvasState.zoom;

    // Typed with the sidebar closed: the result waits for the sidebar, which then opens on the compare.
    submit("GITCOMPARE");
    EXPECT_EQ(app->statusText, "OrvaGit MVIEW: loading snapshots (GITCOMPARE CANCEL to stop)");
    EXPECT_FALSE(app->versionsState.orvaGitSidebarVisible);
    settleCompare();
    EXPECT_TRUE(std::regex_match(
        app->statusText,
        std::regex(
            "MVIEW Compare ready \\(read-only\\): a\\.ovbin \\| [0-9a-f]{9} vs [0-9a-f]{9} \\| 1 changed files")))
        << app->statusText;
    ASSERT_NE(app->versionsState.compareSession, nullptr);
    EXPECT_EQ(extractionFolders(), 2u);
    submit("ORVAGIT");
    EXPECT_EQ(app->versionsState.orvaGitPage, gitui::kComparePage);
    EXPECT_EQ(app->versions.statusLines(),
              (std::vector<std::string>{"Branch: main", "MVIEW read-only: a.ovbin", "File-level changes: 1",
                                        "~ a.ovbin", "MVIEW two committed viewports"}));
    frame();
    // Both viewports outlined, labelled, the old line in both, the new one only AFTER.
    for (int i = 0; i < 2; ++i) {
        const Rect r = viewport(i);
        EXPECT_EQ(probe(*app, r.x, r.y + r.height / 2), 0x6976B0u) << i;
        EXPECT_EQ(probe(*app, r.right() - 1, r.y + r.height / 2), 0x6976B0u) << i;
        EXPECT_EQ(probe(*app, r.x + 10, r.y + 10), rgbOf(*app, app->painter.rgbPixel(app->paintState.palette[3]))) << i;
        EXPECT_TRUE(inked(at(i, 25, 25))) << i;
    }
    EXPECT_FALSE(inked(at(0, 25, 75)));
    EXPECT_TRUE(inked(at(1, 25, 75)));
    // The gap between them shows the canvas colour.
    EXPECT_EQ(probe(*app, viewport(0).right() + 3, viewport(0).y + 100), rgbOf(*app, app->paintState.canvasPixel));
    // A chrome-only frame (a hover) shows the compare as last painted in full, without painting both drawings
    // again: a line slipped into AFTER behind its back shows only with the next full paint.
    ov::Document& after = *app->versionsState.compareSession->sides[1].document;
    const std::uint64_t slipped = after.geometry.addLine({0, 50}, {100, 50}, after.currentEntityStyle());
    app->draw(true);
    EXPECT_FALSE(inked(at(1, 10, 50)));
    frame();
    EXPECT_TRUE(inked(at(1, 10, 50)));
    after.geometry.erase(slipped);
    frame();

    // The wheel over the canvas zooms both by 1.15 a step; the live drawing keeps its view.
    const double fitted = app->versionsState.compareSession->view.scale;
    button(ButtonPress, Button4, L().canvas.x + 5, L().canvas.y + 5);
    EXPECT_DOUBLE_EQ(app->versionsState.compareSession->view.scale, fitted * 1.15);
    frame();
    EXPECT_TRUE(inked(at(1, 25, 75)));
    EXPECT_FALSE(inked(at(0, 25, 75)));
    button(ButtonPress, Button5, L().canvas.right(), L().canvas.bottom());
    EXPECT_NEAR(app->versionsState.compareSession->view.scale, fitted, fitted * 1e-12);
    button(ButtonPress, Button3, L().canvas.x + 40, L().canvas.y + 40);  // no pan in the compare view
    EXPECT_FALSE(app->canvasState.rightPanActive);
    EXPECT_EQ(app->canvasState.zoom, liveZoom);
    EXPECT_EQ(app->canvasState.viewCenter.x, liveCenter.x);

    // Another page hides the scene and keeps it; Escape with nothing loading leaves it too.
    page(1);
    press(XK_Escape);
    page(3);
    ASSERT_NE(app->versionsState.compareSession, nullptr);
    // A new compare drops the shown one at once; Create / Open drops it as well.
    submit("GITCOMPARE HEAD HEAD~1");
    EXPECT_EQ(app->versionsState.compareSession, nullptr);
    settleCompare();
    ASSERT_NE(app->versionsState.compareSession, nullptr);
    EXPECT_EQ(app->versionsState.compareSession->sides[0].commit,
              app->versionsState.orvaGitRepository->history(1)[0].id);  // the head shown BEFORE
    EXPECT_EQ(extractionFolders(), 2u);
    submit("GITINIT");
    EXPECT_EQ(app->versionsState.compareSession, nullptr);
    EXPECT_EQ(extractionFolders(), 0u);
    submit("ORVAGIT");
    EXPECT_EQ(app->canvasState.zoom, liveZoom);
}

TEST_F(OrvaGitCompare, OneCommitShowsTheEmptyStateAndRow3StartsAtOnce) {
    open(drawing("a.ovbin", {{0, 0, 10, 10}}));
    openStore();
    // Row 3 starts a compare of the default commits at once; without two commits it is refused.
    page(3);
    EXPECT_EQ(app->statusText, "OrvaGit MVIEW: loading snapshots (GITCOMPARE CANCEL to stop)");
    settleCompare();
    EXPECT_EQ(app->statusText, "Create at least two Commits before MVIEW Compare");
    commit("one");
    page(1);
    page(3);
    settleCompare();
    EXPECT_EQ(app->statusText, "Create at least two Commits before MVIEW Compare");
    EXPECT_EQ(app->versionsState.compareSession, nullptr);
    frame();
    const Rect c = L().canvas;
    EXPECT_EQ(probe(*app, c.right() - 4, c.bottom() - 4), 0x232323u);
    const std::vector<std::string> lines = app->versions.statusLines();
    EXPECT_EQ(lines.back(), "Make two Commits to compare files");
    submit("GITCOMPARE HEAD");
    settleCompare();
    EXPECT_EQ(app->statusText, "GITCOMPARE [<old> <new> [drawing path]]; e.g. GITCOMPARE HEAD~1 HEAD plans/floor.dwg");
    EXPECT_EQ(extractionFolders(), 0u);
}

TEST_F(OrvaGitCompare, EscapeAndTheCancelWordsStopALoadInProgress) {
    std::vector<std::array<double, 4>> many;
    for (int i = 0; i < 200000; ++i) many.push_back({0.0, 1.0 * i, 10.0, 1.0 * i});
    open(drawing("a.ovbin", many));
    openStore();
    commit("one");
    many.push_back({0, 0, 50, 50});
    drawing("a.ovbin", many);
    commit("two");
    submit("GITCOMPARE");
    ASSERT_TRUE(app->versions.compareBusy());
    press(XK_Escape);
    EXPECT_EQ(app->statusText, "OrvaGit MVIEW cancelled");
    EXPECT_FALSE(app->versions.compareBusy());
    submit("GITCOMPARE");
    submit("gitcompare cancel");
    EXPECT_EQ(app->statusText, "OrvaGit MVIEW load cancelled");
    app->versionsState.compareLoader.waitIdle();
    EXPECT_FALSE(app->versions.takeCompareResult());
    EXPECT_EQ(app->versionsState.compareSession, nullptr);
    EXPECT_EQ(extractionFolders(), 0u);
}

TEST_F(OrvaGitCompare, ADxfPairAndADwgSideWithAndWithoutADwgReaderWritingNothingIntoAnEnclosingStore) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    // The temporary folder lies inside another project with a store of its own: a DWG import that recorded
    // its source would commit the extracted copy there.
    ov::orvagit::Repository enclosing(scratch.path());
    ASSERT_TRUE(enclosing.initialize().ok);
    const fs::path dxf = projectDir / "a.dxf";
    writeDxf(dxf, "m.add_line((0,0),(100,100))\n");
    open(drawing("base.ovbin", {}));
    openStore();
    commit("dxf one");
    writeDxf(dxf, "m.add_line((0,0),(100,100))\nm.add_line((0,100),(100,0))\n");
    commit("dxf two");
    submit("GITCOMPARE HEAD~1 HEAD a.dxf");
    settleCompare();
    EXPECT_TRUE(
        std::regex_match(app->statusText, std::regex("MVIEW Compare ready \\(read-only\\): a\\.dxf \\| .* \\| 1 "
                                                     "changed files")))
        << app->statusText;
    ASSERT_NE(app->versionsState.compareSession, nullptr);
    EXPECT_TRUE(app->versionsState.compareSession->sides[0].present);
    EXPECT_TRUE(app->versionsState.compareSession->sides[1].present);

    // A DWG added in the second commit: refused while no DWG reader is found, read with the bridge.
    const fs::path sample = fs::path(ORV_DWG_SAMPLES_DIR) / "2000_Line.dwg";
    ASSERT_TRUE(fs::is_regular_file(sample));
    fs::copy_file(sample, projectDir / "site.dwg");
    commit("dwg");
    {
        const ov::testing::EnvOverride bridge("ORVALINE_DWG_BRIDGE", (scratch.path() / "no-bridge").string());
        const ov::testing::EnvOverride dwgread("ORVALINE_DWGREAD", (scratch.path() / "no-dwgread").string());
        const ov::testing::EnvOverride dwg2dxf("ORVALINE_DWG2DXF", (scratch.path() / "no-dwg2dxf").string());
        const ov::testing::EnvOverride path("PATH", scratch.path().string());
        submit("GITCOMPARE HEAD~1 HEAD site.dwg");
        settleCompare();
    }
    EXPECT_EQ(app->statusText.rfind("Read-only MVIEW import failed (2): ", 0), 0u) << app->statusText;
    EXPECT_EQ(app->versionsState.compareSession, nullptr);
    {
        const ov::testing::EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
        submit("GITCOMPARE HEAD~1 HEAD site.dwg");
        settleCompare();
    }
    EXPECT_EQ(app->statusText.rfind("MVIEW Compare ready (read-only): site.dwg | ", 0), 0u) << app->statusText;
    ASSERT_NE(app->versionsState.compareSession, nullptr);
    EXPECT_FALSE(app->versionsState.compareSession->sides[0].present);
    EXPECT_TRUE(app->versionsState.compareSession->sides[1].present);
    // Nothing went into the enclosing store, and the project's own files are as committed.
    EXPECT_TRUE(enclosing.history(10).empty());
    ov::orvagit::WorktreeStatus status;
    ASSERT_TRUE(app->versionsState.orvaGitRepository->status(status).ok);
    EXPECT_TRUE(status.changes.empty());
    submit("GITVERIFY");
    EXPECT_EQ(app->statusText.rfind("OrvaGit integrity OK: 3 commits, ", 0), 0u) << app->statusText;
    app->versionsState.compareSession.reset();
    EXPECT_EQ(extractionFolders(), 0u);
}

}  // namespace
}  // namespace ov::app_test
