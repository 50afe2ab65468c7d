// The real Orvaline under its own X server: a large DXF named on the command line imports in the background
// while the window keeps repainting (every frame the X server's DAMAGE extension sees), its progress bar
// grows and text typed meanwhile lands on the command line, then the drawing opens in its own tab; three
// dropped DXFs import one after the other as one batch, with and without a failing middle one; a DWG opens
// by either road from the command line, a drop and a typed IMPORTDWG, drawn where its lines lie, and a bad
// one fails; hostile paths and an unreadable drawing never open a tab.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "app/kit/theme.h"
#include "core/document/resolved_geometry.h"
#include "core/document/semantic_promotion.h"
#include "import/dwg/dwg_import.h"
#include "test_support/child_process.h"
#include "test_support/dwg_samples.h"
#include "test_support/dwg_staging_writer.h"
#include "test_support/env_override.h"
#include "test_support/eventually.h"
#include "test_support/temp_dir.h"

// X11 last: its macros must not reach the headers above (the process fixture brings it too).
#include "gui_process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace ov::app_test {
namespace {

using ov::testing::Child;
using ov::testing::runTool;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every frame the program copies to its window, seen from a connection of the test's own through DAMAGE: when
// it came and how long the accent part of the import's progress bar was in it (-1: no progress bar shown).
class FrameWatch {
public:
    struct Frame {
        Clock::time_point at;
        int filled;
    };
    FrameWatch(const std::string& display, unsigned long window, const Rect& track, std::uint32_t accent,
               std::uint32_t pressed) {
        worker = std::thread([=, this] {
            Display* d = XOpenDisplay(display.c_str());
            int eventBase = 0, errorBase = 0;
            if (!d || !XDamageQueryExtension(d, &eventBase, &errorBase)) {
                if (d) XCloseDisplay(d);
                return;
            }
            const Damage damage = XDamageCreate(d, window, XDamageReportRawRectangles);
            XSync(d, False);
            ready = true;
            const int row = track.y + track.height / 2;
            while (!stop.load()) {
                pollfd p{ConnectionNumber(d), POLLIN, 0};
                if (XPending(d) == 0 && ::poll(&p, 1, 5) <= 0) continue;
                bool damaged = false;
                while (XPending(d) > 0) {
                    XEvent e;
                    XNextEvent(d, &e);
                    damaged = damaged || e.type == eventBase + XDamageNotify;
                }
                if (!damaged) continue;
                const Clock::time_point at = Clock::now();
                int filled = -1;
                if (XImage* image =
                        XGetImage(d, window, track.x, row, static_cast<unsigned>(track.width), 1, AllPlanes, ZPixmap)) {
                    // The bar shows when its track's far end has the track's colour (or the bar's, when full).
                    const std::uint32_t end = XGetPixel(image, track.width - 3, 0) & 0xFFFFFF;
                    if (end == pressed || end == accent) {
                        filled = 0;
                        for (int x = 0; x < track.width; ++x)
                            if ((XGetPixel(image, x, 0) & 0xFFFFFF) == accent) ++filled;
                    }
                    XDestroyImage(image);
                }
                const std::lock_guard<std::mutex> lock(mutex);
                frames.push_back({at, filled});
            }
            XDamageDestroy(d, damage);
            XCloseDisplay(d);
        });
        ov::testing::eventually([this] { return ready.load(); }, 2ms);
    }
    ~FrameWatch() { finish(); }
    std::vector<Frame> finish() {
        stop = true;
        if (worker.joinable()) worker.join();
        const std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    std::atomic<bool> ready{false};

private:
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<Frame> frames;
    std::thread worker;
};

// The window's pixels in one picture, so what it shows in two places comes from the same moment.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
};

Picture takePicture(const std::string& display, unsigned long window) {
    Picture p;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return p;
    XWindowAttributes a;
    XGetWindowAttributes(d, window, &a);
    if (XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                  AllPlanes, ZPixmap)) {
        p.width = a.width;
        p.height = a.height;
        p.rgb.reserve(static_cast<std::size_t>(a.width * a.height));
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) p.rgb.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return p;
}

// What tesseract reads in a part of the picture, enlarged three times (written as a PPM file).
std::string readPicture(const Picture& p, const Rect& r, const fs::path& scratch,
                        const std::map<std::string, std::string>& env) {
    const fs::path file = scratch / "part.ppm";
    {
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << r.width * 3 << " " << r.height * 3 << "\n255\n";
        for (int y = 0; y < r.height * 3; ++y)
            for (int x = 0; x < r.width * 3; ++x) {
                const std::uint32_t c = p.at(r.x + x / 3, r.y + y / 3);
                const char rgb[3] = {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
                out.write(rgb, 3);
            }
    }
    return runTool({"tesseract", file.string(), "-", "--psm", "6"}, env);
}

// A small drawing of the shared DWG folder: a line, an arc, a circle, a polyline, a text, a dimension and
// block inserts.
const fs::path kDwgSample = fs::path(ORV_DWG_SAMPLES_DIR) / "2000_entities-2d.dwg";

// The decoder variables of the converter road: no bridge, no dwgread, the dwg2dxf launcher.
std::map<std::string, std::string> converterRoad(const fs::path& scratch) {
    return {{"ORVALINE_DWG_BRIDGE", (scratch / "no-bridge").string()},
            {"ORVALINE_DWGREAD", (scratch / "no-dwgread").string()},
            {"ORVALINE_DWG2DXF", ORV_DWG2DXF}};
}

// Where a new tab of the drawing shows the midpoints of its lines: this process's own import of it by the
// road the variables choose (the bridge beside the program when they name none), fitted to the canvas as a
// new tab is.
std::vector<std::pair<int, int>> lineMidpoints(const fs::path& drawing, std::map<std::string, std::string> road,
                                               const Rect& c) {
    road.try_emplace("ORVALINE_DWG_BRIDGE", ORV_DWG_BRIDGE);
    std::vector<std::unique_ptr<ov::testing::EnvOverride>> env;
    for (const auto& [name, value] : road)
        env.push_back(std::make_unique<ov::testing::EnvOverride>(name.c_str(), value));
    ov::Document document;
    ov::DwgImportOptions options;
    options.snapshotSource = false;
    ov::DwgValidationReport report;
    std::string error;
    EXPECT_TRUE(ov::DwgImport::importFile(document, drawing, options, &report, &error)) << error;
    EXPECT_TRUE(ov::promoteSemanticDwgToEditable(document, &error)) << error;
    const ov::Aabb2& b = report.bounds;
    EXPECT_TRUE(b.minX <= b.maxX && b.minY <= b.maxY);
    const double zoom =
        std::min(0.9 * c.width / std::max(b.maxX - b.minX, 1.0), 0.9 * c.height / std::max(b.maxY - b.minY, 1.0));
    const ov::Vec2 center{(b.minX + b.maxX) * 0.5, (b.minY + b.maxY) * 0.5};
    std::vector<std::pair<int, int>> out;
    const ov::GeometryStore drawn = ov::materializeResolvedGeometry(document);
    for (const std::uint64_t id : drawn.entityIds())
        if (const ov::LineRec* line = drawn.lineView(id)) {
            const ov::Vec2 m = (line->a + line->b) * 0.5;
            out.emplace_back(static_cast<int>(std::lround((m.x - center.x) * zoom + c.width * 0.5 + c.x)),
                             static_cast<int>(std::lround(c.y + c.height * 0.5 - (m.y - center.y) * zoom)));
        }
    return out;
}

class CadImportProcess : public GuiProcess {
protected:
    CadImportProcess() { startInSetUp = false; }
    // Files dropped on the canvas from a source of the test's own.
    void drop(const std::vector<fs::path>& files) {
        std::string list;
        for (const fs::path& f : files) list += "file://" + f.string() + "\r\n";
        Display* d = XOpenDisplay(server.name().c_str());
        ASSERT_NE(d, nullptr);
        const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XSetSelectionOwner(d, XInternAtom(d, "XdndSelection", False), source, CurrentTime);
        auto send = [&](const char* type, long l1, long l2, long l3 = 0, long l4 = 0) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = id;
            e.xclient.message_type = XInternAtom(d, type, False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(source);
            e.xclient.data.l[1] = l1;
            e.xclient.data.l[2] = l2;
            e.xclient.data.l[3] = l3;
            e.xclient.data.l[4] = l4;
            XSendEvent(d, id, False, NoEventMask, &e);
            XSync(d, False);
        };
        // Answers the conversion; true once the awaited reply came.
        auto await = [&](const char* type) {
            const Atom want = XInternAtom(d, type, False);
            for (int i = 0; i < 1000; ++i) {
                while (XPending(d) > 0) {
                    XEvent e;
                    XNextEvent(d, &e);
                    if (e.type == SelectionRequest) {
                        const XSelectionRequestEvent& r = e.xselectionrequest;
                        XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(list.data()),
                                        static_cast<int>(list.size()));
                        XEvent n{};
                        n.xselection.type = SelectionNotify;
                        n.xselection.requestor = r.requestor;
                        n.xselection.selection = r.selection;
                        n.xselection.target = r.target;
                        n.xselection.property = r.property;
                        n.xselection.time = r.time;
                        XSendEvent(d, r.requestor, False, NoEventMask, &n);
                        XSync(d, False);
                    } else if (e.type == ClientMessage && e.xclient.message_type == want) {
                        return true;
                    }
                }
                std::this_thread::sleep_for(10ms);
            }
            return false;
        };
        const Rect c = layout.canvas;
        send("XdndEnter", 5L << 24, static_cast<long>(XInternAtom(d, "text/uri-list", False)));
        send("XdndPosition", 0, ((c.x + 300) << 16) | (c.y + 300), CurrentTime,
             static_cast<long>(XInternAtom(d, "XdndActionCopy", False)));
        EXPECT_TRUE(await("XdndStatus"));
        send("XdndDrop", 0, CurrentTime);
        EXPECT_TRUE(await("XdndFinished"));
        XDestroyWindow(d, source);
        XCloseDisplay(d);
    }
    fs::path dxf(const std::string& name, int lines) {
        std::string text = "0\nSECTION\n2\nENTITIES\n";
        for (int i = 0; i < lines; ++i)
            text += "0\nLINE\n8\n0\n10\n" + std::to_string(i) + "\n20\n0\n11\n" + std::to_string(i) + "\n21\n30\n";
        return home.file(name, text + "0\nENDSEC\n0\nEOF\n");
    }
    // What the tab strip reads.
    std::string tabStripText() {
        const Rect s = layout.tabStrip;
        return readPicture(takePicture(server.name(), id), Rect{s.x, s.y + 2, std::min(s.width, 900), s.height - 4},
                           home.path(), environment());
    }
    // The front tab shows the drawing: ink near every midpoint of its lines, and nowhere in the canvas's
    // outer margin (the view is fitted to nine tenths of it). Shot until it does, or a minute has passed.
    void expectDrawn(const std::vector<std::pair<int, int>>& midpoints) {
        ASSERT_FALSE(midpoints.empty());
        xdotool({"mousemove", "--window", std::to_string(id), "5", "5"});  // no cursor over the canvas
        std::string wrong = "no picture";
        ov::testing::eventually([&] { return (wrong = misdrawn(takePicture(server.name(), id), midpoints)).empty(); });
        EXPECT_EQ(wrong, "");
    }
    // What the picture shows amiss for expectDrawn; empty when nothing.
    std::string misdrawn(const Picture& p, const std::vector<std::pair<int, int>>& midpoints) const {
        if (p.width <= 0) return "no picture";
        const Rect c = layout.canvas;
        const std::uint32_t background = p.at(c.x + c.width / 2, c.y + 2);
        std::string wrong;
        for (const auto& [x, y] : midpoints) {
            bool inked = false;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) inked = inked || p.at(x + dx, y + dy) != background;
            if (!inked) wrong += "no ink at " + std::to_string(x) + "," + std::to_string(y) + "; ";
        }
        const int mx = c.width / 25, my = c.height / 25;
        for (int y = c.y; y < c.bottom(); ++y)
            for (int x = c.x; x < c.right(); ++x) {
                if (x >= c.x + mx && x < c.right() - mx && y >= c.y + my && y < c.bottom() - my) continue;
                if (p.at(x, y) != background)
                    return wrong + "ink in the canvas margin at " + std::to_string(x) + "," + std::to_string(y);
            }
        return wrong;
    }
    // IMPORTDWG typed, and the file's path typed into the built-in browser that stands in for a missing file
    // dialog.
    void typeImport(const fs::path& file) {
        xdotool({"type", "--delay", "15", "IMPORTDWG"});
        xdotool({"key", "Return"});
        ASSERT_TRUE(statusAfter("System file picker unavailable; using built-in browser", 60s)) << gui->err();
        xdotool({"type", "--delay", "15", file.string()});
        xdotool({"key", "Return"});
    }
};

TEST_F(CadImportProcess, ALargeDrawingImportsWhileTheWindowKeepsRepaintingAndTyping) {
    // 200,000 mixed entities (lines, polylines, arcs, texts, inserts, splines, hatches) over 100 m.
    const fs::path big = home / "site.dxf";
    const fs::path script = fs::path(ORV_TEST_DATA_DIR).parent_path().parent_path() / "bench" / "make_synthetic_dxf.py";
    int rc = -1;
    runTool({"/usr/bin/python3", script.string(), "200000", big.string()}, environment(), &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_GT(fs::file_size(big), 10'000'000u);

    // Opened once the window is up and watched: a drawing named at start is read while the window is made,
    // which under a sanitizer may leave no import to type beside.
    zenityBody = "exit 127";  // typed into the built-in browser
    spawn();
    ASSERT_TRUE(gui->waitForError("stage=first-frame")) << gui->err();
    id = tracedWindowId(gui->err());
    // A sanitizer's import of this size takes minutes rather than seconds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr std::chrono::milliseconds kImportWait = 300s;
#else
    constexpr std::chrono::milliseconds kImportWait = 60s;
#endif
    const Rect c = layout.canvas;
    const int width = std::min(L(410), c.width - L(28));
    const Rect track{c.x + L(14) + L(9), c.y + c.height - L(89) + L(54), width - L(18), L(9)};
    const auto& palette = ov::ui_common::kLightPalette;
    FrameWatch watch(server.name(), id, track, palette[6], palette[3]);
    ASSERT_TRUE(watch.ready.load());
    ready();
    typeImport(big);
    ASSERT_TRUE(statusAfter("DXF import running in background; source and current drawing remain untouched", 60s))
        << gui->err();

    // Typed while the import runs: the command line shows it in a picture that still shows the progress bar.
    xdotool({"type", "--delay", "20", "LINE"});
    const Rect field = layout.commandInput;
    bool typedDuringImport = false;
    std::string seen;
    for (int i = 0; i < 40 && !typedDuringImport; ++i) {
        const Picture p = takePicture(server.name(), id);
        const std::uint32_t end = p.at(track.right() - 3, track.y + track.height / 2);
        if (end != palette[3] && end != palette[6]) break;  // the import has ended
        seen = readPicture(p, field, home.path(), environment());
        typedDuringImport = reads(seen, "LINE");
    }
    EXPECT_TRUE(typedDuringImport) << seen;

    ASSERT_TRUE(statusAfter("CAD imported in new tab: " + big.filename().string() + " \xC2\xB7 ", kImportWait, true))
        << gui->err();
    EXPECT_NE(gui->err().find("[Orvaline CAD] import=ready source=" + big.string() + " report="), std::string::npos);
    std::this_thread::sleep_for(300ms);
    const std::vector<FrameWatch::Frame> frames = watch.finish();

    // While the bar shows, no two frames lie more than 400 ms apart, and the bar grows. A sanitizer's frames
    // are many times slower and their gaps follow the machine's load: there only the growing bar counts.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr long kLongestFrameGapMs = 60000;
#else
    constexpr long kLongestFrameGapMs = 400;
#endif
    std::size_t shown = 0;
    std::chrono::milliseconds longest{0}, adoption{0};
    std::vector<int> lengths;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].filled < 0) continue;
        ++shown;
        if (lengths.empty() || lengths.back() != frames[i].filled) lengths.push_back(frames[i].filled);
        if (i + 1 < frames.size()) {
            const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(frames[i + 1].at - frames[i].at);
            (frames[i + 1].filled >= 0 ? longest : adoption) =
                std::max(frames[i + 1].filled >= 0 ? longest : adoption, gap);
        }
    }
    std::cout << "[ progress ] " << shown << " frames with the bar, longest gap " << longest.count()
              << " ms, adoption pause " << adoption.count() << " ms, bar lengths";
    for (int l : lengths) std::cout << " " << l;
    std::cout << "\n";
    EXPECT_GE(shown, 3u);
    EXPECT_LE(longest.count(), kLongestFrameGapMs);
    ASSERT_GE(lengths.size(), 2u);
    EXPECT_TRUE(std::is_sorted(lengths.begin(), lengths.end()));
    EXPECT_GT(lengths.back(), lengths.front());

    // The drawing's tab, in front of the start-up one.
    const std::string tabs = tabStripText();
    EXPECT_TRUE(reads(tabs, "site") && reads(tabs, "dxf")) << tabs;  // OCR may drop the dot
}

TEST_F(CadImportProcess, DroppedDrawingsImportOneAfterTheOtherAsOneBatch) {
    const fs::path a = dxf("a.dxf", 20000), b = dxf("b.dxf", 3), c = dxf("c.dxf", 5);
    const fs::path empty = home.file("empty.dxf", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
    start();
    drop({a, b, c});
    ASSERT_TRUE(statusAfter("Queued CAD import (2 pending): c.dxf", 60s)) << gui->err();
    ASSERT_TRUE(statusAfter("CAD batch completed: 3 opened / 0 failed", 60s)) << gui->err();
    const std::string tabs = tabStripText();
    EXPECT_TRUE(reads(tabs, "a.dxf") && reads(tabs, "b.dxf") && reads(tabs, "c.dxf")) << tabs;
    xdotool({"key", "Escape"});  // the notice

    // The middle one fails: the batch names it, and "Open report" would show its report.
    drop({a, empty, c});
    ASSERT_TRUE(
        statusAfter("CAD batch: 2 opened / 1 failed | last failure: empty.dxf: DXF parsed but no supported "
                    "model-space geometry or Xref dependency was imported",
                    60s))
        << gui->err();
}

TEST_F(CadImportProcess, KeysTypedWhileTheNoticeIsUpReachTheCommandLineWhenItCloses) {
    start({dxf("plan.dxf", 3).string()});
    ASSERT_TRUE(statusAfter("CAD imported in new tab: ", 60s, true)) << gui->err();
    // Typed while the notice is up, then Escape: the keys wait and reach the command line in order.
    xdotool({"type", "--delay", "30", "LINE"});
    xdotool({"key", "Return"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(gui->err().find("Specify first point:"), std::string::npos) << gui->err();
    xdotool({"key", "Escape"});
    EXPECT_TRUE(statusAfter("Specify first point:")) << gui->err();
    xdotool({"key", "Escape"});
}

TEST_F(CadImportProcess, ADxfCutShortIsReportedAsDamaged) {
    // A long header, then a line: its first 30 kB hold only header records and no EOF.
    std::string text = "0\nSECTION\n2\nHEADER\n";
    for (int i = 0; i < 3000; ++i) text += "9\n$CLAYER\n8\n0\n";
    text += "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n5\n0\nENDSEC\n0\nEOF\n";
    ASSERT_GT(text.size(), 30000u);
    const fs::path cut = home.file("cut.dxf", text.substr(0, 30000));
    start({cut.string()});
    EXPECT_TRUE(
        statusAfter("CAD import failed: The DXF file is damaged or ends early (it has no EOF record): "
                    "nothing could be imported from it",
                    60s, true))
        << gui->err();
    xdotool({"key", "Escape"});  // the notice
}

TEST_F(CadImportProcess, OpenReportSaysWhenNoViewerOpensTheReport) {
    // A desktop without a viewer for the report: xdg-open ends with its "no tool" status.
    writeFakeZenity(home.path(), "exit 1");
    const fs::path bin = home.path() / "fake-bin";
    home.file("fake-bin/xdg-open", "#!/bin/sh\nexit 3\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    start({dxf("plan.dxf", 3).string()});
    ASSERT_TRUE(statusAfter("CAD imported in new tab: ", 60s, true)) << gui->err();
    const Rect c = layout.canvas;
    const int m = L(14), width = std::min(L(320), c.width - 2 * m), height = std::min(L(146), c.height - 2 * m);
    const int left = c.x + c.width - width - m, top = c.y + c.height - height - m;
    const int button = (width - L(24) - L(8)) / 2;
    clickAt(left + L(12) + button / 2, top + height - L(35) + L(13));
    EXPECT_TRUE(statusAfter("Requested CAD validation report in default viewer")) << gui->err();
    EXPECT_TRUE(
        statusAfter("Could not open the CAD validation report: no viewer is set up for it; it is at ", 30s, true))
        << gui->err();
    xdotool({"key", "Escape"});  // the notice
}

TEST_F(CadImportProcess, ADwgOpensFromTheCommandLineADropAndATypedImport) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ASSERT_TRUE(fs::is_regular_file(kDwgSample)) << kDwgSample;
    for (const char* name : {"plan.dwg", "dropped.dwg", "typed.dwg"}) fs::copy_file(kDwgSample, home / name);
    std::string noise(3000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    const fs::path bad = home.file("noise.dwg", noise);
    const std::vector<std::pair<int, int>> midpoints = lineMidpoints(home / "plan.dwg", {}, layout.canvas);

    // Named on the command line: the bridge beside the program stages it; its summary is the status line's.
    zenityBody = "exit 127";  // a desktop without a file dialog program
    start({(home / "plan.dwg").string()});
    ASSERT_TRUE(statusAfter("CAD imported in new tab: ", 60s, true)) << gui->err();
    // The summary is the one of the import's own report, in words.
    std::smatch report;
    const std::string trace = gui->err();
    ASSERT_TRUE(std::regex_search(trace, report,
                                  std::regex("\\[Orvaline CAD\\] import=ready source=" + (home / "plan.dwg").string() +
                                             " report=(\\S+\\.json)\n")))
        << trace;
    const std::string facts = runTool(
        {"/usr/bin/python3", "-c",
         "import json,sys; r=json.load(open(sys.argv[1])); assert r['backend'].startswith('Orvaline Native DWG');"
         "print(f\"{r['entities']} objects on {r['layers']} layers\", end='')",
         report[1].str()},
        environment());
    EXPECT_NE(facts.find(" objects on "), std::string::npos) << facts;
    EXPECT_NE(lastStatus.find("plan.dwg \xC2\xB7 " + facts), std::string::npos) << lastStatus << "\n" << facts;
    const std::string tabs = tabStripText();
    EXPECT_TRUE(reads(tabs, "plan.dw")) << tabs;  // OCR may misread the last letter
    xdotool({"key", "Escape"});                   // the notice
    expectDrawn(midpoints);

    // Dropped on the canvas, and typed: each its own tab.
    drop({home / "dropped.dwg"});
    ASSERT_TRUE(statusAfter("CAD imported in new tab: ", 60s, true)) << gui->err();
    xdotool({"key", "Escape"});
    typeImport(home / "typed.dwg");
    ASSERT_TRUE(statusAfter("CAD imported in new tab: ", 60s, true)) << gui->err();
    xdotool({"key", "Escape"});
    expectDrawn(midpoints);

    // A file the bridge cannot read fails with its reason and opens no tab.
    typeImport(bad);
    ASSERT_TRUE(statusAfter(
        "CAD import failed: native DWG front-end rejected input: native DWG probe rejected file signature", 60s))
        << gui->err();
    const std::string after = tabStripText();
    EXPECT_TRUE(reads(after, "plan") && reads(after, "dropped") && reads(after, "typed")) << after;
    EXPECT_FALSE(reads(after, "noise")) << after;
}

// A staged drawing through the fake bridge: line L1 (0,0)-(100,0), line L2 (0,60)-(40,60) and one reference of
// DOOR (a short line) at (80,30).
ov::DwgStagingDocument linesAndADoor() {
    ov::DwgStagingDocument d;
    d.sourceId = 0xd0e;
    d.layers.emplace_back();
    ov::DwgStagedBlock door;
    door.name = "DOOR";
    door.handle = "D1";
    d.blocks = {door};
    ov::DwgStagedEntity leaf;
    leaf.ownerBlock = 0;
    leaf.endPoint = {10, 10};
    ov::DwgStagedEntity l1;
    l1.endPoint = {100, 0};
    l1.handle = "A1";
    ov::DwgStagedEntity l2;
    l2.point = {0, 60};
    l2.endPoint = {40, 60};
    l2.handle = "A2";
    ov::DwgStagedEntity place;
    place.type = ov::dwg_staged::kInsert;
    place.block = 0;
    place.point = {80, 30};
    place.handle = "A3";
    d.entities = {leaf, l1, l2, place};
    return d;
}

// An imported drawing kept as its semantic store is worked in the window: the endpoint snap marker shows at
// an imported line's end while LINE is armed, a click selects the line, MOVE by two clicks moves it (the
// drawing is promoted, BLOCKTREE reads the native blocks), and Ctrl+Z brings the imported store back.
TEST_F(CadImportProcess, AnImportedLineSnapsSelectsMovesAndComesBackOnUndo) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    fs::copy_file(fs::path(ORV_DWG_SAMPLES_DIR) / "2018_Line.dwg", home / "plan.dwg");
    ov::staging_test::writeFile(home / "plan.ovdwg", ov::staging_test::encode(linesAndADoor()));
    const std::map<std::string, std::string> road{{"ORVALINE_DWG_BRIDGE", ORV_DWG_TEST_DIR "/fake_dwg_bridge.py"},
                                                  {"ORV_FAKE_STAGE", (home / "plan.ovdwg").string()}};
    const Rect c = layout.canvas;
    // Where the new tab shows a world point: this process's own import fitted as a new tab is.
    ov::Aabb2 b;
    {
        std::vector<std::unique_ptr<ov::testing::EnvOverride>> env;
        for (const auto& [name, value] : road)
            env.push_back(std::make_unique<ov::testing::EnvOverride>(name.c_str(), value));
        ov::Document document;
        ov::DwgImportOptions options;
        options.snapshotSource = false;
        ov::DwgValidationReport report;
        std::string error;
        ASSERT_TRUE(ov::DwgImport::importFile(document, home / "plan.dwg", options, &report, &error)) << error;
        ASSERT_TRUE(document.semanticStore);
        b = report.bounds;
    }
    const double zoom =
        std::min(0.9 * c.width / std::max(b.maxX - b.minX, 1.0), 0.9 * c.height / std::max(b.maxY - b.minY, 1.0));
    auto at = [&](double x, double y) {
        return std::pair<int, int>{
            static_cast<int>(std::lround((x - (b.minX + b.maxX) * 0.5) * zoom + c.width * 0.5 + c.x)),
            static_cast<int>(std::lround(c.y + c.height * 0.5 - (y - (b.minY + b.maxY) * 0.5) * zoom))};
    };
    auto move = [&](std::pair<int, int> p, int dx = 0, int dy = 0) {
        xdotool(
            {"mousemove", "--window", std::to_string(id), std::to_string(p.first + dx), std::to_string(p.second + dy)});
    };
    auto click = [&](std::pair<int, int> p) {
        move(p);
        std::this_thread::sleep_for(150ms);
        xdotool({"click", "1"});
    };
    auto type = [&](const std::string& text) {
        xdotool({"type", "--delay", "15", text});
        xdotool({"key", "Return"});
    };
    auto inkedNear = [](const Picture& p, std::pair<int, int> q, std::uint32_t background) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (p.at(q.first + dx, q.second + dy) != background) return true;
        return false;
    };
    // The first picture for which `holds` is true, taken again until it is or a minute has passed.
    auto pictureWhere = [&](const auto& holds) {
        Picture p;
        ov::testing::eventually([&] { return (p = takePicture(server.name(), id)).width > 0 && holds(p); });
        return p;
    };
    // What the report sheet reads once it names `title`, and the sheet closed again by its close button, once
    // the status says so.
    auto readReport = [&](const std::string& title) {
        const int m = L(8), top = c.y + std::max(static_cast<int>(std::lround(0.54 * c.height)), L(158));
        std::string text;
        ov::testing::eventually(
            [&] {
                text = readPicture(takePicture(server.name(), id),
                                   Rect{c.x + m, top + L(40), std::min(c.width - 2 * m, 900), L(70)}, home.path(),
                                   environment());
                return reads(text, title);
            },
            100ms, 60s, 5);
        click({c.right() - m - L(35) + L(16), top + L(3) + L(14)});
        EXPECT_TRUE(statusAfter("Hierarchy browser closed", 60s)) << gui->err();
        return text;
    };
    const auto mid = at(50, 0), end = at(100, 0);
    const std::pair<int, int> movedMid{mid.first, mid.second - 200};

    start({(home / "plan.dwg").string()}, road);
    ASSERT_TRUE(statusAfter("CAD imported in new tab: ", 60s, true)) << gui->err();
    xdotool({"key", "Escape"});  // the notice
    move({c.x + 5, c.y + 5});
    const auto backgroundOf = [&](const Picture& q) { return q.at(c.x + c.width / 2, c.y + 2); };
    Picture p = pictureWhere([&](const Picture& q) {
        return inkedNear(q, mid, backgroundOf(q)) && !inkedNear(q, movedMid, backgroundOf(q));
    });
    const std::uint32_t background = backgroundOf(p);
    ASSERT_TRUE(inkedNear(p, mid, background));
    ASSERT_FALSE(inkedNear(p, movedMid, background));
    type("BLOCKTREE");
    ASSERT_TRUE(statusAfter("BLOCKTREE / BT \xC2\xB7 wheel to browse hierarchy", 60s)) << gui->err();
    std::string report = readReport("SEMANTIC");
    EXPECT_TRUE(reads(report, "SEMANTIC")) << report;

    // The import leaves the snaps off; the OSNAP chip of the status bar turns object snap on.
    {
        const Rect bar = layout.statusBar;
        const int panelX = layout.rightPanel.x;
        const int available = std::max(bar.right() - panelX - L(8), L(220));
        const int width = std::clamp((available - L(56) - 7 * L(4)) / 7, L(28), L(44));
        click({panelX + 5 * (width + L(4)) + width / 2, bar.y + bar.height / 2});
        ASSERT_TRUE(statusAfter("OSNAP ON", 60s)) << gui->err();
    }
    // LINE armed, the pointer two pixels off L1's end: the END square, G pixels from the end on every side.
    type("LINE");
    move(end, 1, 2);
    const std::uint32_t accent = ov::ui_common::kLightPalette[static_cast<int>(ov::ui_common::ThemeSlot::Accent)];
    const int g = std::max(4, L(5));
    const auto endSquare = [&](const Picture& q) {
        for (int oy = -1; oy <= 1; ++oy)
            for (int ox = -1; ox <= 1; ++ox) {
                const int x = end.first + ox, y = end.second + oy;
                if (q.at(x - g, y - 3) == accent && q.at(x + g, y + 3) == accent && q.at(x - 3, y - g) == accent &&
                    q.at(x + 3, y + g) == accent && q.at(x, y) != accent)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(endSquare(pictureWhere(endSquare))) << "no END square at " << end.first << "," << end.second;
    xdotool({"key", "Escape"});
    xdotool({"key", "Escape"});

    // A click on L1 selects the imported line, and it is drawn in the selection's magenta.
    click(at(30, 0));
    ASSERT_TRUE(statusAfter("Selected imported DWG object (edit command promotes on demand)", 60s)) << gui->err();
    move({c.x + 5, c.y + 5});
    {
        const auto magenta = [&](const Picture& q) {
            for (int dy = -2; dy <= 2; ++dy)
                if (q.at(mid.first, mid.second + dy) == 0xFF00FF) return true;
            return false;
        };
        EXPECT_TRUE(magenta(pictureWhere(magenta)))
            << "the selected imported line is not highlighted at " << mid.first << "," << mid.second;
    }

    // MOVE by two clicks in empty space, 200 pixels straight up: L1 is drawn 200 pixels higher.
    type("MOVE");
    const auto base = at(50, 45);
    click(base);
    ASSERT_TRUE(statusAfter("Specify second point:", 60s)) << gui->err();
    click({base.first, base.second - 200});
    ASSERT_TRUE(statusAfter("MOVE complete", 30s, true)) << gui->err();
    move({c.x + 5, c.y + 5});
    p = pictureWhere(
        [&](const Picture& q) { return !inkedNear(q, mid, background) && inkedNear(q, movedMid, background); });
    EXPECT_FALSE(inkedNear(p, mid, background));
    EXPECT_TRUE(inkedNear(p, movedMid, background));
    type("BLOCKTREE");
    ASSERT_TRUE(statusAfter("BLOCKTREE / BT \xC2\xB7 wheel to browse hierarchy", 60s)) << gui->err();
    report = readReport("BLOCKTREE");
    EXPECT_TRUE(reads(report, "BLOCKTREE")) << report;
    EXPECT_FALSE(reads(report, "SEMANTIC")) << report;

    // Undone: the imported store again, L1 where it was.
    xdotool({"key", "ctrl+z"});
    move({c.x + 5, c.y + 5});
    p = pictureWhere(
        [&](const Picture& q) { return inkedNear(q, mid, background) && !inkedNear(q, movedMid, background); });
    EXPECT_TRUE(inkedNear(p, mid, background));
    EXPECT_FALSE(inkedNear(p, movedMid, background));
    type("BLOCKTREE");
    ASSERT_TRUE(statusAfter("BLOCKTREE / BT \xC2\xB7 wheel to browse hierarchy", 60s)) << gui->err();
    report = readReport("SEMANTIC");
    EXPECT_TRUE(reads(report, "SEMANTIC")) << report;
}

TEST_F(CadImportProcess, ADwgOpensByTheConverterRoadWhenNoBridgeIsThere) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    ASSERT_TRUE(fs::is_regular_file(kDwgSample)) << kDwgSample;
    fs::copy_file(kDwgSample, home / "site.dwg");
    const fs::path bad = home.file("cut.dwg", "AC1032");
    const auto road = converterRoad(home.path());
    const std::vector<std::pair<int, int>> midpoints = lineMidpoints(home / "site.dwg", road, layout.canvas);
    start({(home / "site.dwg").string()}, road);
    ASSERT_TRUE(statusAfter("CAD imported in new tab: ", 60s, true)) << gui->err();
    // The road taken is the report's.
    std::smatch report;
    const std::string trace = gui->err();
    ASSERT_TRUE(std::regex_search(trace, report, std::regex(" report=(\\S+\\.json)\n"))) << trace;
    EXPECT_NE(ov::testing::readWhole(report[1].str()).find("Linux LibreDWG / DXF compatibility import"),
              std::string::npos);
    xdotool({"key", "Escape"});
    expectDrawn(midpoints);
    drop({bad});
    ASSERT_TRUE(statusAfter("CAD import failed: Linux DWG decoder failed (exit=1)", 60s)) << gui->err();
    const std::string tabs = tabStripText();
    EXPECT_TRUE(reads(tabs, "site")) << tabs;
    EXPECT_FALSE(reads(tabs, "cut")) << tabs;
}

TEST_F(CadImportProcess, APdfNamedOnTheCommandLineOpensAsAnImportedDrawing) {
    // The artwork import's converter lies beside the program.
    int rc = -1;
    runTool({"/usr/bin/python3", "-c",
             "import cairo, sys\n"
             "s = cairo.PDFSurface(sys.argv[1], 300, 200); c = cairo.Context(s)\n"
             "c.set_line_width(2); c.move_to(20, 20); c.line_to(200, 120); c.stroke(); s.finish()\n",
             (home / "sheet.pdf").string()},
            environment(), &rc);
    if (rc != 0) GTEST_SKIP() << "python3-cairo missing";
    start({(home / "sheet.pdf").string()});
    ASSERT_TRUE(statusAfter("Imported sheet.pdf", 60s)) << gui->err();
    EXPECT_TRUE(reads(tabStripText(), "sheet")) << gui->err();
}

TEST_F(CadImportProcess, HostilePathsAndAnUnreadableDrawingOpenNoTab) {
    const fs::path fifo = home / "x.ovbin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((home / "pipe.dxf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", home / "zero.ovbin");
    fs::create_directory(home / "folder.dxf");
    fs::create_symlink(home / "loop.dxf", home / "loop.dxf");
    const fs::path secret = home.file("secret.ovbin", "OVBIN");
    const fs::path secretDxf = dxf("secret.dxf", 2);
    fs::permissions(secret, fs::perms::none);
    fs::permissions(secretDxf, fs::perms::none);
    // Read rights count only without the administrator's override; the program runs without it.
    const std::vector<std::string> unprivileged{"setpriv", "--inh-caps=-all",
                                                "--bounding-set=-dac_override,-dac_read_search"};
    int rc = -1;
    std::vector<std::string> probe = unprivileged;
    probe.insert(probe.end(), {"cat", secret.string()});
    runTool(probe, environment(), &rc);
    const bool canDrop = rc != 0 && rc != 127 && ::access("/usr/bin/setpriv", X_OK) == 0;

    // A FIFO named on the command line never blocks the start-up.
    start({fifo.string()}, {}, {}, canDrop ? unprivileged : std::vector<std::string>{});
    ASSERT_TRUE(statusAfter("OPEN: source is not a regular file: " + fifo.string(), 60s)) << gui->err();
    drop({home / "pipe.dxf", home / "zero.ovbin", home / "folder.dxf", home / "loop.dxf"});
    for (const char* name : {"pipe.dxf", "zero.ovbin", "folder.dxf", "loop.dxf"})
        ASSERT_TRUE(statusAfter("OPEN: source is not a regular file: " + (home / name).string(), 60s)) << gui->err();
    if (canDrop) {
        drop({secret});
        ASSERT_TRUE(statusAfter("OPEN failed: ", 30s, true)) << gui->err();
        drop({secretDxf});
        ASSERT_TRUE(statusAfter("CAD import failed: ", 30s, true)) << gui->err();
        EXPECT_GT(lastStatus.size(), std::string("CAD import failed: ").size());
    }
    // Only the start-up tab.
    const std::string tabs = tabStripText();
    EXPECT_TRUE(reads(tabs, "Untitled")) << tabs;
    for (const char* name : {"x.ovbin", "pipe", "zero", "folder", "loop", "secret"})
        EXPECT_FALSE(reads(tabs, name)) << tabs;
    if (!canDrop) GTEST_SKIP() << "the read-rights override cannot be dropped here";
}

TEST_F(CadImportProcess, AnImportWhoseThreadCannotStartFailsAndTheNextOneRuns) {
    const fs::path a = dxf("a.dxf", 3);
    // Thread stacks are not kept for reuse, so every new thread needs fresh address space.
    start({}, {{"GLIBC_TUNABLES", "glibc.pthread.stack_cache_size=0"}});
    // Address space for a few more megabytes, too few for a thread's 8 MiB stack.
    std::ifstream status("/proc/" + std::to_string(gui->pid()) + "/status");
    std::string line;
    long long kib = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) kib = std::stoll(line.substr(7));
    ASSERT_GT(kib, 0);
    const std::string pid = std::to_string(gui->pid());
    int rc = -1;
    runTool({"prlimit", "--pid", pid, "--as=" + std::to_string((kib + 6 * 1024) * 1024) + ":"}, environment(), &rc);
    ASSERT_EQ(rc, 0);
    drop({a});
    ASSERT_TRUE(statusAfter("Unable to schedule CAD import: ", 30s, true)) << gui->err();
    runTool({"prlimit", "--pid", pid, "--as=unlimited:"}, environment(), &rc);
    EXPECT_EQ(rc, 0);
    // The window goes on, and the same file imports once a thread can start.
    xdotool({"key", "Escape"});
    drop({a});
    ASSERT_TRUE(statusAfter("CAD imported in new tab: ", 30s, true)) << gui->err();
    EXPECT_FALSE(gui->exited());
}

}  // namespace
}  // namespace ov::app_test
