// The real Orvaline under its own X server: IMPORTPDF typed on the command line, the real desktop dialog
// answered with a PDF drawn by cairo, and the fills of known colours drawn on the canvas where the fitted view
// puts them; a password-locked PDF is refused in the status line and leaves the drawing's saved bytes alone.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "program_window.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"
#include "test_support/xvfb_server.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ov::app_test {
namespace {

using ov::testing::Child;
using ov::testing::runTool;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Two filled rectangles side by side on a 300 x 200 pt page: red on the left, blue on the right.
const char* const kTwoFills = R"(
import cairo, sys
s = cairo.PDFSurface(sys.argv[1], 300, 200)
c = cairo.Context(s)
c.set_source_rgb(1, 0, 0); c.rectangle(20, 20, 120, 160); c.fill()
c.set_source_rgb(0, 0, 1); c.rectangle(160, 20, 120, 160); c.fill()
s.finish()
)";
constexpr double kPt = 25.4 / 72.0;

class ArtworkImportProcess : public ::testing::Test {
protected:
    void TearDown() override {
        if (!gui || gui->exited()) return;
        requestWindowClose(server.name(), id);
        if (gui->wait(10s) < 0) {
            xdotool({"key", "d"});  // a question about unsaved drawings: discard
            gui->wait(10s);
        }
    }
    std::map<std::string, std::string> environment() const {
        auto env = ov::testing::programEnvironment(home.path());
        env["LANG"] = "C.UTF-8";
        env["DISPLAY"] = server.name();
        return env;
    }
    // A file made by a python snippet (argv[1] is the file), or false when python3-cairo or qpdf is missing.
    bool makePdf(const fs::path& file, const char* code) {
        int rc = -1;
        runTool({"/usr/bin/python3", "-c", code, file.string()}, environment(), &rc);
        return rc == 0 && fs::is_regular_file(file);
    }
    fs::path cliDrawing(const std::string& name, const std::string& script) {
        Child cli({ORVALINE_CLI_PATH}, {{"HOME", home.path().string()}}, home.file(name + ".txt", script), home.path());
        EXPECT_EQ(cli.wait(), 0) << cli.err();
        return home / name;
    }
    // The program with the real zenity on its PATH.
    void start(const std::vector<std::string>& args) {
        window = defaultWindowLayout(server.name());
        auto env = environment();
        env["ORVALINE_STARTUP_TRACE"] = "1";
        env["ORVALINE_STATUS_TRACE"] = "1";
        std::vector<std::string> argv{ORVALINE_GUI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        gui = std::make_unique<Child>(argv, env);
        ASSERT_TRUE(gui->waitForError("event-loop.ready")) << gui->err();
        id = tracedWindowId(gui->err());
        ASSERT_NE(id, 0u) << gui->err();
        focusProgram();
    }
    void xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        runTool(argv, environment());
    }
    void key(const std::string& name) const { xdotool({"key", name}); }
    void type(const std::string& text) const { xdotool({"type", "--delay", "30", text}); }
    void focusProgram() const { xdotool({"windowfocus", "--sync", std::to_string(id)}); }
    bool statusShown(const std::string& text, std::chrono::milliseconds limit = 60s) {
        return statusTracedAfter(*gui, taken, text, limit);
    }
    // IMPORTPDF typed on the command line and the desktop's dialog, titled after the action, answered with
    // the file's path.
    void importPdf(const fs::path& file) {
        type("IMPORTPDF");
        key("Return");
        ASSERT_TRUE(statusShown("Select file in Ubuntu system dialog")) << gui->err();
        const std::string found =
            runTool({"timeout", "30", "xdotool", "search", "--sync", "--name", "PDF import"}, environment());
        const std::string dialog = found.substr(0, found.find('\n'));
        ASSERT_FALSE(dialog.empty());
        EXPECT_EQ(runTool({"xdotool", "getwindowname", dialog}, environment()), "Orvaline \xE2\x80\x94 PDF import\n");
        xdotool({"windowfocus", "--sync", dialog});
        std::this_thread::sleep_for(500ms);  // a dialog just mapped may not take keys yet
        type(file.string());
        std::this_thread::sleep_for(600ms);  // the dialog's completion settles before Return
        key("Return");
        focusProgram();
    }
    // The window's pixel (0xRRGGBB).
    std::uint32_t pixel(int x, int y) const {
        Display* d = XOpenDisplay(server.name().c_str());
        if (!d) return 0;
        std::uint32_t rgb = 0;
        if (XImage* image = XGetImage(d, id, x, y, 1, 1, AllPlanes, ZPixmap)) {
            rgb = XGetPixel(image, 0, 0) & 0xFFFFFF;
            XDestroyImage(image);
        }
        XCloseDisplay(d);
        return rgb;
    }
    bool sameBytes(const fs::path& a, const fs::path& b) const {
        int rc = -1;
        runTool({"cmp", a.string(), b.string()}, environment(), &rc);
        return rc == 0;
    }

    ov::testing::XvfbServer server;
    ov::testing::TempDir home{"orv-artwork-home"};
    std::unique_ptr<Child> gui;
    unsigned long id = 0;
    WindowLayout window;
    std::size_t taken = 0;  // how much of the program's trace the test has read
};

TEST_F(ArtworkImportProcess, APdfChosenInTheDesktopDialogImportsAndItsFillsShowInTheirColours) {
    const fs::path pdf = home / "shapes.pdf";
    if (!makePdf(pdf, kTwoFills)) GTEST_SKIP() << "python3-cairo missing";
    start({});
    importPdf(pdf);
    ASSERT_TRUE(statusShown("Imported: shapes.pdf")) << gui->err();
    key("Escape");  // the imported objects come selected: drawn plain, they show their own colours

    // The view fits the two rectangles (x 20..280 pt, y 20..180 pt): their centres lie 70 pt either side of
    // the canvas centre, on its middle row.
    const Rect c = window.canvas;
    const double zoom = std::min(0.9 * c.width / (260 * kPt), 0.9 * c.height / (160 * kPt));
    const int cx = c.x + c.width / 2, cy = c.y + c.height / 2;
    const int off = static_cast<int>(std::lround(70 * kPt * zoom));
    struct Probe {
        int x, y;
        std::uint32_t rgb;
    };
    const Probe probes[] = {{cx - off, cy, 0xFF0000},
                            {cx + off, cy, 0x0000FF},
                            {cx - off, cy - off / 2, 0xFF0000},
                            {cx + off, cy + off / 2, 0x0000FF}};
    for (const Probe& p : probes) {
        std::uint32_t seen = 0;
        for (int i = 0; i < 50 && (seen = pixel(p.x, p.y)) != p.rgb; ++i) std::this_thread::sleep_for(100ms);
        EXPECT_EQ(seen, p.rgb) << "at " << p.x << "," << p.y;
    }
    // Between the two fills the canvas shows neither colour.
    const std::uint32_t gap = pixel(cx, cy);
    EXPECT_NE(gap, 0xFF0000u);
    EXPECT_NE(gap, 0x0000FFu);
}

TEST_F(ArtworkImportProcess, APasswordLockedPdfIsRefusedAndTheDrawingSavesAlike) {
    const fs::path shapes = home / "shapes.pdf", locked = home / "locked.pdf";
    if (!makePdf(shapes, kTwoFills)) GTEST_SKIP() << "python3-cairo missing";
    int rc = -1;
    runTool({"qpdf", "--encrypt", "secret", "owner", "256", "--", shapes.string(), locked.string()}, environment(),
            &rc);
    if (rc != 0) GTEST_SKIP() << "qpdf missing";
    const fs::path plan = cliDrawing("plan.ovbin", "LINE\n0,0\n40,20\n\nSAVE plan.ovbin\nQUIT\n");
    start({plan.string()});
    ASSERT_TRUE(statusShown("Opened plan.ovbin")) << gui->err();
    key("ctrl+s");
    ASSERT_TRUE(statusShown("Saved: " + plan.string())) << gui->err();
    const fs::path before = home / "before.ovbin";
    fs::copy_file(plan, before);

    importPdf(locked);
    ASSERT_TRUE(statusShown("File action failed: PDF is protected by a password")) << gui->err();
    key("ctrl+s");
    ASSERT_TRUE(statusShown("Saved: " + plan.string())) << gui->err();
    EXPECT_TRUE(sameBytes(plan, before));
}

}  // namespace
}  // namespace ov::app_test
