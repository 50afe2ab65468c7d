// LISP in the window, in process against the real worker program beside the test: the library scan to its
// end, loading scripts into the worker, the LISP words, the run loop with its command lines and canvas
// points, and the LISP panel with its list and collision views.

#include <signal.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

#include "app_fixture.h"
#include "core/document/transaction_journal.h"
#include "pixel_probe.h"
#include "test_support/eventually.h"
#include "test_support/file_text.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string hex(std::uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
    return text;
}

// LINE's answer to an input that is neither a point nor one of its options.
const std::string kBadPoint =
    "Invalid point or option. Use x,y, @x,y, @distance<angle, direct distance, Undo or Close.";

std::string completed(std::initializer_list<double> numbers) {
    std::vector<LispValue> items;
    for (const double n : numbers) items.push_back(LispValue::number(n));
    return "LISP completed: " + LispEvaluator::print(numbers.size() == 1 ? items.front() : LispValue::list(items));
}

class LispGui : public AppOnXvfb {
protected:
    fs::path state() const { return config.path() / "orvaline"; }
    fs::path library() const { return state() / "lisp_library"; }
    ov::app::CommandLineState& st() { return app->commandLineState; }
    void script(const std::string& name, const std::string& text) { write(library() / name, text); }
    // The 1-based index of a script in the list, as the LISP words take it.
    std::string indexOf(const std::string& name) {
        const auto& records = st().lispRegistry.records();
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].displayName == name) return std::to_string(i + 1);
        ADD_FAILURE() << name;
        return "0";
    }
    const LispScriptInfo& record(const std::string& name) {
        return st().lispRegistry.records().at(std::stoul(indexOf(name)) - 1);
    }
    void load(const std::string& name) {
        submit("LISPLOAD " + indexOf(name));
        ASSERT_EQ(app->statusText, "LISP loaded: " + name);
    }
    std::size_t revisions() { return app->sessions.activeJournal()->checkpoints.size(); }
    // A left click at a canvas pixel, and the drawing point it stands for.
    Vec2 clickCanvas(int dx, int dy) {
        const Rect c = app->canvas.activeCanvas();
        const int x = c.x + c.width / 2 + dx, y = c.y + c.height / 2 + dy;
        const Vec2 p = app->canvas.resolveDraftPoint(app->canvas.screenToWorld(x, y));
        button(ButtonPress, Button1, x, y);
        button(ButtonRelease, Button1, x, y);
        return p;
    }
    void clickOn(const Rect& r) {
        button(ButtonPress, Button1, r.x + r.width / 2, r.y + r.height / 2);
        button(ButtonRelease, Button1, r.x + r.width / 2, r.y + r.height / 2);
    }
};

TEST_F(LispGui, EveryScanRunsToItsEndAndStopsTheWorker) {
    // The first scan of start-up left its marker: later scans still learn names, decisions and collisions.
    ASSERT_TRUE(fs::exists(state() / "wendrell_lisp_k_registered.state"));
    EXPECT_EQ(st().lispLibraryRoot, library());
    script("circle.lsp", "(defun c:circle () 1)\n");
    app->commands.scanLispLibrary();
    EXPECT_EQ(st().lispConflicts.cadCommands.size(), 18u);
    load("circle.lsp");
    EXPECT_TRUE(st().lispWorker.running());
    EXPECT_TRUE(st().lispLibraryLoaded);
    ASSERT_TRUE(st().lispPendingConflict);
    EXPECT_EQ(st().lispPendingConflict->name, "CIRCLE");

    write(state() / "lisp_conflicts.state", "ORVALINE_LISP_CONFLICT_V1\nCIRCLE\tCAD\n");
    st().lispPanelSelected = 7;
    st().lispPanelScroll = 4;
    submit("LISPRESCAN");
    EXPECT_EQ(app->statusText, "LISP library: 1 scripts");
    EXPECT_FALSE(st().lispWorker.running());
    EXPECT_FALSE(st().lispLibraryLoaded);
    EXPECT_FALSE(st().lispPendingConflict);
    EXPECT_EQ(st().lispPanelSelected, 0u);
    EXPECT_EQ(st().lispPanelScroll, 0u);
    EXPECT_EQ(st().lispConflicts.choices.at("CIRCLE"), "CAD");
    // The kept CAD decision: the word runs the drawing's command.
    submit("circle");
    EXPECT_EQ(app->runtime.activeCommand, "CIRCLE");
}

TEST_F(LispGui, ARootThatCannotBeAFolderStopsTheScanAndSaysWhy) {
    script("one.lsp", "(defun c:one () 1)\n");
    app->commands.scanLispLibrary();
    ASSERT_EQ(st().lispRegistry.records().size(), 1u);
    fs::remove_all(library());
    write(library(), "a plain file\n");
    submit("LISPRESCAN");
    EXPECT_EQ(app->statusText, "LISP directory failed: " + std::make_error_code(std::errc::not_a_directory).message());
    EXPECT_TRUE(fs::is_regular_file(library()));
}

TEST_F(LispGui, ASourceLongerThanTheWorkersPayloadIsNeverSent) {
    const std::string head = "(defun c:big () 'big)\n;";
    script("exact.lsp", head + std::string(1048576 - head.size() - 1, 'x') + "\n");
    script("over.lsp", head + std::string(1048577 - head.size() - 1, 'x') + "\n");
    app->commands.scanLispLibrary();
    ASSERT_TRUE(app->commands.ensureLispWorker());
    EXPECT_TRUE(app->commands.loadLispSource(record("exact.lsp")));
    const std::uint64_t sequence = st().lispWorker.sequence();
    EXPECT_FALSE(app->commands.loadLispSource(record("over.lsp")));
    EXPECT_EQ(app->statusText, "LISP file exceeds worker payload limit");
    EXPECT_EQ(st().lispWorker.sequence(), sequence);
    // Switched on, it fails to load and is switched off again.
    submit("LISPLOAD " + indexOf("over.lsp"));
    EXPECT_EQ(app->statusText, "LISP file exceeds worker payload limit");
    EXPECT_FALSE(record("over.lsp").loaded);
    load("exact.lsp");
}

TEST_F(LispGui, ScriptsThatCannotLoadStayOff) {
    script("toplevel.lsp", "(defun c:x () 1)\n(getpoint)\n");
    script("fails.lsp", "(defun c:y () 1)\n(no-such-function 5)\n");
    script("locked.lsp", "AutoCAD PROTECTED LISP file\r\n\x1a");
    script("broken.lsp", "(defun c:broken (\n");
    app->commands.scanLispLibrary();
    // Nothing switched on: the rebuild succeeds without a worker.
    EXPECT_TRUE(app->commands.rebuildLispLibrary());
    EXPECT_FALSE(st().lispWorker.running());
    EXPECT_TRUE(st().lispLibraryLoaded);
    struct Case {
        const char* name;
        std::string status;
    };
    for (const Case& c :
         {Case{"toplevel.lsp", "LISP load denied: CAD host call at top level"}, Case{"fails.lsp", "LISP load failed: "},
          Case{"locked.lsp", "LISP source invalid or protected: locked.lsp: AutoCAD protected LISP binary"},
          // A syntax error names the file, the line and column where reading stopped, and what was expected.
          Case{"broken.lsp",
               "LISP source invalid or protected: broken.lsp: unterminated list at line 2, column 1: "
               "expected ')' to close the list opened at line 1, column 17"}}) {
        SCOPED_TRACE(c.name);
        submit("LISPLOAD " + indexOf(c.name));
        EXPECT_EQ(app->statusText.substr(0, c.status.size()), c.status);
        EXPECT_NE(app->statusText, "LISP load failed: ");
        EXPECT_FALSE(record(c.name).loaded);
    }
    // The failed ones were written off in the saved state too.
    ov::LispRegistry saved;
    ASSERT_TRUE(saved.scanRoots({library()}, nullptr));
    ASSERT_TRUE(saved.loadState(state() / "lisp_registry.state", nullptr));
    for (const LispScriptInfo& s : saved.records()) EXPECT_FALSE(s.loaded) << s.displayName;
}

TEST_F(LispGui, TheWorkerStartsOnceAndTakesTheWorkingPlaneOfEachStart) {
    ASSERT_TRUE(app->commands.ensureLispWorker());
    const pid_t pid = st().lispWorker.pid();
    app->interaction.setWorkingPlane(WorkingPlaneState{Vec2{100, 50}, std::numbers::pi / 2});
    ASSERT_TRUE(app->commands.ensureLispWorker());
    EXPECT_EQ(st().lispWorker.pid(), pid);
    // Working-plane point (10, 0) lies 10 along the plane's x axis, which points up the world's y.
    const LispEvalResult r = st().lispWorker.evaluate("(trans '(10 0 0) 1 0)", 1);
    ASSERT_EQ(r.status, LispEvalStatus::Ok) << r.message;
    const std::vector<LispValue>& p = *r.value.listValue();
    EXPECT_NEAR(p.at(0).numberOr(0), 100.0, 1e-9);
    EXPECT_NEAR(p.at(1).numberOr(0), 60.0, 1e-9);
}

TEST_F(LispGui, ACollisionWaitsForADecisionThenTheScriptDrawsAndTakesAPick) {
    script("circle.lsp", "(defun c:circle () (command \"LINE\" '(0 0) '(10 0.5) \"\") (getpoint))\n");
    app->commands.scanLispLibrary();
    load("circle.lsp");
    const std::size_t before = revisions();
    submit("CIRCLE");
    EXPECT_EQ(app->statusText, "LISP collision: CIRCLE / choose CAD, LISP or Disable");
    EXPECT_TRUE(st().lispPanelOpen);
    EXPECT_EQ(app->runtime.activeCommand, "");
    app->draw(false);
    clickOn(st().lispUseLispRect);
    EXPECT_EQ(app->statusText, "LISP decision saved; enter command again");
    EXPECT_FALSE(st().lispPendingConflict);
    EXPECT_EQ(ov::testing::readWhole(state() / "lisp_conflicts.state"),
              "ORVALINE_LISP_CONFLICT_V1\nCIRCLE\tLISP:" + hex(record("circle.lsp").id) + "\n");
    press(XK_Escape);
    EXPECT_FALSE(st().lispPanelOpen);

    submit("circle");
    EXPECT_EQ(app->statusText, "LISP GETPOINT: choose point on canvas (Esc cancels)");
    ASSERT_EQ(app->document.geometry.liveCount(), 1u);
    const std::optional<LineRec> line = app->document.geometry.line(app->document.geometry.allIds().front());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->a, (Vec2{0, 0}));
    EXPECT_EQ(line->b, (Vec2{10, 0.5}));
    EXPECT_EQ(revisions(), before + 1);
    EXPECT_EQ(app->runtime.activeCommand, "");
    ASSERT_TRUE(app->commands.lispPointPending());
    const Vec2 picked = clickCanvas(40, -30);
    EXPECT_EQ(app->statusText, completed({picked.x, picked.y, 0.0}));
    EXPECT_FALSE(app->commands.lispPointPending());
    EXPECT_EQ(revisions(), before + 1);
}

TEST_F(LispGui, PointRequestsHostCallsAndScriptWords) {
    script("pick.lsp",
           "(defun c:pt () (getpoint))\n"
           "(defun c:dbase () (getdist '(1 2)))\n"
           "(defun c:dtwo () (getdist))\n"
           "(defun c:ent () (entget \"x\"))\n"
           "(defun c:bad () (if (command \"NOSUCHWORD\") 'ok 'failed))\n"
           "(defun c:three () (if (command \"LINE\" '(1 2) '(4 5) \"\") 'ok 'failed))\n"
           "(defun c:four () (if (command \"LINE\" '(1 2 3 4)) 'ok 'failed))\n"
           "(defun c:wk_hello () 'hello)\n"
           "(defun c:l () 'mine)\n");
    app->commands.scanLispLibrary();
    load("pick.lsp");
    // Picks answer in working-plane coordinates.
    app->interaction.setWorkingPlane(WorkingPlaneState{Vec2{100, 0}, 0.0});
    submit("pt");
    app->commands.completeLispPoint(Vec2{130, 40});
    EXPECT_EQ(app->statusText, completed({30, 40, 0}));
    // A base point in plane coordinates: one pick; none: two.
    submit("dbase");
    app->commands.completeLispPoint(Vec2{104, 6});
    EXPECT_EQ(app->statusText, completed({5}));
    submit("dtwo");
    app->commands.completeLispPoint(Vec2{0, 0});
    EXPECT_EQ(app->statusText, "LISP GETDIST: specify second point");
    EXPECT_TRUE(app->commands.lispPointPending());
    app->commands.completeLispPoint(Vec2{6, 8});
    EXPECT_EQ(app->statusText, completed({10}));
    // Escape ends a waiting run; a later pick is no LISP matter.
    submit("pt");
    press(XK_Escape);
    EXPECT_EQ(app->statusText, "LISP host input cancelled");
    EXPECT_FALSE(app->commands.lispPointPending());
    app->commands.completeLispPoint(Vec2{1, 1});
    EXPECT_EQ(app->statusText, "LISP host input cancelled");

    submit("ent");
    EXPECT_EQ(app->statusText, "LISP host command unsupported on Linux: ENTGET");
    submit("bad");
    EXPECT_EQ(app->statusText, "LISP CAD command failed: Unknown command: NOSUCHWORD (in BAD from pick.lsp)");
    submit("three");
    EXPECT_EQ(app->statusText, "LISP completed: OK");
    ASSERT_EQ(app->document.geometry.liveCount(), 1u);
    EXPECT_EQ(app->document.geometry.line(app->document.geometry.allIds().front())->b, (Vec2{4, 5}));
    // A list of four numbers is no point: its LISP text is refused as one, and the failure ends LINE.
    submit("four");
    EXPECT_EQ(app->statusText, "LISP CAD command failed: " + kBadPoint + " (in FOUR from pick.lsp)");
    EXPECT_EQ(app->runtime.activeCommand, "");
    submit("WK_HELLO");
    EXPECT_EQ(app->statusText, "LISP completed: HELLO");
    submit("WK_NOPE");
    EXPECT_EQ(app->statusText, "Bundled LISP command not available; LISPLIB to load script");
    // A script's word is not expanded as the alias it also is (L is LINE's).
    submit("l");
    EXPECT_EQ(app->statusText, "LISP completed: MINE");
    EXPECT_EQ(app->runtime.activeCommand, "");
    // While a command of the drawing waits for input, a script's word is that command's input.
    submit("LINE");
    submit("pt");
    EXPECT_FALSE(app->commands.lispPointPending());
    EXPECT_EQ(app->runtime.activeCommand, "LINE");
}

// The commonest idiom: a point from GETPOINT, three numbers, given straight to a command.
TEST_F(LispGui, ACommandTakesTheThreeNumbersOfAPickedPoint) {
    script("circ.lsp", "(defun c:circ () (command \"CIRCLE\" (getpoint) 5))\n");
    app->commands.scanLispLibrary();
    load("circ.lsp");
    const std::size_t before = revisions();
    submit("circ");
    ASSERT_TRUE(app->commands.lispPointPending());
    app->commands.completeLispPoint(Vec2{30, 40});
    EXPECT_EQ(app->statusText, "LISP completed: T");
    ASSERT_EQ(app->document.geometry.liveCount(), 1u);
    const Aabb2 box = app->document.geometry.bounds(app->document.geometry.allIds().front());
    EXPECT_NEAR(box.minX, 25, 1e-6);
    EXPECT_NEAR(box.minY, 35, 1e-6);
    EXPECT_NEAR(box.maxX, 35, 1e-6);
    EXPECT_NEAR(box.maxY, 45, 1e-6);
    EXPECT_EQ(app->runtime.activeCommand, "");
    EXPECT_EQ(revisions(), before + 1);
}

// A CAD call that fails ends the command it left running, and the drawing is as the last completed call
// left it: what the failing call drew is taken back, what the calls before it drew stays, one step each.
TEST_F(LispGui, AFailingCallEndsItsCommandAndTakesBackWhatItDid) {
    script("half.lsp",
           "(defun c:half () (command \"LINE\" '(0 0) '(10 0) \"nowhere\"))\n"
           "(defun c:two () (command \"LINE\" '(0 0) '(10 0)) (if (command '(10 10) \"nowhere\") 'ok 'failed))\n");
    app->commands.scanLispLibrary();
    load("half.lsp");
    const std::size_t before = revisions();
    submit("half");
    EXPECT_EQ(app->statusText, "LISP CAD command failed: " + kBadPoint + " (in HALF from half.lsp)");
    EXPECT_EQ(app->runtime.activeCommand, "");
    EXPECT_EQ(app->document.geometry.liveCount(), 0u);
    EXPECT_EQ(revisions(), before);

    submit("two");
    EXPECT_EQ(app->statusText, "LISP CAD command failed: " + kBadPoint + " (in TWO from half.lsp)");
    EXPECT_EQ(app->runtime.activeCommand, "");
    ASSERT_EQ(app->document.geometry.liveCount(), 1u);
    const std::optional<LineRec> line = app->document.geometry.line(app->document.geometry.allIds().front());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->b, (Vec2{10, 0}));
    EXPECT_EQ(revisions(), before + 1);
    // The drawing goes on from there: undo takes back the first call.
    app->commands.undo();
    EXPECT_EQ(app->document.geometry.liveCount(), 0u);
}

TEST_F(LispGui, SixtyFourAnswersInOnePassEndTheRun) {
    auto loop = [](int n) {
        return "(defun c:loop" + std::to_string(n) + " (/ i) (setq i 0) (while (< i " + std::to_string(n) +
               ") (ssget \"_X\") (setq i (1+ i))) i)\n";
    };
    script("loops.lsp", loop(63) + loop(64));
    app->commands.scanLispLibrary();
    load("loops.lsp");
    submit("loop63");
    EXPECT_EQ(app->statusText, completed({63}));
    submit("loop64");
    EXPECT_EQ(app->statusText,
              "LISP continuation limit exceeded: LOOP64 from loops.lsp stopped after 64 calls; it changed nothing in "
              "the drawing");
}

// A call that fails stays what the run ends with, named with its script, also when the script goes on after
// it or fails on the nil it got; what the failing call drew is taken back.
TEST_F(LispGui, AFailedCallIsWhatTheStatusLineKeeps) {
    script("fails.lsp",
           "(defun c:negr () (command \"CIRCLE\" '(0 0) -5))\n"
           "(defun c:uline () (command \"_LINE\" '(0 0) '(10 0) \"\"))\n"
           "(defun c:dline () (command \"_.LINE\" '(0 0) '(10 0) \"\"))\n"
           "(defun c:rect2 () (command \"RECTANGLE\" '(0 0) '(10 10) \"\"))\n"
           "(defun c:pickss () (ssget))\n"
           "(defun c:count () (sslength (ssget)))\n"
           "(defun c:goon () (command \"LINE\" '(0 0) '(20 0) \"\") (command \"CIRCLE\" '(5 5) -1)\n"
           "  (command \"LINE\" '(0 5) '(20 5) \"\") 'done)\n");
    app->commands.scanLispLibrary();
    load("fails.lsp");
    const std::size_t before = revisions();
    const std::string interactive = "LISP SSGET refused: interactive SSGET is not implemented; use _X, _W or _C";
    struct Case {
        const char* word;
        std::string status;
    };
    for (const Case& c : {
             Case{"negr", "LISP CAD command failed: CIRCLE radius must be positive. (in NEGR from fails.lsp)"},
             Case{"uline", "LISP CAD command failed: Unknown command: _LINE (in ULINE from fails.lsp)"},
             Case{"dline", "LISP CAD command failed: Unknown command: _.LINE (in DLINE from fails.lsp)"},
             Case{"rect2",
                  "LISP CAD command failed: RECTANGLE vertical length must be non-zero. (in RECT2 from fails.lsp)"},
             Case{"pickss", interactive + " (in PICKSS from fails.lsp)"},
             Case{"count",
                  interactive + " (in COUNT from fails.lsp); then LISP error: sslength expects a selection set"},
         }) {
        SCOPED_TRACE(c.word);
        submit(c.word);
        EXPECT_EQ(app->statusText, c.status);
        EXPECT_EQ(app->runtime.activeCommand, "");
        EXPECT_EQ(app->document.geometry.liveCount(), 0u);
        EXPECT_EQ(revisions(), before);
    }
    // The calls around the failed one did what they were asked; the run still ends on the failure.
    submit("goon");
    EXPECT_EQ(app->statusText, "LISP CAD command failed: CIRCLE radius must be positive. (in GOON from fails.lsp)");
    std::vector<Vec2> ends;
    for (const std::uint64_t id : app->document.geometry.allIds())
        if (const std::optional<LineRec> line = app->document.geometry.line(id)) ends.push_back(line->b);
    EXPECT_EQ(ends, (std::vector<Vec2>{{20, 0}, {20, 5}}));
    EXPECT_EQ(app->document.geometry.liveCount(), 2u);
    EXPECT_EQ(revisions(), before + 2);
}

// The answer budget stops a run that would draw 100 circles at its 64th call: what its calls drew is taken
// back, also before a pick in an earlier pass, and the line the user drew first stays, one undo away.
TEST_F(LispGui, ARunStoppedByTheAnswerBudgetLeavesTheDrawingAsItWas) {
    script("budget.lsp",
           "(defun c:many (/ i) (setq i 0) (while (< i 100) (command \"CIRCLE\" (list (* i 10) 0) 2)"
           " (setq i (1+ i))) i)\n"
           "(defun c:after (/ i) (command \"LINE\" '(0 0) '(0 9) \"\") (getpoint) (setq i 0)"
           " (while (< i 70) (command \"CIRCLE\" (list i 0) 1) (setq i (1+ i))))\n");
    app->commands.scanLispLibrary();
    load("budget.lsp");
    for (const char* line : {"LINE", "0,0", "5,5", ""}) submit(line);
    ASSERT_EQ(app->document.geometry.liveCount(), 1u);
    const std::uint64_t mine = app->document.geometry.allIds().front();
    const std::uint64_t state = app->sessions.activeJournal()->currentSequence();
    submit("many");
    EXPECT_EQ(app->statusText,
              "LISP continuation limit exceeded: MANY from budget.lsp stopped after 64 calls; the drawing is as it was "
              "before it (64 changes taken back)");
    EXPECT_EQ(app->document.geometry.allIds(), std::vector<std::uint64_t>{mine});
    EXPECT_EQ(app->sessions.activeJournal()->currentSequence(), state);

    submit("after");
    ASSERT_TRUE(app->commands.lispPointPending());
    EXPECT_EQ(app->document.geometry.liveCount(), 2u);
    app->commands.completeLispPoint(Vec2{1, 1});
    EXPECT_EQ(app->statusText,
              "LISP continuation limit exceeded: AFTER from budget.lsp stopped after 65 calls; the drawing is as it "
              "was before it (65 changes taken back)");
    EXPECT_EQ(app->document.geometry.allIds(), std::vector<std::uint64_t>{mine});
    EXPECT_EQ(app->runtime.activeCommand, "");
    app->commands.undo();
    EXPECT_EQ(app->document.geometry.liveCount(), 0u);
}

// A filter that cannot be answered exactly is refused by name before the script acts on its answer; a
// missing form is named as such.
TEST_F(LispGui, SelectionFiltersAndMissingForms) {
    script("filters.lsp",
           "(defun c:red (/ s) (setq s (ssget \"X\" '((0 . \"LINE\") (62 . 1)))) (if s (command \"ERASE\" s \"\")) s)\n"
           "(defun c:arcs () (ssget \"X\" '((0 . \"ARC\"))))\n"
           "(defun c:walls () (ssget \"X\" '((8 . \"WAL*\"))))\n"
           "(defun c:either () (ssget \"X\" '((-4 . \"<OR\") (0 . \"LINE\") (0 . \"TEXT\") (-4 . \"OR>\"))))\n"
           "(defun c:lines () (sslength (ssget \"X\" '((0 . \"LINE\")))))\n"
           "(defun c:each () (foreach x '(1 2 3) (command \"CIRCLE\" (list x 0) 1)))\n");
    app->commands.scanLispLibrary();
    load("filters.lsp");
    for (const char* line : {"LINE", "0,0", "5,5", "", "CIRCLE", "20,0", "3"}) submit(line);
    ASSERT_EQ(app->document.geometry.liveCount(), 2u);
    struct Case {
        const char* word;
        std::string status;
    };
    for (const Case& c : {
             Case{"red", "LISP SSGET refused: unsupported SSGET filter code 62 in (62 . 1) (in RED from filters.lsp)"},
             Case{"arcs",
                  "LISP SSGET refused: unsupported SSGET entity type \"ARC\" in (0 . \"ARC\"): arcs, circles, "
                  "ellipses and splines are all CURVE (in ARCS from filters.lsp)"},
             Case{"walls",
                  "LISP SSGET refused: unsupported SSGET layer pattern \"WAL*\" in (8 . \"WAL*\"): wildcards are "
                  "not supported (in WALLS from filters.lsp)"},
             Case{"either",
                  "LISP SSGET refused: unsupported SSGET filter code -4 in (-4 . \"<OR\") (in EITHER from "
                  "filters.lsp)"},
             Case{"lines", "LISP completed: 1"},
             Case{"each", "LISP error: unsupported LISP function: FOREACH"},
         }) {
        SCOPED_TRACE(c.word);
        submit(c.word);
        EXPECT_EQ(app->statusText, c.status);
        EXPECT_EQ(app->document.geometry.liveCount(), 2u);
    }
}

TEST_F(LispGui, ScriptIndexWords) {
    script("one.lsp", "(defun c:one () 1)\n");
    script("two.lsp", "(defun c:two () 2)\n");
    app->commands.scanLispLibrary();
    st().lispPanelSelected = 1;
    for (const char* line :
         {"LISPRUN 0", "LISPRUN 1x", "LISPRUN 3", "LISPLOAD -1", "LISPUNLOAD 99999999999999999999"}) {
        submit(line);
        EXPECT_EQ(app->statusText, "LISP script index is invalid") << line;
        EXPECT_EQ(st().lispPanelSelected, 1u) << line;
    }
    submit("LISPRUN");
    EXPECT_EQ(app->statusText, "Usage: LISPRUN <script index 1..N>");
    submit("lispload 1 2");
    EXPECT_EQ(app->statusText, "Usage: LISPLOAD <script index 1..N>");
    submit("LISPRUN 1");
    EXPECT_EQ(app->statusText, "Load a source script with C: entry first");
    EXPECT_EQ(st().lispPanelSelected, 0u);
    load("two.lsp");
    submit("LISPRUN " + indexOf("two.lsp"));
    EXPECT_EQ(app->statusText, completed({2}));
    submit("LISPUNLOAD " + indexOf("two.lsp"));
    EXPECT_EQ(app->statusText, "LISP unloaded: two.lsp");
    EXPECT_FALSE(record("two.lsp").loaded);
    // Switching off the last script on is saved like any other choice: a rescan reads it back off.
    submit("LISPRESCAN");
    EXPECT_FALSE(record("two.lsp").loaded);
}

TEST_F(LispGui, AWorkerThatDiedEndsTheRunAndTheNextRunStartsAFreshOne) {
    script("pick.lsp", "(defun c:pt () (getpoint))\n(defun c:wk_ok () 'ok)\n");
    app->commands.scanLispLibrary();
    load("pick.lsp");
    submit("pt");
    ASSERT_TRUE(app->commands.lispPointPending());
    ASSERT_EQ(::kill(st().lispWorker.pid(), SIGKILL), 0);
    app->commands.completeLispPoint(Vec2{1, 1});
    EXPECT_EQ(app->statusText.rfind("LISP error: ", 0), 0u) << app->statusText;
    // The library goes into the new worker before the word runs.
    submit("WK_OK");
    EXPECT_EQ(app->statusText, "LISP completed: OK");
    // A rescan stops the worker under a run waiting for a pick: the run ends with it, and a later click is a
    // plain canvas click again.
    submit("pt");
    ASSERT_TRUE(app->commands.lispPointPending());
    submit("LISPRESCAN");
    EXPECT_FALSE(app->commands.lispPointPending());
    EXPECT_EQ(app->statusText, "LISP library: 1 scripts");
}

class LispPanel : public LispGui {};

TEST_F(LispPanel, TheListShowsWhatFitsAndScrollsWithTheSelection) {
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%02d.lsp", i);
        script(name, "(defun c:s" + std::to_string(i) + " () " + std::to_string(i) + ")\n");
    }
    app->commands.scanLispLibrary();
    submit("LISPLIB");
    ASSERT_TRUE(st().lispPanelOpen);
    app->draw(false);
    // The test server's screen gives a UI scale of about 1.
    const float scale = app->paintState.metrics.scale;
    ASSERT_NEAR(scale, 1.0f, 0.01f);
    auto L = [scale](double n) { return scaled(n, scale); };
    EXPECT_EQ(st().lispPanelRect,
              (Rect{(app->windowWidth - L(750)) / 2, (app->windowHeight - L(570)) / 2, L(750), L(570)}));
    ASSERT_EQ(st().lispRowRects.size(), 13u);
    const Rect panel = st().lispPanelRect;
    const Rect first = st().lispRowRects.front();
    EXPECT_EQ(first, (Rect{panel.x + L(19), panel.y + L(83), L(750) - L(38), L(32) - L(2)}));
    EXPECT_EQ(probe(*app, panel.x + 5, panel.y + 5), rgbOf(*app, app->paintState.panelPixel));
    EXPECT_EQ(probe(*app, first.x + 3, first.y + first.height / 2), rgbOf(*app, app->paintState.accentPixel));
    const Rect second = st().lispRowRects[1];
    EXPECT_EQ(probe(*app, second.x + 3, second.y + second.height / 2), rgbOf(*app, app->paintState.controlPixel));

    for (int i = 0; i < 11; ++i) press(XK_Down);
    EXPECT_EQ(st().lispPanelSelected, 11u);
    EXPECT_EQ(st().lispPanelScroll, 0u);
    press(XK_Down);
    EXPECT_EQ(st().lispPanelSelected, 12u);
    EXPECT_EQ(st().lispPanelScroll, 1u);
    for (int i = 0; i < 20; ++i) press(XK_Up);
    EXPECT_EQ(st().lispPanelSelected, 0u);
    EXPECT_EQ(st().lispPanelScroll, 0u);

    app->draw(false);
    clickOn(st().lispRowRects[2]);
    EXPECT_EQ(st().lispPanelSelected, 2u);
    clickOn(st().lispRunRect);
    EXPECT_EQ(app->statusText, "Load a source script with C: entry first");
    clickOn(st().lispLoadRect);
    EXPECT_EQ(app->statusText, "LISP loaded: s02.lsp");
    clickOn(st().lispRunRect);
    EXPECT_EQ(app->statusText, completed({2}));
    clickOn(st().lispLoadRect);
    EXPECT_EQ(app->statusText, "LISP unloaded: s02.lsp");
    // Off every control, a click changes nothing.
    button(ButtonPress, Button1, panel.x + 4, panel.y + 4);
    EXPECT_EQ(st().lispPanelSelected, 2u);
    EXPECT_TRUE(st().lispPanelOpen);
    clickOn(st().lispCloseRect);
    EXPECT_FALSE(st().lispPanelOpen);
}

TEST_F(LispPanel, AnEmptyListAndTheFolderButton) {
    const fs::path log = config.path() / "xdg-open.log";
    write(config.path() / "fake-bin/xdg-open", "#!/bin/sh\necho \"$@\" > " + log.string() + "\n");
    fs::permissions(config.path() / "fake-bin/xdg-open", fs::perms::owner_all);
    submit("LISPLIB");
    app->draw(false);
    EXPECT_TRUE(st().lispRowRects.empty());
    clickOn(st().lispLoadRect);
    EXPECT_EQ(app->statusText, "LISP script index is invalid");
    clickOn(st().lispRunRect);
    EXPECT_EQ(app->statusText, "LISP script index is invalid");
    clickOn(st().lispOpenFolderRect);
    EXPECT_EQ(app->statusText, "Opening LISP library folder");
    const std::string opened = library().string() + "\n";
    ov::testing::eventually([&] { return ov::testing::readWhole(log) == opened; });
    EXPECT_EQ(ov::testing::readWhole(log), opened);
    submit("LISPLIB");
    EXPECT_FALSE(st().lispPanelOpen);
}

TEST_F(LispPanel, TheCollisionViewRecordsWhoOwnsAWord) {
    for (const char* name : {"a.lsp", "b.lsp", "c.lsp"}) script(name, "(defun c:foo () 1)\n");
    script("d.lsp", "(defun c:line () 1)\n");
    app->commands.scanLispLibrary();
    for (const char* name : {"a.lsp", "b.lsp", "c.lsp"}) load(name);
    submit("foo");
    EXPECT_EQ(app->statusText, "LISP collision: FOO / choose CAD, LISP or Disable");
    ASSERT_TRUE(st().lispPendingConflict);
    const std::vector<std::uint64_t> ids = st().lispPendingConflict->scriptIds;
    ASSERT_EQ(ids.size(), 3u);
    app->draw(false);
    // Only scripts define FOO: no KEEP CAD, and its place answers nothing; nor does the button row.
    const Rect keep = st().lispKeepCadRect;
    EXPECT_EQ(probe(*app, keep.x + 4, keep.y + keep.height / 2), rgbOf(*app, app->paintState.panelPixel));
    const Rect use = st().lispUseLispRect;
    EXPECT_EQ(probe(*app, use.x + 4, use.y + use.height / 2), rgbOf(*app, app->paintState.controlPixel));
    clickOn(keep);
    clickOn(st().lispCloseRect);
    clickOn(st().lispRescanRect);
    EXPECT_TRUE(st().lispPanelOpen);
    EXPECT_TRUE(st().lispConflicts.choices.empty());
    EXPECT_EQ(app->statusText, "LISP collision: FOO / choose CAD, LISP or Disable");
    // NEXT PROVIDER cycles and wraps; a decision starts the cycle again.
    for (const std::uint64_t expected : {1u, 2u, 0u, 1u}) {
        clickOn(st().lispNextProviderRect);
        EXPECT_EQ(st().lispProviderIndex, expected);
    }
    clickOn(use);
    EXPECT_EQ(st().lispConflicts.choices.at("FOO"), "LISP:" + hex(ids[1]));
    EXPECT_EQ(st().lispProviderIndex, 0u);
    EXPECT_EQ(app->statusText, "LISP decision saved; enter command again");
    EXPECT_FALSE(st().lispPendingConflict);

    // DISABLE switches off only the provider on show; with one left the collision is gone.
    st().lispConflicts.choices.clear();
    st().lispPendingConflict = st().lispConflicts.unresolved();
    app->draw(false);
    clickOn(st().lispDisableRect);
    EXPECT_FALSE(st().lispRegistry.find(ids[0])->loaded);
    EXPECT_TRUE(st().lispRegistry.find(ids[1])->loaded);
    ASSERT_TRUE(st().lispPendingConflict);
    EXPECT_EQ(st().lispPendingConflict->scriptIds, (std::vector<std::uint64_t>{ids[1], ids[2]}));
    app->draw(false);
    clickOn(st().lispDisableRect);
    EXPECT_FALSE(st().lispPendingConflict);
    EXPECT_EQ(st().lispConflicts.preferredScript("FOO"), ids[2]);

    // A CAD name's collision shows at once after a switch-on, and KEEP CAD settles it.
    load("d.lsp");
    ASSERT_TRUE(st().lispPendingConflict);
    EXPECT_EQ(st().lispPendingConflict->name, "LINE");
    app->draw(false);
    clickOn(st().lispKeepCadRect);
    EXPECT_EQ(st().lispConflicts.choices.at("LINE"), "CAD");
    EXPECT_EQ(ov::testing::readWhole(state() / "lisp_conflicts.state"), "ORVALINE_LISP_CONFLICT_V1\nLINE\tCAD\n");
    // A decision that cannot be written stays in memory.
    submit("foo");
    EXPECT_EQ(app->statusText, "LISP completed: 1");
    load("a.lsp");
    fs::remove(state() / "lisp_conflicts.state");
    fs::create_directories(state() / "lisp_conflicts.state/taken");
    submit("foo");
    app->draw(false);
    clickOn(st().lispUseLispRect);
    EXPECT_EQ(app->statusText, "Unable to save LISP conflict decision");
    EXPECT_EQ(st().lispConflicts.choices.at("FOO"), "LISP:" + hex(std::min(ids[0], ids[2])));
    // Escape closes the panel from either view.
    press(XK_Escape);
    EXPECT_FALSE(st().lispPanelOpen);
}

}  // namespace
}  // namespace ov::app_test
