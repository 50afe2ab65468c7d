// LISP in the real Orvaline with the real worker beside it, typed and clicked at with xdotool and read back
// from the status trace and by OCR: a script that defines a CAD command's word, the collision decided in the
// panel and kept across a restart, the script drawing and waiting for a pick, the panel's RUN with the answer
// budget of one pass, an oversized script, and a worker that dies under a waiting run.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "gui_process.h"
#include "lisp/lisp_registry.h"
#include "test_support/file_text.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string loop(int n) {
    return "(defun c:loop" + std::to_string(n) + " (/ i) (setq i 0) (while (< i " + std::to_string(n) +
           ") (ssget \"_X\") (setq i (1+ i))) i)\n";
}

// The one child process of a program, by its parent id.
pid_t childOf(pid_t parent) {
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string text = ov::testing::readWhole(e.path() / "stat");
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
            text.find("(orvaline_lisp_") != std::string::npos)
            return static_cast<pid_t>(std::stoi(name));
    }
    return -1;
}

class LispProcess : public GuiProcess {
protected:
    void SetUp() override {
        write(library() / "circle.lsp", "(defun c:circle () (command \"LINE\" '(0 0) '(10 0.5) \"\") (getpoint))\n");
        write(library() / "loop63.lsp", loop(63));
        write(library() / "loop64.lsp", loop(64));
        const std::string head = "(defun c:huge () 1)\n;";
        write(library() / "zhuge.lsp", head + std::string(1048577 - head.size() - 1, 'x') + "\n");
        GuiProcess::SetUp();
    }
    fs::path state() const { return home.path() / "config" / "orvaline"; }
    fs::path library() const { return state() / "lisp_library"; }

    void restart() {
        xdotool({"key", "Escape"});
        ASSERT_EQ(closeDiscarding(*gui, server.name(), id, environment()), 0);
        gui.reset();
        taken = 0;
        GuiProcess::SetUp();
    }
    // The next status line after the last one waited for: exactly this text, or beginning with it.
    bool next(const std::string& text) { return statusTracedAfter(*gui, taken, text, 30s); }
    std::string nextStartingWith(const std::string& prefix) {
        const std::string marker = "[Orvaline status] " + prefix;
        for (int i = 0; i < 600; ++i) {
            const std::string err = gui->err();
            const std::size_t at = err.find(marker, taken);
            if (at != std::string::npos) {
                const std::size_t end = err.find('\n', at);
                taken = end;
                return err.substr(at + 18, end - at - 18);
            }
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }

    // The panel's rectangles at the program's window size and UI scale.
    Rect panel() const {
        const LayoutInputs in;
        const int W = in.width, H = in.height;
        const int height = std::min(L(570), H - layout.topDock.height - layout.statusBar.height);
        const int x = W - L(750) > 1 ? (W - L(750)) / 2 : 0;
        return Rect{x, std::max((H - L(570)) / 2, layout.topDock.height), std::min(L(750), W), height};
    }
    Rect bottomButton(int left, int width) const {
        const Rect p = panel();
        return Rect{p.x + L(left), p.y + p.height - L(60), L(width), L(34)};
    }
    Rect row(int i) const {
        const Rect p = panel();
        return Rect{p.x + L(19), p.y + L(83) + i * L(32), p.width - L(38), L(32) - L(2)};
    }
    Rect collisionButton(int top) const {
        const Rect p = panel();
        return Rect{p.x + L(25), p.y + L(102) + L(top), L(210), L(40)};
    }
    Rect rescan() const { return bottomButton(22, 112); }
    Rect loadButton() const { return bottomButton(302, 125); }
    Rect runButton() const { return bottomButton(438, 105); }
    Rect keepCad() const { return collisionButton(145); }
    Rect useLisp() const { return collisionButton(197); }
    // A point of the canvas away from the panel's place.
    void clickCanvas() const { clickAt(layout.canvas.x + 40, layout.canvas.y + layout.canvas.height - 40); }

    std::size_t taken = 0;
};

TEST_F(LispProcess, AScriptOwnsACadWordOnlyOnceTheUserSaysSo) {
    typeLine("LISPLIB");
    ASSERT_TRUE(reads(readUntil(panel(), "loop63.lsp / READY"), "loop63.lsp / READY")) << read(panel());
    clickOn(loadButton());
    ASSERT_TRUE(next("LISP loaded: circle.lsp"));
    // The switch-on shows the new collision at once.
    EXPECT_TRUE(reads(readUntil(panel(), "COMMAND COLLISION: CIRCLE"), "COMMAND COLLISION: CIRCLE"));
    xdotool({"key", "Escape"});
    typeLine("CIRCLE");
    ASSERT_TRUE(next("LISP collision: CIRCLE / choose CAD, LISP or Disable"));
    const std::string view = readUntil(panel(), "USE LISP");
    EXPECT_TRUE(reads(view, "KEEP CAD")) << view;
    EXPECT_TRUE(reads(view, "LISP: circle.lsp")) << view;
    clickOn(useLisp());
    ASSERT_TRUE(next("LISP decision saved; enter command again"));
    ov::LispRegistry registry;
    ASSERT_TRUE(registry.scanRoots({library()}, nullptr));
    std::uint64_t circle = 0;
    for (const ov::LispScriptInfo& s : registry.records())
        if (s.displayName == "circle.lsp") circle = s.id;
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(circle));
    EXPECT_EQ(ov::testing::readWhole(state() / "lisp_conflicts.state"),
              std::string("ORVALINE_LISP_CONFLICT_V1\nCIRCLE\tLISP:") + hex + "\n");
    xdotool({"key", "Escape"});

    // The script draws its line through the command line and waits for a pick; one revision in all.
    typeLine("CIRCLE");
    ASSERT_TRUE(next("LISP GETPOINT: choose point on canvas (Esc cancels)"));
    clickCanvas();
    EXPECT_FALSE(nextStartingWith("LISP completed: (").empty());
    xdotool({"key", "ctrl+a"});
    EXPECT_TRUE(next("Selected 1 CAD object(s)"));
    xdotool({"key", "Escape"});
    xdotool({"key", "ctrl+z"});
    EXPECT_FALSE(nextStartingWith("UNDO compiled revision #").empty());
    xdotool({"key", "ctrl+z"});
    EXPECT_TRUE(next("Nothing to undo"));
    xdotool({"key", "ctrl+a"});
    EXPECT_TRUE(next("Selected 0 CAD object(s)"));

    // The decision holds after a restart.
    restart();
    typeLine("CIRCLE");
    ASSERT_TRUE(next("LISP GETPOINT: choose point on canvas (Esc cancels)"));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(next("LISP host input cancelled"));

    // Without its file, a rescan asks again; KEEP CAD gives the word back to the CAD command.
    fs::remove(state() / "lisp_conflicts.state");
    typeLine("LISPLIB");
    ASSERT_TRUE(reads(readUntil(panel(), "RESCAN"), "RESCAN"));
    clickOn(rescan());
    EXPECT_TRUE(reads(readUntil(panel(), "COMMAND COLLISION: CIRCLE"), "COMMAND COLLISION: CIRCLE"));
    clickOn(keepCad());
    ASSERT_TRUE(next("LISP decision saved; enter command again"));
    EXPECT_EQ(ov::testing::readWhole(state() / "lisp_conflicts.state"), "ORVALINE_LISP_CONFLICT_V1\nCIRCLE\tCAD\n");
    xdotool({"key", "Escape"});
    typeLine("CIRCLE");
    EXPECT_TRUE(next("Specify center point:"));
}

TEST_F(LispProcess, RunFromThePanelWithinOnePassAndTheWorkersLimits) {
    typeLine("LISPLIB");
    ASSERT_TRUE(reads(readUntil(panel(), "loop63.lsp"), "loop63.lsp"));
    // 63 answers complete the run, the 64th ends it.
    clickOn(row(1));
    clickOn(loadButton());
    ASSERT_TRUE(next("LISP loaded: loop63.lsp"));
    clickOn(runButton());
    ASSERT_TRUE(next("LISP completed: 63"));
    clickOn(row(2));
    clickOn(loadButton());
    ASSERT_TRUE(next("LISP loaded: loop64.lsp"));
    clickOn(runButton());
    ASSERT_TRUE(
        next("LISP continuation limit exceeded: LOOP64 from loop64.lsp stopped after 64 calls; it changed "
             "nothing in the drawing"));
    // A script one byte over the worker's limit stays off.
    clickOn(row(3));
    clickOn(loadButton());
    ASSERT_TRUE(next("LISP file exceeds worker payload limit"));
    clickOn(runButton());
    ASSERT_TRUE(next("Load a source script with C: entry first"));

    // A worker that dies under a waiting run: the pick ends it with the exchange's error.
    clickOn(row(0));
    clickOn(loadButton());
    ASSERT_TRUE(next("LISP loaded: circle.lsp"));
    clickOn(useLisp());
    ASSERT_TRUE(next("LISP decision saved; enter command again"));
    xdotool({"key", "Escape"});
    typeLine("CIRCLE");
    ASSERT_TRUE(next("LISP GETPOINT: choose point on canvas (Esc cancels)"));
    const pid_t worker = childOf(gui->pid());
    ASSERT_GT(worker, 0);
    ASSERT_EQ(::kill(worker, SIGKILL), 0);
    clickCanvas();
    EXPECT_FALSE(nextStartingWith("LISP error: ").empty());
    // The next run starts a fresh worker with the library.
    typeLine("LOOP63");
    EXPECT_TRUE(next("LISP completed: 63"));
}

// Scripts that fail as users' scripts do, typed in the window: the status line says what failed and in which
// script, never that the run completed; a run the answer budget stops leaves no circle behind; a filter the
// selection cannot answer exactly is refused by name; and the drawing saved at the end holds the two lines
// the scripts were asked to keep, read back by ezdxf.
class LispScriptFailures : public GuiProcess {
protected:
    void SetUp() override {
        write(home.path() / "config" / "orvaline" / "lisp_library" / "checks.lsp",
              "(defun c:negr () (command \"CIRCLE\" '(0 0) -5))\n"
              "(defun c:uline () (command \"_LINE\" '(0 0) '(10 0) \"\"))\n"
              "(defun c:rect2 () (command \"RECTANGLE\" '(0 0) '(10 10) \"\"))\n"
              "(defun c:pickss () (ssget))\n"
              "(defun c:goon () (command \"LINE\" '(0 0) '(20 0) \"\") (command \"CIRCLE\" '(5 5) -1)\n"
              "  (command \"LINE\" '(0 5) '(20 5) \"\") 'done)\n"
              "(defun c:many (/ i) (setq i 0)\n"
              "  (while (< i 100) (command \"CIRCLE\" (list (* i 10) 40) 2) (setq i (1+ i))) i)\n"
              "(defun c:red (/ s) (setq s (ssget \"X\" '((0 . \"LINE\") (62 . 1))))\n"
              "  (if s (command \"ERASE\" s \"\")) s)\n"
              "(defun c:arcs () (ssget \"X\" '((0 . \"ARC\"))))\n"
              "(defun c:walls () (ssget \"X\" '((8 . \"WAL*\"))))\n"
              "(defun c:either () (ssget \"X\" '((-4 . \"<OR\") (0 . \"LINE\") (-4 . \"OR>\"))))\n"
              "(defun c:each () (foreach x '(1 2 3) (command \"CIRCLE\" (list x 0) 1)))\n");
        zenityBody = "echo " + saved().string();
        GuiProcess::SetUp();
    }
    std::filesystem::path saved() const { return home.path() / "after.dxf"; }
    // The status the typed script word ends with; no status line on the way says the run completed.
    std::string run(const std::string& word) {
        const std::size_t from = taken;
        typeLine(word);
        EXPECT_TRUE(statusAfter("LISP ", std::chrono::seconds(30), true)) << gui->err();
        const std::string trace = gui->err().substr(from, taken - from);
        EXPECT_EQ(trace.find("[Orvaline status] LISP completed"), std::string::npos) << trace;
        return lastStatus;
    }
};

TEST_F(LispScriptFailures, TheStatusLineSaysWhatFailedAndTheDrawingKeepsOnlyWhatWasAsked) {
    typeLine("LISPLOAD 1");
    ASSERT_TRUE(statusAfter("LISP loaded: checks.lsp")) << gui->err();
    const std::string interactive = "LISP SSGET refused: interactive SSGET is not implemented; use _X, _W or _C";
    EXPECT_EQ(run("NEGR"), "LISP CAD command failed: CIRCLE radius must be positive. (in NEGR from checks.lsp)");
    EXPECT_EQ(run("ULINE"), "LISP CAD command failed: Unknown command: _LINE (in ULINE from checks.lsp)");
    EXPECT_EQ(run("RECT2"),
              "LISP CAD command failed: RECTANGLE vertical length must be non-zero. (in RECT2 from checks.lsp)");
    EXPECT_EQ(run("PICKSS"), interactive + " (in PICKSS from checks.lsp)");
    // The calls around a failed one did what they were asked.
    EXPECT_EQ(run("GOON"), "LISP CAD command failed: CIRCLE radius must be positive. (in GOON from checks.lsp)");
    EXPECT_EQ(run("MANY"),
              "LISP continuation limit exceeded: MANY from checks.lsp stopped after 64 calls; the drawing is as it "
              "was before it (64 changes taken back)");
    EXPECT_EQ(run("RED"), "LISP SSGET refused: unsupported SSGET filter code 62 in (62 . 1) (in RED from checks.lsp)");
    EXPECT_EQ(run("ARCS"),
              "LISP SSGET refused: unsupported SSGET entity type \"ARC\" in (0 . \"ARC\"): arcs, circles, ellipses "
              "and splines are all CURVE (in ARCS from checks.lsp)");
    EXPECT_EQ(run("WALLS"),
              "LISP SSGET refused: unsupported SSGET layer pattern \"WAL*\" in (8 . \"WAL*\"): wildcards are not "
              "supported (in WALLS from checks.lsp)");
    EXPECT_EQ(run("EITHER"),
              "LISP SSGET refused: unsupported SSGET filter code -4 in (-4 . \"<OR\") (in EITHER from checks.lsp)");
    EXPECT_EQ(run("EACH"), "LISP error: unsupported LISP function: FOREACH");
    // What the user sees at the right of the command line.
    const Rect c = layout.commandLine;
    const std::string shown = readUntil(Rect{c.x + c.width - L(430), c.y, L(430), L(31)}, "FOREACH");
    EXPECT_TRUE(reads(shown, "LISP error: unsupported LISP function: FOREACH")) << shown;

    key("ctrl+a");
    EXPECT_TRUE(statusAfter("Selected 2 CAD object(s)")) << gui->err();
    key("Escape");
    key("ctrl+shift+s");
    ASSERT_TRUE(statusAfter("CAD interchange exported: " + saved().string() + " | ", std::chrono::seconds(30), true))
        << gui->err();
    const std::string entities = ov::testing::runTool(
        {"/usr/bin/python3", "-c",
         "import ezdxf,sys\n"
         "for e in ezdxf.readfile(sys.argv[1]).modelspace():\n"
         "    print(e.dxftype(), *(round(v, 6) for v in (*e.dxf.start, *e.dxf.end)) if e.dxftype() == 'LINE' else '')",
         saved().string()},
        environment());
    EXPECT_EQ(entities, "LINE 0.0 0.0 0.0 20.0 0.0 0.0\nLINE 0.0 5.0 0.0 20.0 5.0 0.0\n");
}

// A plain file named lisp_library beside the program is still its library root: the scan stops there and
// says so, and no library is made in the state folder instead.
TEST(LispLibraryBesideTheProgram, APlainFileIsTheRootAndTheScanStopsThere) {
    ov::testing::XvfbServer server;
    ov::testing::TempDir home{"orv-lisp-plain"};
    const fs::path program = home / "bin" / "Orvaline";
    fs::create_directories(program.parent_path());
    std::error_code ec;
    fs::create_hard_link(ORVALINE_GUI_PATH, program, ec);
    if (ec) fs::copy_file(ORVALINE_GUI_PATH, program);
    write(program.parent_path() / "lisp_library", "not a folder\n");
    auto env = ov::testing::programEnvironment(home.path());
    env["DISPLAY"] = server.name();
    env["ORVALINE_STARTUP_TRACE"] = "1";
    env["ORVALINE_STATUS_TRACE"] = "1";
    ov::testing::Child gui({program.string()}, env);
    ASSERT_TRUE(gui.waitForError("event-loop.ready")) << gui.err();
    const unsigned long id = tracedWindowId(gui.err());
    ASSERT_NE(id, 0u) << gui.err();
    const auto xdotool = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        ov::testing::runTool(argv, env);
    };
    xdotool({"windowfocus", "--sync", std::to_string(id)});
    xdotool({"type", "--delay", "30", "LISPRESCAN"});
    xdotool({"key", "Return"});
    EXPECT_TRUE(gui.waitForError("[Orvaline status] LISP directory failed: Not a directory\n")) << gui.err();
    EXPECT_EQ(gui.err().find("[Orvaline status] LISP library: "), std::string::npos) << gui.err();
    EXPECT_FALSE(fs::exists(home / "config" / "orvaline" / "lisp_library"));
    requestWindowClose(server.name(), id);
    EXPECT_EQ(gui.wait(), 0);
}

}  // namespace
}  // namespace ov::app_test
