// Opening drawings by path and the background CAD import in a window run in process: the readers chosen by
// the extension in any case, DWG drawings by the bridge and by the converter drawn where their lines lie,
// hostile paths refused before anything opens them, the view fitted to a new tab, the import queue and its
// batch counts, the JSON validation reports, the progress panel and the completion notice as painted and as
// clicked, the report viewer, and imports that fail or throw.

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "app_fixture.h"
#include "chrome/window_text.h"
#include "core/document/binary_format.h"
#include "core/document/resolved_geometry.h"
#include "core/document/semantic_promotion.h"
#include "exchange/three_dm_io.h"
#include "import/dwg/dwg_import.h"
#include "pixel_probe.h"
#include "test_support/child_process.h"
#include "test_support/dwg_samples.h"
#include "test_support/env_override.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;

// Children of this process that have ended and were never waited for.
int zombieChildren() {
    int count = 0;
    const std::string self = std::to_string(::getpid());
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
        if (!std::isdigit(static_cast<unsigned char>(e.path().filename().string()[0]))) continue;
        const std::string stat = ov::testing::readWhole(e.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size()) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state, parent;
        fields >> state >> parent;
        if (state == "Z" && parent == self) ++count;
    }
    return count;
}

using namespace std::chrono_literals;
using ov::app::CadImportProgressState;
using ov::app::CadImportResult;

// A small drawing of the shared DWG folder: a line, an arc, a circle, a polyline, a text, a dimension and
// block inserts.
const fs::path kDwgSample = fs::path(ORV_DWG_SAMPLES_DIR) / "2000_entities-2d.dwg";

// A DXF file of `lines` LINE entities 10 units apart.
std::string dxfLines(int lines) {
    std::string text = "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < lines; ++i)
        text += "0\nLINE\n8\n0\n10\n" + std::to_string(i * 10) + "\n20\n0\n11\n" + std::to_string(i * 10 + 5) +
                "\n21\n40\n";
    return text + "0\nENDSEC\n0\nEOF\n";
}

constexpr const char* kSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"50mm\" viewBox=\"0 0 100 50\">"
    "<line x1=\"0\" y1=\"0\" x2=\"100\" y2=\"50\" stroke=\"black\"/></svg>";

class CadImport : public AppOnXvfb {
protected:
    std::size_t tabCount() const { return app->sessions.tabs.records.size(); }
    std::string activeTitle() { return app->flowsState.tabTitles[app->activeTabId()]; }
    fs::path reportFolder() const { return config.path() / "orvaline" / "ImportReports"; }

    // Loop turns' worth of polls until nothing runs or waits; false when that takes too long.
    bool settle(std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (app->flowsState.cadImportActive || !app->flowsState.cadImportQueue.empty()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            app->flows.pollCadImport();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // A finished import handed to the poll as the import thread would hand it.
    void finishWith(std::function<CadImportResult()> task, const fs::path& source) {
        app->flowsState.cadImportActive = true;
        app->flowsState.cadBatchActive = true;
        app->flowsState.cadBatchFinished = app->flowsState.cadBatchFailed = 0;
        app->flowsState.cadImportCurrent = source;
        app->flowsState.cadImportProgress = std::make_shared<CadImportProgressState>();
        app->flowsState.cadImportFuture = std::async(std::launch::async, std::move(task));
        app->flowsState.cadImportFuture.wait();
        app->flows.pollCadImport();
    }
    std::uint32_t rgb(unsigned long pixel) { return rgbOf(*app, pixel); }
    int L(double n) const { return scaled(n, app->paintState.metrics.scale); }

    ov::testing::TempDir work{"orv-cad-import"};
};

// The pixel's colour is within a small distance of the colour (anti-aliased text lands on it only where a
// stem covers the pixel wholly).
bool near(std::uint32_t a, std::uint32_t b, int slack = 12) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > slack)
            return false;
    return true;
}

// The squared distance of two colours.
int distance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) {
        const int e = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        d += e * e;
    }
    return d;
}

bool holdsColour(const Snapshot& s, std::uint32_t colour) {
    return std::any_of(s.rgb.begin(), s.rgb.end(), [&](std::uint32_t p) { return near(p, colour); });
}

TEST_F(CadImport, OpeningChoosesTheReaderByTheExtensionInAnyCase) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ASSERT_TRUE(ov::BinaryFormat::save(ov::Document{}, work / "DRAWING.OVBIN", nullptr));
    const fs::path plan = work.file("plan.DXF", dxfLines(3));
    const struct {
        fs::path path;
        std::string status;
        std::size_t tabs;  // tabs afterwards
    } cases[] = {
        {work / "DRAWING.OVBIN", "Opened DRAWING.OVBIN", 2},
        {work.file("drawing.ovauto", "OVAB1 1 1\n"), "OPEN supports DWG, DXF, OVBIN, 3DM, SVG, PDF and AI", 2},
        {work.file("notes.txt", "x"), "OPEN supports DWG, DXF, OVBIN, 3DM, SVG, PDF and AI", 2},
        {work.file("Sketch.SVG", kSvg), "Imported Sketch.SVG", 3},
        {work.file("broken.svg", "<svg"), "OPEN import failed: ", 3},
        {work.file("model.3DM", "not a model"), "OPEN import failed: ", 3},
        {work.file("sheet.Pdf", "not a pdf"), "OPEN import failed: ", 3},
        {work.file("art.AI", "not artwork"), "OPEN import failed: ", 3},
        {plan, "DXF import running in background; source and current drawing remain untouched", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        app->flows.openDocumentPath(c.path);
        EXPECT_EQ(app->statusText.substr(0, c.status.size()), c.status);
        if (c.status.back() == ' ') {
            EXPECT_GT(app->statusText.size(), c.status.size());  // the importer's reason
        }
        EXPECT_EQ(tabCount(), c.tabs);
    }
    // The imported SVG has no file of its own: its first save asks for a name.
    const std::uint64_t svgTab = app->sessions.tabs.records.back().id;
    EXPECT_EQ(app->flowsState.tabTitles[svgTab], "Sketch.SVG");
    EXPECT_FALSE(app->flowsState.tabSavePaths.contains(svgTab));
    // The DXF reaches the background import only; its tab comes with the poll.
    EXPECT_TRUE(app->flowsState.cadImportActive);
    EXPECT_TRUE(app->flowsState.busy);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(app->flowsState.busy);
    EXPECT_EQ(tabCount(), 4u);
    EXPECT_EQ(activeTitle(), "plan.DXF");
    EXPECT_TRUE(app->flows.activeDocumentPath().empty());
    EXPECT_EQ(app->document.geometry.liveCount(), 3u);
    // The status line says what came in; which reader read it stays in the report.
    EXPECT_TRUE(std::regex_search(
        app->statusText, std::regex("^CAD imported in new tab: plan\\.DXF \xC2\xB7 3 objects on [1-9][0-9]* layers?$")))
        << app->statusText;
    EXPECT_NE(ov::testing::readWhole(app->flowsState.cadNoticeReportPath).find("Orvaline canonical DXF import"),
              std::string::npos);

    // A DWG goes the same road, staged by the bridge beside the program, and opens kept as its semantic store.
    ASSERT_TRUE(fs::is_regular_file(kDwgSample)) << kDwgSample;
    fs::copy_file(kDwgSample, work / "SITE.DWG");
    const ov::testing::EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
    app->flows.openDocumentPath(work / "SITE.DWG");
    EXPECT_EQ(app->statusText, "DWG import running in background; source and current drawing remain untouched");
    ASSERT_TRUE(settle());
    EXPECT_EQ(tabCount(), 5u);
    EXPECT_EQ(activeTitle(), "SITE.DWG");
    EXPECT_NE(app->document.semanticStore, nullptr);
    EXPECT_TRUE(app->flowsState.cadNoticeSucceeded);
    EXPECT_TRUE(std::regex_search(app->flowsState.cadNoticeText, std::regex("^[1-9][0-9]* objects on 2 layers$")))
        << app->flowsState.cadNoticeText;
    EXPECT_EQ(app->statusText.rfind("CAD imported in new tab: SITE.DWG \xC2\xB7 " + app->flowsState.cadNoticeText, 0),
              0u)
        << app->statusText;
    EXPECT_NE(ov::testing::readWhole(app->flowsState.cadNoticeReportPath)
                  .find("Orvaline Native DWG Pipeline (LibreDWG decoder, node bridge)"),
              std::string::npos);
    EXPECT_NE(ov::testing::readWhole(app->flowsState.cadNoticeReportPath).find((work / "SITE.DWG").string()),
              std::string::npos);

    // DWG files the bridge cannot read fail with its reason and their report, and leave the tabs as they were.
    std::string noise(3000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    const struct {
        fs::path path;
        std::string status;
    } bad[] = {
        {work.file("noise.dwg", noise),
         "CAD import failed: native DWG front-end rejected input: native DWG probe rejected file signature"},
        {work.file("cut.dwg", "AC1032"),
         "CAD import failed: Linux DWG decoder failed (exit=1); LibreDWG could not read the DWG (error 2048)"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.path.filename().string());
        app->flows.openDocumentPath(b.path);
        ASSERT_TRUE(settle());
        EXPECT_EQ(app->statusText, b.status);
        EXPECT_TRUE(app->flowsState.cadNoticeVisible);
        EXPECT_FALSE(app->flowsState.cadNoticeSucceeded);
        EXPECT_FALSE(app->flowsState.cadNoticeReportPath.empty());
        EXPECT_EQ(tabCount(), 5u);
        EXPECT_EQ(activeTitle(), "SITE.DWG");
    }
    // The next open hides the notice and forgets its report.
    app->flows.openDocumentPath(work / "notes.txt");
    EXPECT_FALSE(app->flowsState.cadNoticeVisible);
    EXPECT_TRUE(app->flowsState.cadNoticeReportPath.empty());
    EXPECT_TRUE(app->flowsState.cadNoticeText.empty());
}

TEST_F(CadImport, BothDwgRoadsDrawTheDrawingOnTheCanvas) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ASSERT_TRUE(fs::is_regular_file(kDwgSample)) << kDwgSample;
    const struct {
        const char* name;
        std::string bridge, converter;
        const char* backend;
        bool store;
    } roads[] = {
        {"bridge.dwg", ORV_DWG_BRIDGE, (work / "no-dwg2dxf").string(), "Orvaline Native DWG Pipeline", true},
        {"converter.dwg", (work / "no-bridge").string(), ORV_DWG2DXF, "Linux LibreDWG / DXF compatibility import",
         false},
    };
    const ov::testing::EnvOverride dwgread("ORVALINE_DWGREAD", (work / "no-dwgread").string());
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const ov::testing::EnvOverride bridge("ORVALINE_DWG_BRIDGE", road.bridge);
        const ov::testing::EnvOverride converter("ORVALINE_DWG2DXF", road.converter);
        fs::copy_file(kDwgSample, work / road.name);
        // The importer's progress reaches the record the progress panel paints.
        auto progress = std::make_shared<CadImportProgressState>();
        const CadImportResult direct = runCadImport(work / road.name, {}, ".dwg", progress);
        EXPECT_TRUE(direct.ok) << direct.error;
        EXPECT_GT(progress->fraction.load(), 0.5);
        EXPECT_NE(progress->messageCopy(), "Preparing CAD import");

        app->flows.openDocumentPath(work / road.name);
        ASSERT_TRUE(settle());
        ASSERT_TRUE(app->flowsState.cadNoticeSucceeded) << app->statusText;
        EXPECT_EQ(activeTitle(), road.name);
        EXPECT_NE(ov::testing::readWhole(app->flowsState.cadNoticeReportPath).find(road.backend), std::string::npos)
            << app->flowsState.cadNoticeText;
        EXPECT_EQ(app->document.semanticStore != nullptr, road.store);
        press(XK_Escape);  // the notice, over the canvas's corner
        app->draw(false);

        // Expanding the bridge's semantic store gives the lines drawn, to find them on the canvas.
        ov::Document copy(app->document);
        std::string error;
        ASSERT_TRUE(ov::promoteSemanticDwgToEditable(copy, &error)) << error;
        const ov::GeometryStore drawn = ov::materializeResolvedGeometry(copy);
        const Rect c = app->layout().canvas;
        const std::uint32_t background = probe(*app, c.x + c.width / 2, c.y + 2);
        std::size_t lines = 0, inked = 0;
        for (const std::uint64_t id : drawn.entityIds()) {
            const ov::LineRec* line = drawn.lineView(id);
            if (!line) continue;
            ++lines;
            const auto [x, y] = app->canvas.worldToScreen((line->a + line->b) * 0.5);
            const Snapshot around = grab(*app, Rect{x - 2, y - 2, 5, 5});
            if (std::any_of(around.rgb.begin(), around.rgb.end(), [&](std::uint32_t p) { return p != background; }))
                ++inked;
        }
        EXPECT_GE(lines, 1u);
        EXPECT_EQ(inked, lines);
        // Nothing else inks the canvas: the drawing alone, fitted to nine tenths of it along one axis.
        const Rect ink = inkBox(grab(*app, c), background);
        EXPECT_GE(ink.x, c.x + c.width / 25);
        EXPECT_GE(ink.y, c.y + c.height / 25);
        EXPECT_LE(ink.right(), c.right() - c.width / 25);
        EXPECT_LE(ink.bottom(), c.bottom() - c.height / 25);
        EXPECT_TRUE(ink.width > 0.85 * c.width || ink.height > 0.85 * c.height) << ink.width << "x" << ink.height;
    }
}

TEST_F(CadImport, AModelOpensAsAnImportedDrawingWithItsCounts) {
    // A 3DM model written by the 3DM exchange.
    ov::Document model;
    model.geometry.addLine({0, 0}, {40, 20}, ov::EntityStyle{});
    std::string error;
    if (!ov::ThreeDmIO::available() ||
        !ov::ThreeDmIO::exportFile(model, work / "Model.3DM", ov::ThreeDmOptions{}, &error))
        GTEST_SKIP() << "no 3DM bridge: " << error;
    app->flows.openDocumentPath(work / "Model.3DM");
    EXPECT_EQ(app->statusText, "Imported Model.3DM · 0 blocks/compound objects, 0 XY wireframe proxies, 0 unsupported");
    EXPECT_EQ(activeTitle(), "Model.3DM");
    EXPECT_EQ(app->document.geometry.liveCount(), 1u);
    EXPECT_EQ(tabCount(), 2u);
    EXPECT_TRUE(app->flows.activeDocumentPath().empty());
}

TEST_F(CadImport, HostilePathsNeverReachAReaderNorATab) {
    const fs::path fifo = work / "pipe.ovbin";
    const fs::path fifoDxf = work / "pipe.dxf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoDxf.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", work / "zero.ovbin");
    fs::create_symlink("/dev/zero", work / "zero.dxf");
    fs::create_directory(work / "x.ovbin");
    fs::create_directory(work / "x.dxf");
    fs::create_symlink(work / "loop.ovbin", work / "loop.ovbin");
    fs::create_symlink(work / "loopb.dxf", work / "loopa.dxf");
    fs::create_symlink(work / "loopa.dxf", work / "loopb.dxf");
    const std::uint64_t before = app->activeTabId();
    for (const char* name : {"pipe.ovbin", "pipe.dxf", "zero.ovbin", "zero.dxf", "x.ovbin", "x.dxf", "loop.ovbin",
                             "loopa.dxf", "missing.dxf"}) {
        SCOPED_TRACE(name);
        app->flows.openDocumentPath(work / name);  // a FIFO opened for reading would block here
        EXPECT_EQ(app->statusText, "OPEN: source is not a regular file: " + (work / name).string());
        EXPECT_FALSE(app->flowsState.cadImportActive);
        EXPECT_TRUE(app->flowsState.cadImportQueue.empty());
    }
    EXPECT_EQ(tabCount(), 1u);
    EXPECT_EQ(app->activeTabId(), before);
}

TEST_F(CadImport, ANewTabIsFittedToItsDrawing) {
    const Rect c = app->layout().canvas;
    const double fit = std::min(0.9 * c.width, 0.9 * c.height);  // for a box under one unit each way
    ov::Document lines;
    lines.geometry.addLine({10, 20}, {110, 20}, ov::EntityStyle{});
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        ov::Document document;
        std::optional<ov::Aabb2> bounds;
        double zoom;
        ov::Vec2 center;
    } cases[] = {
        {"empty drawing, no box", ov::Document{}, std::nullopt, 1.0, {0, 0}},
        {"half a unit each way", ov::Document{}, ov::Aabb2{2, 3, 2.5, 3.5}, fit, {2.25, 3.25}},
        {"a point", ov::Document{}, ov::Aabb2{-4, 6, -4, 6}, fit, {-4, 6}},
        {"wide box", ov::Document{}, ov::Aabb2{0, 0, 1000, 1}, 0.9 * c.width / 1000, {500, 0.5}},
        {"infinite box", ov::Document{}, ov::Aabb2{-inf, 0, 1, 1}, 1.0, {0, 0}},
        {"inverted box: the drawing's own",
         ov::Document(lines),
         ov::Aabb2{5, 5, 1, 1},
         std::min(0.9 * c.width / 100, 0.9 * c.height / 1),
         {60, 20}},
        // Far below the smallest zoom a view keeps.
        {"huge box", ov::Document{}, ov::Aabb2{0, 0, 1e20, 1e20}, 1e-9, {5e19, 5e19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app->canvasState.gridVisible = true;
        ASSERT_TRUE(app->flows.adoptDocument(ov::Document(c.document), work / "fit.dxf", true, c.bounds));
        EXPECT_NEAR(app->canvasState.zoom, c.zoom, c.zoom * 1e-12);
        EXPECT_DOUBLE_EQ(app->canvasState.viewCenter.x, c.center.x);
        EXPECT_DOUBLE_EQ(app->canvasState.viewCenter.y, c.center.y);
        EXPECT_FALSE(app->canvasState.gridVisible);
        EXPECT_TRUE(app->flows.activeDocumentPath().empty());
        EXPECT_FALSE(app->flowsState.tabSavePaths.contains(app->activeTabId()));
    }
}

TEST_F(CadImport, AnImportThatEndsWakesTheLoopWhichTakesItsDrawing) {
    const fs::path dxf = work / "woken.dxf";
    {
        std::ofstream out(dxf);
        out << "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n5\n0\nENDSEC\n0\nEOF\n";
    }
    const std::size_t before = tabCount();
    app->flows.openDocumentPath(dxf);
    ASSERT_TRUE(app->flowsState.cadImportActive);
    ASSERT_TRUE(app->flowsState.loopWake);
    ASSERT_GE(app->flowsState.loopWake->fd(), 0);
    // The loop's wait ends when the import does, not at its next timeout.
    pollfd wake{app->flowsState.loopWake->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&wake, 1, 60000), 1);
    // The turn that sees the wake, then the one that takes the drawing.
    for (int turn = 0; turn < 2 && app->flowsState.cadImportActive; ++turn) app->loopTurn();
    EXPECT_FALSE(app->flowsState.cadImportActive);
    EXPECT_EQ(tabCount(), before + 1);
    EXPECT_EQ(app->document.geometry.liveCount(), 1u);
    // What the import freed goes back to the system on an idle turn once the drawing is shown, not before.
    EXPECT_TRUE(app->flowsState.cadImportMemoryHeld);
    for (int turn = 0; turn < 50 && app->flowsState.cadImportMemoryHeld; ++turn) app->loopTurn();
    EXPECT_FALSE(app->flowsState.cadImportMemoryHeld);
    EXPECT_FALSE(app->canvas.scenePending());
    EXPECT_TRUE(app->flowsState.cadImportMemoryReturn.valid());
    // The spatial index built on a later idle turn frees its temporaries on the workers: given back after it.
    bool raised = false;
    for (int turn = 0; turn < 50 && !(raised && !app->flowsState.cadImportMemoryHeld); ++turn) {
        app->loopTurn();
        raised = raised || app->flowsState.cadImportMemoryHeld;
    }
    EXPECT_TRUE(raised);
    EXPECT_FALSE(app->flowsState.cadImportMemoryHeld);
    EXPECT_EQ(app->document.geometry.queryAabb({1, 1, 2, 2}).size(), 1u);
}

TEST_F(CadImport, ADrawingNamedAtStartIsReadAheadAndItsOpenGoesOnWithThatImport) {
    // Only what the open would import is read ahead.
    for (const fs::path& refused : {work / "missing.dxf", work.file("plan.svg", kSvg), work.path()}) {
        app->flows.readStartupCadImportAhead(refused);
        EXPECT_FALSE(app->flowsState.earlyCadImport) << refused;
    }
    const fs::path dxf = work.file("ahead.dxf", dxfLines(3));
    app->flows.readStartupCadImportAhead(dxf);
    ASSERT_TRUE(app->flowsState.earlyCadImport);
    EXPECT_FALSE(app->flowsState.cadImportActive);
    ASSERT_EQ(app->flowsState.earlyCadImport->future.wait_for(60s), std::future_status::ready);
    const fs::path report = app->flowsState.earlyCadImport->reportPath;
    // The file changes once read: the open takes the import made ahead rather than reading it again.
    work.file("ahead.dxf", dxfLines(1));
    const std::size_t before = tabCount();
    app->flows.openDocumentPath(dxf);
    EXPECT_FALSE(app->flowsState.earlyCadImport);
    ASSERT_TRUE(app->flowsState.cadImportActive);
    EXPECT_EQ(app->statusText, "DXF import running in background; source and current drawing remain untouched");
    for (int turn = 0; turn < 100 && app->flowsState.cadImportActive; ++turn) app->loopTurn();
    EXPECT_FALSE(app->flowsState.cadImportActive);
    EXPECT_EQ(tabCount(), before + 1);
    EXPECT_EQ(app->document.geometry.liveCount(), 3u);
    EXPECT_EQ(app->flowsState.cadNoticeReportPath, report);
    EXPECT_TRUE(fs::is_regular_file(report));

    // A window that goes before its first idle turn stops the import begun ahead and waits for its thread.
    app->flows.readStartupCadImportAhead(work.file("gone.dxf", dxfLines(2000)));
    ASSERT_TRUE(app->flowsState.earlyCadImport);
    app->flows.endCadImport();
    EXPECT_FALSE(app->flowsState.earlyCadImport);
}

TEST_F(CadImport, QueuedFilesFormABatchThatCountsItsFailures) {
    fs::create_directories(work / "dir");
    const fs::path a = work.file("dir/a.dxf", dxfLines(2));
    const fs::path b = work.file("b.dxf", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");  // nothing to import
    const fs::path c = work.file("c.dxf", dxfLines(4));
    const fs::path d = work.file("d.dxf", dxfLines(1));
    app->flows.openDocumentPath(a);
    ASSERT_TRUE(app->flowsState.cadImportActive);
    app->flows.openDocumentPath(work / "dir" / "." / "a.dxf");
    EXPECT_EQ(app->statusText, "CAD import already active or queued: a.dxf");
    app->flows.openDocumentPath(b);
    EXPECT_EQ(app->statusText, "Queued CAD import (1 pending): b.dxf");
    app->flows.openDocumentPath(c);
    EXPECT_EQ(app->statusText, "Queued CAD import (2 pending): c.dxf");
    app->flows.openDocumentPath(work / "." / "c.dxf");
    EXPECT_EQ(app->statusText, "CAD import already active or queued: c.dxf");
    // The queue has no bound; the clear-queue button empties it below.
    app->flows.openDocumentPath(d);
    EXPECT_EQ(app->statusText, "Queued CAD import (3 pending): d.dxf");
    app->flowsState.cadImportQueue.pop_back();

    // While an import runs, closing a tab waits for it.
    app->flows.closeTabFromStrip(app->activeTabId());
    EXPECT_EQ(app->statusText, "Finish the active import before closing a drawing");

    ASSERT_TRUE(settle());
    EXPECT_EQ(tabCount(), 3u);  // Untitled, a.dxf, c.dxf in queue order
    EXPECT_EQ(app->flowsState.tabTitles[app->sessions.tabs.records[1].id], "a.dxf");
    EXPECT_EQ(app->flowsState.tabTitles[app->sessions.tabs.records[2].id], "c.dxf");
    EXPECT_EQ(app->flowsState.cadBatchFinished, 3u);
    EXPECT_EQ(app->flowsState.cadBatchFailed, 1u);
    EXPECT_FALSE(app->flowsState.cadBatchActive);
    const std::string failure =
        "b.dxf: DXF parsed but no supported model-space geometry or Xref dependency was imported";
    EXPECT_EQ(app->statusText, "CAD batch: 2 opened / 1 failed | last failure: " + failure);
    EXPECT_EQ(app->flowsState.cadNoticeText, "2 opened / 1 failed");
    EXPECT_FALSE(app->flowsState.cadNoticeSucceeded);
    // "Open report" shows the failure's report, which names the failed file.
    EXPECT_EQ(app->flowsState.cadNoticeReportPath, app->flowsState.cadLastFailureReport);
    EXPECT_NE(ov::testing::readWhole(app->flowsState.cadNoticeReportPath).find(b.string()), std::string::npos);

    // A batch without failures.
    for (const fs::path& p : {a, c, d}) app->flows.openDocumentPath(p);
    ASSERT_TRUE(settle());
    EXPECT_EQ(app->statusText, "CAD batch completed: 3 opened / 0 failed");
    EXPECT_EQ(app->flowsState.cadNoticeText, "3 opened / 0 failed");
    EXPECT_TRUE(app->flowsState.cadNoticeSucceeded);
    EXPECT_EQ(tabCount(), 6u);
    // A single failure reports no batch.
    app->flows.openDocumentPath(b);
    ASSERT_TRUE(settle());
    EXPECT_EQ(app->statusText,
              "CAD import failed: DXF parsed but no supported model-space geometry or Xref dependency was imported");
}

// A bridge stuck in its drawing never holds the window: Escape stops the import (and drops the files queued
// behind it) and ends the bridge; closing the window stops it too, and the window then goes.
TEST_F(CadImport, EscapeAndClosingTheWindowStopARunningImport) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    const fs::path pidFile = work / "bridge.pid";
    const fs::path stuck =
        work.file("stuck-bridge", "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nexec sleep 600\n");
    fs::permissions(stuck, fs::perms::owner_all);
    const ov::testing::EnvOverride bridge("ORVALINE_DWG_BRIDGE", stuck.string());
    const ov::testing::EnvOverride limit("ORVALINE_DWG_TIMEOUT_S", "300");
    fs::copy_file(kDwgSample, work / "plan.dwg");
    const fs::path queued = work.file("queued.dxf", dxfLines(2));
    const auto bridgeStarted = [&] {
        pid_t pid = 0;
        EXPECT_TRUE(ov::testing::eventually([&] {
            const std::string text = ov::testing::readWhole(pidFile);
            return !text.empty() && (pid = static_cast<pid_t>(std::stol(text))) > 0;
        }));
        return pid;
    };
    const auto ended = [](pid_t pid) { return ov::testing::eventually([&] { return ::kill(pid, 0) != 0; }, 10ms); };

    app->flows.openDocumentPath(work / "plan.dwg");
    app->flows.openDocumentPath(queued);
    const pid_t first = bridgeStarted();
    press(XK_Escape);
    EXPECT_EQ(app->statusText, "Cancelled");
    ASSERT_TRUE(settle());
    EXPECT_EQ(app->statusText, "CAD import cancelled: plan.dwg");
    EXPECT_EQ(tabCount(), 1u);
    EXPECT_FALSE(app->flowsState.cadNoticeVisible);
    EXPECT_TRUE(ended(first));

    fs::remove(pidFile);
    app->flows.openDocumentPath(work / "plan.dwg");
    const pid_t second = bridgeStarted();
    app->flows.requestQuit();
    EXPECT_TRUE(app->flowsState.quitRequested);
    app->flows.endCadImport();
    EXPECT_TRUE(ended(second));
}

TEST_F(CadImport, EachImportWritesAPrivateJsonReportNamedInSequence) {
    const fs::path plan = work.file("plan.dxf", dxfLines(2));
    std::vector<fs::path> reports;
    for (int i = 0; i < 2; ++i) {
        app->flows.openDocumentPath(plan);
        ASSERT_TRUE(settle());
        reports.push_back(app->flowsState.cadNoticeReportPath);
    }
    const std::regex name("cad-([0-9]+)-" + std::to_string(::getpid()) + "-([0-9]+)\\.json");
    std::smatch first, second;
    const std::string n0 = reports[0].filename().string(), n1 = reports[1].filename().string();
    ASSERT_TRUE(std::regex_match(n0, first, name)) << n0;
    ASSERT_TRUE(std::regex_match(n1, second, name)) << n1;
    EXPECT_EQ(std::stoull(second[2]), std::stoull(first[2]) + 1);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_LE(std::stoll(first[1]), micros);
    EXPECT_GT(std::stoll(first[1]), micros - 60'000'000);
    EXPECT_EQ(reports[0].parent_path(), reportFolder());
    EXPECT_EQ(fs::status(reportFolder()).permissions() & fs::perms::all, fs::perms::owner_all);

    // The report is JSON another reader accepts, and names the source and the DXF backend.
    const std::string check = ov::testing::runTool(
        {"/usr/bin/python3", "-c",
         "import json,sys; r=json.load(open(sys.argv[1])); "
         "print(r['backend'], r['passed'], r['source'] == sys.argv[2], r['bounds'] == r['denseFitBounds'])",
         reports[0].string(), plan.string()},
        ov::testing::programEnvironment(work.path()));
    EXPECT_EQ(check, "Orvaline canonical DXF import True True True\n");

    // Without its folder an import still opens its tab, and uses no number.
    fs::remove_all(reportFolder());
    work.file("blocker", "");
    fs::create_symlink(work / "blocker", reportFolder());  // a file where the folder should be
    app->flows.openDocumentPath(plan);
    ASSERT_TRUE(settle());
    EXPECT_EQ(app->statusText.rfind("CAD imported in new tab: ", 0), 0u);
    EXPECT_TRUE(app->flowsState.cadNoticeSucceeded);
    EXPECT_TRUE(app->flowsState.cadNoticeReportPath.empty());
    fs::remove(reportFolder());
    app->flows.openDocumentPath(plan);
    ASSERT_TRUE(settle());
    std::smatch third;
    const std::string n2 = app->flowsState.cadNoticeReportPath.filename().string();
    ASSERT_TRUE(std::regex_match(n2, third, name)) << n2;
    EXPECT_EQ(std::stoull(third[2]), std::stoull(second[2]) + 1);
}

TEST_F(CadImport, TheImportTaskNeverThrowsAndReportsAReportItCouldNotWrite) {
    const fs::path plan = work.file("PLAN.DXF", dxfLines(2));
    auto progress = std::make_shared<CadImportProgressState>();
    CadImportResult r = runCadImport(plan, work / "no" / "such" / "r.json", ".dxf", progress);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.reportError, "cannot create DWG validation JSON");
    EXPECT_TRUE(r.reportPath.empty());
    EXPECT_EQ(r.report.backend, "Orvaline canonical DXF import");
    EXPECT_EQ(r.report.source, plan);
    EXPECT_FALSE(r.bounds.empty());
    // The importer's own progress reached the shared record.
    EXPECT_GT(progress->fraction.load(), 0.5);
    EXPECT_NE(progress->messageCopy(), "Preparing CAD import");

    // Through the poll the drawing still opens, and the status says why there is no report.
    finishWith([r]() mutable { return std::move(r); }, plan);
    EXPECT_EQ(tabCount(), 2u);
    EXPECT_NE(app->statusText.find(" | report: cannot create DWG validation JSON"), std::string::npos)
        << app->statusText;
    EXPECT_TRUE(app->flowsState.cadNoticeReportPath.empty());

    // An importer that throws on the import's thread: caught there, the import fails with its text, and the
    // report is still written.
    struct StageBack {
        ~StageBack() { ov::setDxfXrefStage(nullptr); }
    } stageBack;
    ov::setDxfXrefStage([](ov::Document&, const ov::ParsedDxf&, const fs::path&, const fs::path&, const fs::path&,
                           const ov::DwgImportOptions&, ov::DwgValidationReport*,
                           std::string*) -> bool { throw std::runtime_error("XREF resolver crashed"); });
    app->flows.openDocumentPath(plan);
    ASSERT_TRUE(settle());
    EXPECT_EQ(app->statusText, "CAD import failed: XREF resolver crashed");
    EXPECT_EQ(tabCount(), 2u);
    ASSERT_FALSE(app->flowsState.cadNoticeReportPath.empty());
    EXPECT_NE(ov::testing::readWhole(app->flowsState.cadNoticeReportPath).find("\"passed\": false"), std::string::npos);

    // An exception the import thread let through fails the import; the window and its tabs go on.
    finishWith([]() -> CadImportResult { throw std::runtime_error("decoder ran out of memory"); }, plan);
    EXPECT_EQ(app->statusText, "CAD import failed: decoder ran out of memory");
    finishWith([]() -> CadImportResult { throw 42; }, plan);
    EXPECT_EQ(app->statusText, "CAD import failed: CAD worker result unavailable");
    EXPECT_EQ(tabCount(), 2u);
    EXPECT_FALSE(app->flowsState.cadImportActive);
    EXPECT_FALSE(app->flowsState.cadImportFuture.valid());
}

TEST_F(CadImport, TheProgressPanelShowsTheBatchTheMessageAndTheBar) {
    const Rect c = app->layout().canvas;
    const int width = std::min(L(410), c.width - L(28));
    const Rect panel{c.x + L(14), c.y + c.height - L(89), width, L(77)};
    const Rect track{panel.x + L(9), panel.y + L(54), width - L(18), L(9)};
    auto progress = std::make_shared<CadImportProgressState>();
    app->flowsState.cadImportActive = true;
    app->flowsState.cadImportProgress = progress;
    app->flowsState.cadImportCurrent = work / "site plan.dxf";
    app->flowsState.cadImportQueue = {work / "b.dxf", work / "c.dxf"};
    {
        const std::lock_guard<std::mutex> lock(progress->mutex);
        progress->message = "Decoding entities";
    }
    const std::uint32_t accent = rgb(app->paintState.accentPixel), pressed = rgb(app->paintState.controlPixel);
    const int row = track.y + track.height / 2;
    const struct {
        double fraction;
        int filled;  // accent pixels along the track
        const char* percent;
    } cases[] = {{0.0, 0, "0%"},
                 {0.999, static_cast<int>(std::lround(track.width * 0.999)), "99%"},
                 {1.0, track.width, "100%"},
                 {-3.0, 0, "0%"},
                 {0.5, static_cast<int>(std::lround(track.width * 0.5)), "50%"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fraction);
        progress->fraction = k.fraction;
        app->draw(false);
        const Snapshot bar = grab(*app, Rect{track.x, row, track.width, 1});
        const int accentRun = static_cast<int>(
            std::count_if(bar.rgb.begin() + 2, bar.rgb.end() - 2, [&](std::uint32_t p) { return p == accent; }));
        EXPECT_NEAR(accentRun, std::max(0, k.filled - 4), 3);
        if (k.filled < track.width - 4) {
            EXPECT_EQ(bar.at(track.right() - 3, row), pressed);
        }
        EXPECT_TRUE(reads(readText(*app, Rect{panel.x + L(9), panel.y + L(26), width - L(140), L(21)}), k.percent));
    }
    // The outline, anti-aliased over the panel's edge.
    const std::uint32_t panelRgb = rgb(app->paintState.panelPixel);
    const std::uint32_t edge = probe(*app, panel.x + panel.width / 2, panel.y);
    EXPECT_LT(distance(edge, accent), distance(panelRgb, accent) / 2) << std::hex << edge;
    EXPECT_TRUE(
        reads(readText(*app, Rect{panel.x + L(9), panel.y + L(4), width - L(18), L(23)}), "DXF IN 1/3 site plan.dxf"));
    EXPECT_TRUE(
        reads(readText(*app, Rect{panel.x + L(9), panel.y + L(26), width - L(140), L(21)}), "Decoding entities"));
    const Rect clear = app->flowsState.cadClearQueueRect;
    EXPECT_EQ(clear, (Rect{panel.x + width - L(123), panel.y + L(26), L(113), L(24)}));
    EXPECT_TRUE(reads(readText(*app, clear), "CLEAR QUEUE [2]"));

    // The button drops the waiting files; the title's total falls to the running file.
    button(ButtonPress, Button1, clear.x + 3, clear.y + 3);
    EXPECT_EQ(app->statusText, "Cleared 2 pending CAD import(s); active import continues");
    EXPECT_TRUE(app->flowsState.cadImportQueue.empty());
    EXPECT_TRUE(app->flowsState.cadImportActive);
    app->draw(false);
    EXPECT_TRUE(app->flowsState.cadClearQueueRect.empty());
    EXPECT_TRUE(
        reads(readText(*app, Rect{panel.x + L(9), panel.y + L(4), width - L(18), L(23)}), "DXF IN 1/1 site plan.dxf"));

    // A panel of 280 or less has no button, and a press where it would be does nothing.
    app->flowsState.cadImportQueue = {work / "b.dxf"};
    app->layout().canvas.width = L(300);
    app->draw(false);
    EXPECT_TRUE(app->flowsState.cadClearQueueRect.empty());
    EXPECT_EQ(probe(*app, c.x + L(100), c.y + c.height - L(89)), edge);  // the panel itself is there
    app->statusText = "Ready";
    button(ButtonPress, Button1, c.x + L(300) - L(28) + L(14) - L(123) + 3, c.y + c.height - L(89) + L(26) + 3);
    EXPECT_EQ(app->statusText, "Ready");
    EXPECT_EQ(app->flowsState.cadImportQueue.size(), 1u);
    // A canvas narrower than 260 shows no panel.
    app->layout().canvas.width = L(259);
    app->draw(false);
    EXPECT_NE(probe(*app, c.x + L(100), c.y + c.height - L(89)), edge);
}

TEST_F(CadImport, TheNoticeShowsTheOutcomeAndItsButtonsWork) {
    // A drawing imported: the notice in the accent colour with the summary and a report to open.
    app->flows.openDocumentPath(work.file("plan.dxf", dxfLines(2)));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(app->flowsState.cadNoticeVisible);
    const Rect c = app->layout().canvas;
    const int m = L(14), width = std::min(L(320), c.width - 2 * m), height = std::min(L(146), c.height - 2 * m);
    const Rect box{c.x + c.width - width - m, c.y + c.height - height - m, width, height};
    const int b = (width - L(24) - L(8)) / 2;
    const Rect open{box.x + L(12), box.y + height - L(35), b, L(26)};
    const Rect close{box.x + L(12) + b + L(8), box.y + height - L(35), b, L(26)};
    app->draw(false);
    EXPECT_EQ(app->flowsState.cadNoticeRect, box);
    EXPECT_EQ(app->flowsState.cadNoticeOpenRect, open);
    EXPECT_EQ(app->flowsState.cadNoticeCloseRect, close);
    // The outline: the accent colour for a success, the highlight for a failure.
    const std::uint32_t accent = rgb(app->paintState.accentPixel), highlight = rgb(app->paintState.highlightPixel);
    std::uint32_t edge = probe(*app, box.x + width / 2, box.y);
    EXPECT_LT(distance(edge, accent), distance(edge, highlight)) << std::hex << edge;
    EXPECT_TRUE(reads(readText(*app, Rect{box.x + L(12), box.y + L(5), width - L(24), L(26)}), "CAD import completed"));
    // What came in, what was left out, and that typed keys wait for the card.
    EXPECT_TRUE(reads(readText(*app, Rect{box.x + L(12), box.y + L(28), width - L(24), L(22)}), "2 objects on"));
    EXPECT_TRUE(reads(readText(*app, Rect{box.x + L(12), box.y + L(50), width - L(24), L(22)}), "Nothing left out"));
    EXPECT_TRUE(reads(readText(*app, Rect{box.x + L(12), box.y + L(76), width - L(24), L(22)}), "Typed keys wait"));
    EXPECT_TRUE(reads(readInside(*app, open), "Open report"));
    EXPECT_TRUE(reads(readInside(*app, close), "Close"));
    EXPECT_TRUE(holdsColour(grab(*app, open), rgb(app->paintState.textPixel)));

    // Keys other than Escape wait while it is shown; the wheel zooms the canvas but not over the notice.
    const double zoom = app->canvasState.zoom;
    button(ButtonPress, Button4, box.x + width / 2, box.y + height / 2);
    EXPECT_EQ(app->canvasState.zoom, zoom);
    button(ButtonPress, Button4, c.x + c.width / 2, c.y + c.height / 2);
    EXPECT_GT(app->canvasState.zoom, zoom);
    button(ButtonPress, Button5, c.x + c.width / 2, c.y + c.height / 2);
    EXPECT_TRUE(app->flowsState.cadNoticeVisible);
    typeText("line");
    EXPECT_TRUE(app->commandLineState.commandText.empty());  // the keys wait for the notice to close

    // Open report: xdg-open from the search path, with the report as its only argument.
    const fs::path bin = work / "bin";
    fs::create_directories(bin);
    const fs::path args = work / "opened.txt";
    work.file("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + args.string() + "\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    button(ButtonPress, Button1, open.x + 3, open.y + 3);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(app->statusText, "Requested CAD validation report in default viewer");
    const std::string opened = app->flowsState.cadNoticeReportPath.string() + "\n";
    ov::testing::eventually([&] { return ov::testing::readWhole(args) == opened; }, 10ms);
    EXPECT_EQ(ov::testing::readWhole(args), opened);
    // The ended viewer is collected: no child of this process is left a zombie.
    EXPECT_TRUE(ov::testing::eventually([&] { return zombieChildren() == 0; }, 10ms));
    // Without an opener, and with the report gone.
    ::setenv("PATH", work.path().c_str(), 1);
    button(ButtonPress, Button1, open.x + 3, open.y + 3);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(app->statusText, "Could not launch validation report viewer");
    fs::remove(app->flowsState.cadNoticeReportPath);
    button(ButtonPress, Button1, open.x + 3, open.y + 3);
    EXPECT_EQ(app->statusText, "CAD validation report unavailable");
    // A press elsewhere inside the notice is taken and does nothing.
    app->statusText = "Ready";
    button(ButtonPress, Button1, box.x + width / 2, box.y + L(20));
    EXPECT_EQ(app->statusText, "Ready");
    EXPECT_TRUE(app->flowsState.cadNoticeVisible);

    // Close hides it, and its buttons go with it. It changes no entity, so the kept scene is shown again, not
    // painted anew (a whole painting of a big drawing takes seconds): a mark put into the scene stays.
    app->draw(false);
    XSetForeground(app->display, app->gc, 0x123456);
    XFillRectangle(app->display, app->paintState.scenePixmap, app->gc, c.x + 5, c.y + 5, 3, 3);
    button(ButtonPress, Button1, close.x + 3, close.y + 3);
    EXPECT_EQ(probe(*app, c.x + 6, c.y + 6), 0x123456u);
    EXPECT_EQ(app->statusText, "CAD import notice closed");
    EXPECT_FALSE(app->flowsState.cadNoticeVisible);
    EXPECT_TRUE(app->flowsState.cadNoticeRect.empty());
    // The keys typed while it was up reach the command line now, in order.
    EXPECT_EQ(app->commandLineState.commandText, "line");
    app->commands.clearCommandText();
    app->statusText = "Ready";
    button(ButtonPress, Button1, close.x + 3, close.y + 3);  // now a press on the canvas
    EXPECT_NE(app->statusText, "CAD import notice closed");
    button(ButtonRelease, Button1, close.x + 3, close.y + 3);

    // A failure without a report: the highlight colour, the failure text and the button in dim grey.
    fs::remove_all(reportFolder());
    work.file("blocker", "");
    fs::create_symlink(work / "blocker", reportFolder());
    app->flows.openDocumentPath(work.file("empty.dxf", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n"));
    ASSERT_TRUE(settle());
    app->draw(false);
    edge = probe(*app, box.x + width / 2, box.y);
    EXPECT_LT(distance(edge, highlight), distance(edge, accent)) << std::hex << edge;
    EXPECT_TRUE(reads(readText(*app, Rect{box.x + L(12), box.y + L(5), width - L(24), L(26)}), "CAD import failed"));
    EXPECT_TRUE(reads(readText(*app, Rect{box.x + L(12), box.y + L(28), width - L(24), L(22)}), "DXF parsed but"));
    EXPECT_TRUE(reads(readInside(*app, open), "Report unavailable"));
    const Snapshot grey = grab(*app, open);
    EXPECT_TRUE(holdsColour(grey, 0x6C7471));
    EXPECT_FALSE(holdsColour(grey, rgb(app->paintState.textPixel)));
    button(ButtonPress, Button1, open.x + 3, open.y + 3);
    EXPECT_EQ(app->statusText, "CAD validation report unavailable");
    // Escape closes it too; then typing reaches the command line again.
    press(XK_Escape);
    EXPECT_FALSE(app->flowsState.cadNoticeVisible);
    typeText("line");
    EXPECT_EQ(app->commandLineState.commandText, "line");
    // A canvas too small shows no notice.
    app->flowsState.cadNoticeVisible = true;
    app->layout().canvas.height = L(109);
    app->draw(false);
    EXPECT_TRUE(app->flowsState.cadNoticeRect.empty());
}

}  // namespace
}  // namespace ov::app_test
