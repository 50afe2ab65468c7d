// The read-only compare of one drawing at two commits: starting a load on the loader's worker, taking its
// result on the GUI thread, and painting the two versions side by side; and the workspace band around the
// canvas while the sidebar shows.

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/versions/versions.h"
#include "exchange/three_dm_io.h"
#include "import/dwg/dwg_import.h"

// X11 last: its macros must not reach the headers above.
#include "app/kit/scene_viewport_clip.h"

using ov::app::Versions;
namespace gitui = ov::ui_common::orvagit;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kViewportOutline = 0x6976B0;

}  // namespace

ov::orvagit::CompareLoaders ov::app::compareLoaders() {
    // The extracted drawing lies in the compare's own folder and is only read: no import records its source
    // into a version store.
    ov::orvagit::CompareLoaders loaders;
    loaders.byExtension[".dwg"] = [](ov::Document& document, const fs::path& file, std::string* error) {
        ov::DwgImportOptions options;
        options.snapshotSource = false;
        return ov::DwgImport::importFile(document, file, options, nullptr, error);
    };
    loaders.byExtension[".dxf"] = [](ov::Document& document, const fs::path& file, std::string* error) {
        ov::DwgImportOptions options;
        options.snapshotSource = false;
        return ov::DwgImport::importDxf(document, file, options, nullptr, error);
    };
    loaders.byExtension[".3dm"] = [](ov::Document& document, const fs::path& file, std::string* error) {
        return ov::ThreeDmIO::importFile(document, file, ov::ThreeDmOptions{}, nullptr, error);
    };
    return loaders;
}

bool Versions::compareBusy() const { return versionsState.compareLoader.busy(); }

void Versions::cancelCompare() { versionsState.compareLoader.cancel(); }

// Hands the load to the worker and does not wait for it; takeCompareResult picks up the outcome
// later. Without a repository nothing starts.
void Versions::startOrvaGitCompare(const std::vector<std::string>& words) {
    VersionsState& v = versionsState;
    if (!v.orvaGitRepository) return showStatus("Use GITINIT before MVIEW Compare");
    const fs::path root = v.orvaGitRepository->root();
    const fs::path drawing = activeDrawingPath();
    std::string active;
    if (!drawing.empty()) {
        std::error_code ec;
        // lexically_relative compares path text alone, so the root is made absolute and normal to
        // match the drawing: root /p/set and drawing /p/set/a/plan.dwg give a/plan.dwg. If that
        // fails the root is used as it stands, and with no drawing open the name stays empty.
        const fs::path absoluteRoot = fs::absolute(root, ec).lexically_normal();
        active = ov::orvagit::pathUtf8(drawing.lexically_relative(ec ? root : absoluteRoot));
    }
    const int W = host.layout().canvas.width;
    const int H = host.layout().canvas.height;
    const int gap = gitui::px(10, paintState.metrics.scale);
    // Half the canvas less the gap, in whole pixels: 1000 wide with a gap of 10 gives 495. At 161
    // or less it is held at 80, so the loader is not given a tiny, zero or negative width.
    const double width = W - gap <= 161 ? 80.0 : static_cast<double>((W - gap) / 2);
    // With the old session gone, the compare page shows its empty state until the new result is
    // taken.
    v.compareSession.reset();  // its extraction folders go at once
    v.compareLoader.start(root, words, active, width, static_cast<double>(H));
    v.orvaGitPage = gitui::kComparePage;
    host.sceneCacheValid = false;
    showStatus("OrvaGit MVIEW: loading snapshots (GITCOMPARE CANCEL to stop)");
}

// Polls for the worker's result; false means nothing was ready and nothing was repainted. The
// reply's message is shown for a failure too, but only a good reply with a session replaces the
// one held, and its ownership moves here.
bool Versions::takeCompareResult() {
    std::optional<ov::orvagit::AsyncCompareLoader::Result> result = versionsState.compareLoader.take();
    if (!result) return false;
    host.statusText = result->reply.message;
    if (result->reply.ok && result->session) versionsState.compareSession = std::move(result->session);
    host.sceneCacheValid = false;
    host.draw(false);
    return true;
}

void Versions::drawOrvaGitCompareScene() {
    const Rect canvasRect = host.layout().canvas;
    painter.fillPlain(canvasRect, paintState.canvasPixel);
    ov::orvagit::CompareSession* session = versionsState.compareSession.get();
    if (!session || !host.display || !host.gc) return;
    const float s = paintState.metrics.scale;
    auto P = [s](float k) { return gitui::px(k, s); };
    const int W = canvasRect.width, H = canvasRect.height;
    const int gap = P(10);
    const int w0 = W - gap > 3 ? (W - gap) / 2 : 1;
    // The right side takes whatever the left leaves, so an odd pixel is not lost: 1001 wide with a
    // gap of 10 gives 495 and 496.
    const Rect viewports[2] = {Rect{canvasRect.x, canvasRect.y, w0, H},
                               Rect{canvasRect.x + w0 + gap, canvasRect.y, W - w0 - gap, H}};
    const unsigned long labelFill = painter.rgbPixel(paintState.palette[3]);
    const unsigned long labelText = painter.rgbPixel(paintState.palette[4]);
    painter.vectorChrome();
    const ov::linux_ui::SceneClipSinks sinks{host.display, host.gc, paintState.xftDraw, paintState.chromeContext};
    PaneViewScope panes(canvas);
    for (int i = 0; i < 2; ++i) {
        const Rect r = viewports[i];
        if (r.height < 1 || r.width < 1) continue;
        const ov::orvagit::CompareSide& side = session->sides[static_cast<std::size_t>(i)];
        painter.fillPlain(r, paintState.canvasPixel);
        // Both sides get the session's one centre and scale, so the same spot of the drawing lies
        // at the same place in each and differences can be compared by eye.
        panes.enter(r, session->view.center, session->view.scale);
        if (side.document) {
            // The clip lives only in this block, round the geometry, and is gone before the label
            // and outline are painted over it.
            ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(r));
            canvas.drawGeometry(side.document.get());
        }
        const Rect label{r.x + P(8), r.y + P(8), std::min(P(270), r.width - P(16)), P(30)};
        painter.fill(label, labelFill);
        // The label is painted even without a document, so a side whose commit lacks the drawing
        // still says so.
        std::string text = std::string(i == 0 ? "BEFORE  " : "AFTER   ") + gitui::firstBytes(side.commit, 10);
        if (!side.present) text += " [not in Commit]";
        painter.textRect(Rect{r.x + P(12), r.y + P(10), std::max(1, r.width - P(24)), P(26)}, text, labelText, true, 0,
                         5.0f, true);
        outline(r, painter.rgbPixel(kViewportOutline));
    }
}

// Fills the space between the top dock and the command line in four strips. The left and right
// ones span only the canvas's height, so they do not overlap the upper and lower ones, which run
// the window's full width.
void Versions::drawWorkspaceBand() {
    if (!versionsState.orvaGitSidebarVisible) return;
    const WindowLayout& L = host.layout();
    const Rect c = L.canvas;
    const int top = L.topDock.bottom();
    const int bottom = L.commandLine.y;
    const unsigned long band = painter.rgbPixel(gitui::kWorkspaceBand);
    // The band around the canvas; the canvas keeps the scene painted into it.
    painter.fillPlain(Rect{0, top, host.windowWidth, c.y - top}, band);
    painter.fillPlain(Rect{0, c.y, c.x, c.height}, band);
    painter.fillPlain(Rect{c.right(), c.y, host.windowWidth - c.right(), c.height}, band);
    painter.fillPlain(Rect{0, c.bottom(), host.windowWidth, bottom - c.bottom()}, band);
}

// True means a sidebar page has filled the canvas; false means nothing was painted here and the
// canvas is still to be painted.
bool Versions::drawWorkspacePage() {
    if (!versionsState.orvaGitSidebarVisible) return false;
    const Rect c = host.layout().canvas;
    if (versionsState.orvaGitPage == gitui::kComparePage) {
        if (versionsState.compareSession) {
            drawOrvaGitCompareScene();
            return true;
        }
        // The empty state: what the page is and how to fill it.
        const float s = paintState.metrics.scale;
        auto P = [s](float k) { return gitui::px(k, s); };
        painter.fillPlain(c, painter.rgbPixel(0x232323));
        painter.textRect(Rect{c.x + P(28), c.y + P(35), std::max(10, c.width - P(55)), P(45)},
                         "MVIEW Compare  /  two committed drawing versions", painter.rgbPixel(paintState.palette[4]),
                         false, 0, 1.0f);
        painter.textRect(Rect{c.x + P(28), c.y + P(90), std::max(10, c.width - P(55)), P(35)},
                         "Commit two revisions, then click Open MVIEW Compare.",
                         painter.rgbPixel(paintState.palette[5]), true, 0, 5.0f, true);
        return true;
    }
    // Only the ground is laid here: drawBinderPanel fills no background of its own, so it has to
    // paint after this.
    if (versionsState.orvaGitPage == gitui::kBinderPage) {
        painter.fillPlain(c, paintState.canvasPixel);
        return true;
    }
    return false;
}
