// The real Orvaline under its own X server, worked with xdotool: a drawing made by orvaline_cli opened, drawn
// on, saved with Ctrl+S (twice, byte for byte the same) and its tab closed; tabs titled by their ids, cycled
// with the wrap and closed through the question answered with S, D and Escape, and the quit question alike; a
// save as through the real desktop dialog, reopened from the recent drawings and saved alike, then saved as
// onto itself and kept by the replace question, and a quit whose save as is escaped in that dialog; answers
// of the dialog that name pipes, devices, link loops, folders and text files, refused with the drawing and the
// files left alone; a save of a million lines behind the busy indicator, whose frames advance while a click
// waits its turn, the same save with the indicator off, and a save whose task thread cannot start; a PDF
// imported through the desktop dialog with its fills drawn in their colours, and a locked one refused.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "app/chrome/document_tabs.h"
#include "app/kit/chrome_decor.h"
#include "app/panels/right_panel.h"
#include "core/document/binary_format.h"
#include "gui_process.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ov::app_test {
namespace {

using ov::testing::Child;
using ov::testing::runTool;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace tabs = ov::ui_common::document_tabs;

// Grabs a square of the program's window from a connection of its own, as often as it can, until stopped: the
// distinct pictures that show the busy ring's colours (saturated hues the drawing and the chrome never use).
class RingWatch {
public:
    RingWatch(const std::string& display, unsigned long window, const Rect& area) {
        worker = std::thread([this, display, window, area] {
            Display* d = XOpenDisplay(display.c_str());
            if (!d) return;
            while (!stop.load()) {
                XImage* image = XGetImage(d, window, area.x, area.y, static_cast<unsigned>(area.width),
                                          static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
                if (image) {
                    std::string picture;
                    bool ring = false;
                    for (int y = 0; y < area.height; ++y)
                        for (int x = 0; x < area.width; ++x) {
                            const unsigned long p = XGetPixel(image, x, y);
                            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                            ring = ring || std::max({r, g, b}) - std::min({r, g, b}) > 120;
                            picture.append({static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)});
                        }
                    XDestroyImage(image);
                    if (ring) {
                        const std::lock_guard<std::mutex> lock(mutex);
                        pictures.insert(picture);
                    }
                }
                std::this_thread::sleep_for(2ms);
            }
            XCloseDisplay(d);
        });
    }
    ~RingWatch() { finish(); }
    std::size_t finish() {
        stop = true;
        if (worker.joinable()) worker.join();
        const std::lock_guard<std::mutex> lock(mutex);
        return pictures.size();
    }

private:
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::set<std::string> pictures;
    std::thread worker;
};

// Two filled rectangles side by side on a 300 x 200 pt page: red on the left, blue on the right.
const char* const kTwoFills = R"(
import cairo, sys
s = cairo.PDFSurface(sys.argv[1], 300, 200)
c = cairo.Context(s)
c.set_source_rgb(1, 0, 0); c.rectangle(20, 20, 120, 160); c.fill()
c.set_source_rgb(0, 0, 1); c.rectangle(160, 20, 120, 160); c.fill()
s.finish()
)";
constexpr double kPt = 25.4 / 72.0;  // mm per PDF point

class FlowsProcess : public GuiProcess {
protected:
    FlowsProcess() { startInSetUp = false; }
    // A drawing saved by the command-line program from its script.
    fs::path cliDrawing(const std::string& name, const std::string& script) {
        Child cli({ORVALINE_CLI_PATH}, {{"HOME", home.path().string()}}, home.file(name + ".txt", script), home.path());
        EXPECT_EQ(cli.wait(), 0) << cli.err();
        const fs::path file = home / name;
        EXPECT_TRUE(fs::is_regular_file(file));
        return file;
    }
    // The status line shows the text after everything taken so far; the trace up to it is taken.
    bool statusShown(const std::string& text, std::chrono::milliseconds limit = 30s) {
        return statusAfter(text, limit);
    }
    // The top of a box of this design size centred on the window reads the phrase (by OCR).
    bool centredBoxReads(int width, int height, const std::string& phrase) const {
        const LayoutInputs in;
        const int w = std::min(L(width), in.width - L(24)), h = std::min(L(height), in.height - L(24));
        return ov::testing::eventually(
            [&] {
                return reads(read(Rect{(in.width - w) / 2, (in.height - h) / 2, w, L(90)}), phrase);
            },
            50ms, std::chrono::seconds(60), 50);
    }
    // The question over the window reads the phrase (its title and its text).
    bool questionReads(const std::string& phrase) const { return centredBoxReads(580, 180, phrase); }
    // The question before a file is replaced reads the phrase (its title and the file's name).
    bool replaceQuestionReads(const std::string& phrase) const { return centredBoxReads(520, 164, phrase); }
    // The desktop's dialog for save as, once it shows: its window.
    std::string saveAsDialog() const {
        const std::string found =
            runTool({"timeout", "30", "xdotool", "search", "--sync", "--name", "SAVEAS"}, environment());
        return found.substr(0, found.find('\n'));
    }
    // A path typed into the dialog and taken; the program's window has the keyboard again.
    void answerDialog(const std::string& dialog, const fs::path& path) {
        xdotool({"windowfocus", "--sync", dialog});
        std::this_thread::sleep_for(500ms);  // a dialog just mapped may not take keys yet
        type(path.string());
        std::this_thread::sleep_for(600ms);  // the dialog's completion settles before Return
        key("Return");
        focusProgram();
    }
    void focusProgram() const { xdotool({"windowfocus", "--sync", std::to_string(id)}); }
    // A PDF made by a python snippet (argv[1] is the file); false when python3-cairo is missing.
    bool makePdf(const fs::path& file, const char* code) {
        int rc = -1;
        runTool({"/usr/bin/python3", "-c", code, file.string()}, environment(), &rc);
        return rc == 0 && fs::is_regular_file(file);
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
        answerDialog(dialog, file);
    }
    bool sameBytes(const fs::path& a, const fs::path& b) const {
        int rc = -1;
        runTool({"cmp", a.string(), b.string()}, environment(), &rc);
        return rc == 0;
    }
    // A line drawn through the command line: LINE, two points, Enter to end it.
    void drawLine(const std::string& from, const std::string& to) {
        type("LINE");
        key("Return");
        type(from);
        key("Return");
        type(to);
        key("Return");
        key("Return");
        ASSERT_TRUE(statusShown("LINE finished")) << gui->err();
    }
    std::size_t linesIn(const fs::path& file) const {
        ov::Document doc;
        std::string error;
        EXPECT_TRUE(ov::BinaryFormat::load(doc, file, &error)) << error;
        return doc.geometry.liveCount();
    }
    const WindowLayout& window = layout;
};

TEST_F(FlowsProcess, ADrawingOpenedDrawnOnSavedTwiceAlikeAndClosed) {
    const fs::path plan = cliDrawing("plan.ovbin", "LINE\n0,0\n40,20\n\nSAVE plan.ovbin\nQUIT\n");
    start({plan.string()});
    ASSERT_TRUE(statusShown("Opened plan.ovbin")) << gui->err();
    drawLine("0,0", "50,50");

    key("ctrl+s");
    ASSERT_TRUE(statusShown("Saved: " + plan.string())) << gui->err();
    EXPECT_EQ(linesIn(plan), 2u);
    const fs::path copy = home / "copy.ovbin";
    fs::copy_file(plan, copy);
    key("F2");  // another status between the saves, so the second one shows anew
    ASSERT_TRUE(statusShown("Command index OFF")) << gui->err();
    key("ctrl+s");
    ASSERT_TRUE(statusShown("Saved: " + plan.string())) << gui->err();
    int same = -1;
    runTool({"cmp", plan.string(), copy.string()}, environment(), &same);
    EXPECT_EQ(same, 0);

    // The saved tab closes without a question; one fresh untitled tab is left, and nothing asks at the end.
    key("ctrl+w");
    ASSERT_TRUE(statusShown("Tab closed")) << gui->err();
    requestWindowClose(server.name(), id);
    EXPECT_EQ(gui->wait(20s), 0) << gui->err();
}

TEST_F(FlowsProcess, TabsTitledByIdsCycledAndClosedThroughTheQuestions) {
    const fs::path plan = cliDrawing("plan.ovbin", "LINE\n0,0\n40,20\n\nSAVE plan.ovbin\nQUIT\n");
    start({plan.string()});
    ASSERT_TRUE(statusShown("Opened plan.ovbin")) << gui->err();
    // The window title names the drawing in front.
    const auto titled = [&](const std::string& name) {
        return ov::testing::eventually([&] {
            return runTool({"xdotool", "getwindowname", std::to_string(id)}, environment()).rfind(name + " - ", 0) == 0;
        });
    };
    EXPECT_TRUE(titled("plan.ovbin"));
    key("ctrl+n");
    ASSERT_TRUE(statusShown("New drawing tab")) << gui->err();
    EXPECT_TRUE(titled("Untitled 3"));
    key("ctrl+n");
    ASSERT_TRUE(titled("Untitled 4")) << gui->err();  // the status line says the same again

    // Three tabs in the strip: the drawing, in place of the empty one the window started with, and two
    // titled after their ids.
    const Rect strip = window.tabStrip;
    const tabs::Layout layout =
        tabs::layout(3, 2, static_cast<float>(strip.x + L(7)), static_cast<float>(strip.right() - L(7)),
                     static_cast<float>(L(190)), static_cast<float>(L(28)), static_cast<float>(L(4)));
    ASSERT_EQ(layout.visible.size(), 3u);
    const char* titles[] = {"plan.ovbin", "Untitled 3", "Untitled 4"};
    for (std::size_t i = 0; i < 3; ++i) {
        const tabs::VisibleTab& t = layout.visible[i];
        const Rect r{static_cast<int>(std::lround(t.x0)) + 4, strip.y + 3,
                     static_cast<int>(std::lround(t.x1 - t.x0)) - L(26) - 4, strip.height - 6};
        const std::string text = read(r);
        EXPECT_TRUE(reads(text, titles[i])) << i << ": " << text;
    }

    // Cycling wraps: from the last tab to the first and back.
    key("ctrl+Tab");
    ASSERT_TRUE(statusShown("Active tab: plan.ovbin")) << gui->err();
    EXPECT_TRUE(titled("plan.ovbin"));
    key("ctrl+shift+Tab");
    ASSERT_TRUE(statusShown("Active tab: Untitled 4")) << gui->err();
    EXPECT_TRUE(titled("Untitled 4"));

    // The question about a changed tab: Escape keeps it, D drops it.
    drawLine("0,0", "10,10");
    key("ctrl+w");
    EXPECT_TRUE(questionReads("Close drawing")) << gui->err();
    key("Escape");
    ASSERT_TRUE(statusShown("Close cancelled")) << gui->err();
    key("ctrl+w");
    EXPECT_TRUE(questionReads("Savechangestothisdrawing")) << gui->err();
    key("d");
    ASSERT_TRUE(statusShown("Tab closed")) << gui->err();

    // The tab used before came forward: the drawing. Changed and closed with S: saved, then closed (the
    // close's status follows the save's at once).
    EXPECT_TRUE(titled("plan.ovbin"));
    drawLine("5,5", "25,5");
    key("ctrl+w");
    EXPECT_TRUE(questionReads("Close drawing")) << gui->err();
    key("s");
    ASSERT_TRUE(statusShown("Tab closed")) << gui->err();
    EXPECT_EQ(linesIn(plan), 2u);
    EXPECT_TRUE(titled("Untitled 3"));

    // The quit question over a changed untitled drawing: Escape stays, S asks for a name in the file browser,
    // whose Escape ends that quit; D quits with the change dropped.
    drawLine("0,0", "0,30");
    requestWindowClose(server.name(), id);
    EXPECT_TRUE(questionReads("Unsaved drawings")) << gui->err();
    key("Escape");
    ASSERT_TRUE(statusShown("Exit cancelled")) << gui->err();
    requestWindowClose(server.name(), id);
    EXPECT_TRUE(questionReads("1document(s)haveunsavedchanges")) << gui->err();
    key("s");
    ASSERT_TRUE(statusShown("Exit cancelled: save selection was cancelled")) << gui->err();
    EXPECT_FALSE(gui->exited());
    requestWindowClose(server.name(), id);
    EXPECT_TRUE(questionReads("Unsaved drawings")) << gui->err();
    key("d");
    EXPECT_EQ(gui->wait(20s), 0) << gui->err();
}

TEST_F(FlowsProcess, SaveAsThroughTheDesktopsFileDialog) {
    // The real zenity: its dialog titled after the action takes a typed name.
    start({}, {{"PATH", environment()["PATH"]}});
    drawLine("0,0", "30,10");
    key("ctrl+shift+s");
    ASSERT_TRUE(statusShown("Select file in Ubuntu system dialog")) << gui->err();
    const std::string title = "Orvaline \xE2\x80\x94 SAVEAS (.ovbin / .dxf)";
    std::string dialog = saveAsDialog();
    ASSERT_FALSE(dialog.empty());
    EXPECT_EQ(runTool({"xdotool", "getwindowname", dialog}, environment()), title + "\n");
    const fs::path target = home / "chosen.ovbin";
    answerDialog(dialog, target);
    ASSERT_TRUE(statusShown("Saved " + target.string())) << gui->err();
    EXPECT_EQ(linesIn(target), 1u);
    const fs::path copy = home / "copy.ovbin";
    fs::copy_file(target, copy);

    // Closed, reopened from the recent drawings and saved again: the same bytes.
    key("ctrl+w");
    ASSERT_TRUE(statusShown("Tab closed")) << gui->err();
    key("ctrl+r");
    const Rect c = window.canvas;
    const int w = std::min(L(490), c.width - L(28)), h = std::min(L(68 + 79), c.height - L(28));
    const Rect row{c.x + (c.width - w) / 2 + L(12), c.y + (c.height - h) / 2 + L(52), w - L(24), L(74)};
    bool listed = false;
    ov::testing::eventually([&] { return listed = reads(read(row), "chosen.ovbin"); }, 100ms, std::chrono::seconds(60),
                            50);
    EXPECT_TRUE(listed);
    clickAt(row.x + row.width / 2, row.y + row.height / 2);
    ASSERT_TRUE(statusShown("Opened chosen.ovbin")) << gui->err();
    key("ctrl+s");
    ASSERT_TRUE(statusShown("Saved: " + target.string())) << gui->err();
    EXPECT_TRUE(sameBytes(target, copy));

    // Saved as onto that file: the dialog hands the name back, the program asks, and N keeps the file.
    const auto written = fs::last_write_time(target);
    key("ctrl+shift+s");
    ASSERT_TRUE(statusShown("Select file in Ubuntu system dialog")) << gui->err();
    dialog = saveAsDialog();
    ASSERT_FALSE(dialog.empty());
    answerDialog(dialog, target);
    EXPECT_TRUE(replaceQuestionReads("Replaceexistingfile?")) << gui->err();
    EXPECT_TRUE(replaceQuestionReads("chosen.ovbin")) << gui->err();
    key("n");
    ASSERT_TRUE(statusShown("File replacement cancelled")) << gui->err();
    EXPECT_TRUE(sameBytes(target, copy));
    EXPECT_EQ(fs::last_write_time(target), written);
}

TEST_F(FlowsProcess, AQuitWhoseSaveAsIsEscapedInTheDesktopsFileDialogIsCalledOff) {
    start({}, {{"PATH", environment()["PATH"]}});
    drawLine("0,0", "30,10");
    requestWindowClose(server.name(), id);
    EXPECT_TRUE(questionReads("Unsaved drawings")) << gui->err();
    key("s");
    ASSERT_TRUE(statusShown("Select file in Ubuntu system dialog")) << gui->err();
    const std::string dialog = saveAsDialog();
    ASSERT_FALSE(dialog.empty());
    // A dialog that is mapped may not take keys yet (a loaded machine): Escape until it answers.
    bool cancelled = false;
    for (int i = 0; i < 15 && !cancelled; ++i) {
        xdotool({"windowfocus", "--sync", dialog});
        key("Escape");
        cancelled = statusShown("Exit cancelled: save selection was cancelled", 2s);
    }
    focusProgram();
    ASSERT_TRUE(cancelled) << gui->err();
    // Still running, and taking keys.
    key("F2");
    ASSERT_TRUE(statusShown("Command index OFF")) << gui->err();
    requestWindowClose(server.name(), id);
    EXPECT_TRUE(questionReads("Unsaved drawings")) << gui->err();
    key("d");
    EXPECT_EQ(gui->wait(20s), 0) << gui->err();
}

TEST_F(FlowsProcess, HostileAnswersOfTheFileDialogLeaveTheDrawingAndTheFilesAlone) {
    const fs::path plan = cliDrawing("plan.ovbin", "LINE\n0,0\n40,20\n\nSAVE plan.ovbin\nQUIT\n");
    start({plan.string()});
    ASSERT_TRUE(statusShown("Opened plan.ovbin")) << gui->err();
    key("ctrl+s");
    ASSERT_TRUE(statusShown("Saved: " + plan.string())) << gui->err();
    const fs::path before = home / "before.ovbin";
    fs::copy_file(plan, before);
    // The dialog answers with whatever path the test wrote last.
    const fs::path answer = home / "answer.txt";
    writeFakeZenity(home.path(), "cat '" + answer.string() + "'");

    const fs::path odd = home / "odd";
    fs::create_directories(odd / "folder.ovbin");
    ASSERT_EQ(::mkfifo((odd / "pipe.dxf").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((odd / "pipe.ovbin").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", odd / "null.ovbin");
    fs::create_symlink(odd / "loop.dxf", odd / "loop.dxf");
    const fs::path notes = home.file("odd/notes.txt", "notes");
    const bool device = ::mknod((odd / "device.dwg").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    const std::string missing = "Selected file does not exist or cannot be accessed";
    const std::string notRegular = "SAVEAS failed: cannot replace something that is not a regular file";
    struct Case {
        const char* keys;
        fs::path answer;
        bool asks;  // the question before a file is replaced comes first, answered Y
        std::string status;
    } cases[] = {
        {"ctrl+o", odd / "pipe.dxf", false, missing},
        {"ctrl+o", odd / "null.ovbin", false, missing},
        {"ctrl+o", odd / "loop.dxf", false, missing},
        {"ctrl+o", odd / "folder.ovbin", false, "Choose a file, not a directory"},
        {"ctrl+shift+s", odd / "folder.ovbin", false, "Choose a file, not a directory"},
        {"ctrl+shift+s", odd / "new.txt", false, "SAVEAS accepts .ovbin, .dxf"},
        {"ctrl+shift+s", notes, true, "SAVEAS accepts .ovbin, .dxf"},
        {"ctrl+shift+s", odd / "pipe.ovbin", true, notRegular},
        {"ctrl+o", odd / "device.dwg", false, missing},
        {"ctrl+shift+s", odd / "device.dwg", true, notRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.string() + " for " + c.keys);
        if (c.answer.filename() == "device.dwg" && !device) continue;
        std::ofstream(answer, std::ios::trunc) << c.answer.string() << "\n";
        key(c.keys);
        ASSERT_TRUE(statusShown("Select file in Ubuntu system dialog")) << gui->err();
        if (c.asks) {
            EXPECT_TRUE(replaceQuestionReads("Replaceexistingfile?")) << gui->err();
            key("y");
        }
        ASSERT_TRUE(statusShown(c.status)) << gui->err();
    }
    EXPECT_TRUE(fs::is_fifo(odd / "pipe.dxf"));
    EXPECT_TRUE(fs::is_fifo(odd / "pipe.ovbin"));
    EXPECT_EQ(fs::is_character_file(odd / "device.dwg"), device);
    EXPECT_TRUE(fs::is_symlink(odd / "null.ovbin"));
    EXPECT_EQ(ov::testing::readWhole(notes), "notes");
    EXPECT_FALSE(fs::exists(odd / "new.txt"));
    EXPECT_TRUE(fs::is_empty(odd / "folder.ovbin"));
    // The drawing is still the one opened, in its own file, as it was.
    key("ctrl+s");
    ASSERT_TRUE(statusShown("Saved: " + plan.string())) << gui->err();
    EXPECT_TRUE(sameBytes(plan, before));
}

TEST_F(FlowsProcess, AMillionLineSaveBehindTheBusyIndicator) {
    // 1,000 × 1,000 copies of one line, made by the command-line program. Switching to and from a tab this
    // size takes a while under a sanitizer: every wait here is a long one.
    const fs::path big = cliDrawing("big.ovbin", "LINE\n0,0\n1,0\n\nARRAY\n1000\n1000\n2,2\nSAVE big.ovbin\nQUIT\n");
    ASSERT_EQ(linesIn(big), 1000000u);
    start({big.string()});
    ASSERT_TRUE(statusShown("Opened big.ovbin", 120s)) << gui->err();
    const Rect c = window.canvas;
    const int r = ov::ui_common::busyRadius(c.width, c.height, window.metrics.scale);
    const Rect ring{c.x + c.width / 2 - r - 12, c.y + c.height / 2 - 12, 24, 24};
    const std::uint64_t before = fs::file_size(big);
    const auto written = fs::last_write_time(big);

    // Ctrl+S and, while the drawing is written, a click on "+": the frames of the ring come one after another
    // with the phase moving on, and the click is acted on once the save has ended.
    const Rect strip = window.tabStrip;
    // "+" after the tabs, with this many of them.
    auto saveThenPlus = [&](std::uint64_t tabCount) {
        const tabs::Layout layout =
            tabs::layout(tabCount, 1, static_cast<float>(strip.x + L(7)), static_cast<float>(strip.right() - L(7)),
                         static_cast<float>(L(190)), static_cast<float>(L(28)), static_cast<float>(L(4)));
        const int x = static_cast<int>(std::lround((layout.addButton.x0 + layout.addButton.x1) / 2));
        xdotool({"key", "ctrl+s", "mousemove", "--window", std::to_string(id), std::to_string(x),
                 std::to_string(strip.y + strip.height / 2), "click", "1"});
    };
    {
        RingWatch watch(server.name(), id, ring);
        saveThenPlus(1);
        // The click is acted on once the save has ended: its tab follows the save's status. (The save of a
        // million lines may end before xdotool returns, so its end is not asked for at this point.)
        ASSERT_TRUE(statusShown("Saved: " + big.string(), 120s)) << gui->err();
        ASSERT_TRUE(statusShown("New drawing tab", 120s)) << gui->err();
        // The streamed save of a million lines can end within one step of the ring: it shows at least once.
        EXPECT_GE(watch.finish(), 1u);
    }
    EXPECT_EQ(fs::file_size(big), before);
    EXPECT_NE(fs::last_write_time(big), written);

    // The indicator switched off in the right panel's options: the same save on the UI thread, no ring shown,
    // the click again after it.
    key("ctrl+shift+Tab");
    ASSERT_TRUE(statusShown("Active tab: big.ovbin", 120s)) << gui->err();
    const ov::ui_common::RightPanelGeometry g =
        ov::ui_common::rightPanelGeometry(window.rightPanel, window.metrics.scale);
    clickAt(g.tabs[4].x + g.tabs[4].width / 2, g.tabs[4].y + g.tabs[4].height / 2);
    clickAt(g.busySwitch.x + g.busySwitch.width / 2, g.busySwitch.y + g.busySwitch.height / 2);
    ASSERT_TRUE(statusShown("Rainbow torus loader OFF", 120s)) << gui->err();
    {
        RingWatch watch(server.name(), id, ring);
        saveThenPlus(2);
        // The click is acted on once the save has ended: its tab follows the save's status. (The save of a
        // million lines may end before xdotool returns, so its end is not asked for at this point.)
        ASSERT_TRUE(statusShown("Saved: " + big.string(), 120s)) << gui->err();
        ASSERT_TRUE(statusShown("New drawing tab", 120s)) << gui->err();
        EXPECT_EQ(watch.finish(), 0u);
    }
}

TEST_F(FlowsProcess, ASaveWhoseThreadCannotStartIsWrittenOnTheWindowsOwnThread) {
    const fs::path plan = cliDrawing("plan.ovbin", "LINE\n0,0\n40,20\n\nSAVE plan.ovbin\nQUIT\n");
    // Thread stacks are not kept for reuse, so every new thread needs fresh address space.
    start({plan.string()}, {{"GLIBC_TUNABLES", "glibc.pthread.stack_cache_size=0"}});
    ASSERT_TRUE(statusShown("Opened plan.ovbin")) << gui->err();
    drawLine("0,0", "50,50");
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
    const Rect c = window.canvas;
    const int r = ov::ui_common::busyRadius(c.width, c.height, window.metrics.scale);
    {
        RingWatch watch(server.name(), id, Rect{c.x + c.width / 2 - r - 12, c.y + c.height / 2 - 12, 24, 24});
        key("ctrl+s");
        ASSERT_TRUE(statusShown("Saved: " + plan.string())) << gui->err();
        EXPECT_EQ(watch.finish(), 0u);
    }
    runTool({"prlimit", "--pid", pid, "--as=unlimited:"}, environment(), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(gui->exited()) << gui->err();
    EXPECT_EQ(linesIn(plan), 2u);
    requestWindowClose(server.name(), id);
    EXPECT_EQ(gui->wait(20s), 0) << gui->err();
}

TEST_F(FlowsProcess, APdfChosenInTheDesktopDialogImportsAndItsFillsShowInTheirColours) {
    const fs::path pdf = home / "shapes.pdf";
    if (!makePdf(pdf, kTwoFills)) GTEST_SKIP() << "python3-cairo missing";
    start({}, {{"PATH", environment()["PATH"]}});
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
        ov::testing::eventually(
            [&] { return (seen = ov::testing::shootWindow(id, environment()).at(p.x, p.y)) == p.rgb; }, 100ms,
            std::chrono::seconds(60), 50);
        EXPECT_EQ(seen, p.rgb) << "at " << p.x << "," << p.y;
    }
    // Between the two fills the canvas shows neither colour.
    const std::uint32_t gap = ov::testing::shootWindow(id, environment()).at(cx, cy);
    EXPECT_NE(gap, 0xFF0000u);
    EXPECT_NE(gap, 0x0000FFu);
}

TEST_F(FlowsProcess, APasswordLockedPdfIsRefusedAndTheDrawingSavesAlike) {
    const fs::path shapes = home / "shapes.pdf", locked = home / "locked.pdf";
    if (!makePdf(shapes, kTwoFills)) GTEST_SKIP() << "python3-cairo missing";
    int rc = -1;
    runTool({"qpdf", "--encrypt", "secret", "owner", "256", "--", shapes.string(), locked.string()}, environment(),
            &rc);
    if (rc != 0) GTEST_SKIP() << "qpdf missing";
    const fs::path plan = cliDrawing("plan.ovbin", "LINE\n0,0\n40,20\n\nSAVE plan.ovbin\nQUIT\n");
    start({plan.string()}, {{"PATH", environment()["PATH"]}});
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
