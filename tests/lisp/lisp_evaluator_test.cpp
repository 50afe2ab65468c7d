// The evaluator: special forms, user functions with dynamic scope, truth, the step and depth limits, and the
// copy rules that let an owner run each request on a snapshot.
#include <gtest/gtest.h>

#include <limits>

#include "lisp/lisp_evaluator.h"
#include "lisp_cases.h"

namespace ov {
namespace {

using testing::expectRun;
using testing::expectRuns;
using testing::LispCase;
using S = LispEvalStatus;

constexpr S kOk = S::Ok;
constexpr S kErr = S::Error;

TEST(LispEvaluator, SpecialForms) {
    expectRuns({
        {"", kOk, "nil"},
        {"; only a comment\n", kOk, "nil"},
        {"()", kOk, "nil"},
        {"(1 2)", kErr, "first list item must be a function symbol"},
        {"(nil 2)", kErr, "first list item must be a function symbol"},
        {"X", kErr, "unbound symbol: X"},
        {"5 \"s\" nil", kOk, "nil"},
        {"\"s\"", kOk, "\"s\""},
        {"(QUOTE (A 1))", kOk, "(A 1)"},
        {"'(A 1)", kOk, "(A 1)"},
        {"(QUOTE)", kErr, "quote expects one argument"},
        {"(QUOTE A B)", kErr, "quote expects one argument"},
        {"(SETQ)", kErr, "setq expects symbol/value pairs"},
        {"(SETQ A)", kErr, "setq expects symbol/value pairs"},
        {"(SETQ A 1 B)", kErr, "setq expects symbol/value pairs"},
        {"(SETQ 1 2)", kErr, "setq target must be a symbol"},
        {"(SETQ A 1 B 2) (LIST A B)", kOk, "(1 2)"},
        {"(SETQ A 1 B (+ A 1))", kOk, "2"},
        {"(SETQ T 5) T", kOk, "T"},
        {"(IF nil 1)", kOk, "nil"},
        {"(IF (LIST) 1 2)", kOk, "1"},
        {"(IF 0 1 2)", kOk, "1"},
        {"(IF \"\" 1 2)", kOk, "1"},
        {"(IF nil 1 2)", kOk, "2"},
        {"(IF 1)", kErr, "if expects condition, true and optional false expression"},
        {"(IF 1 2 3 4)", kErr, "if expects condition, true and optional false expression"},
        {"(PROGN)", kOk, "nil"},
        {"(PROGN 1 2 3)", kOk, "3"},
        {"(WHILE)", kErr, "while expects a condition"},
        {"(WHILE nil 1)", kOk, "nil"},
        {"(SETQ I 0) (WHILE (< I 3) (SETQ I (1+ I)) (* I 10))", kOk, "30"},
        {"(AND)", kOk, "T"},
        {"(AND 1 2)", kOk, "2"},
        {"(AND 1 nil (FOO))", kOk, "nil"},
        {"(OR)", kOk, "nil"},
        {"(OR nil 3 (FOO))", kOk, "3"},
        {"(OR nil nil)", kOk, "nil"},
        {"(NOT 0)", kOk, "nil"},
        {"(NULL nil)", kOk, "T"},
        {"(NOT (LIST))", kOk, "nil"},
        {"(NOT)", kErr, "NOT expects one argument"},
        {"(NULL 1 2)", kErr, "NULL expects one argument"},
    });
}

TEST(LispEvaluator, UserFunctions) {
    expectRuns({
        {"(DEFUN F (A) A)", kOk, "F"},
        {"(DEFUN F (A) A) (F 1 2)", kErr, "wrong argument count for F"},
        {"(DEFUN F () 7) (F)", kOk, "7"},
        {"(DEFUN G () Y) (DEFUN F (Y) (G)) (F 5)", kOk, "5"},
        {"(DEFUN F (A / B) (SETQ B 2) (SETQ C 3)) (F 1) C", kOk, "3"},
        {"(DEFUN F (A / B) (SETQ B 2)) (F 1) B", kErr, "unbound symbol: B"},
        {"(DEFUN F (A / B) B) (F 1)", kOk, "nil"},
        // SETQ in a callee changes the caller's variable in its own copy only, and no global.
        {"(DEFUN G () (SETQ X 9)) (DEFUN F (X) (G) X) (F 1)", kOk, "1"},
        {"(DEFUN G () (SETQ X 9)) (DEFUN F (X) (G) X) (F 1) X", kErr, "unbound symbol: X"},
        // Arguments are evaluated in the caller's scope, after the callee's scope was copied from it.
        {"(DEFUN H (A) (LIST A B)) (DEFUN F (B) (H (SETQ B 2))) (F 1)", kOk, "(2 1)"},
        {"(DEFUN F)", kErr, "defun syntax error"},
        {"(DEFUN F ())", kErr, "defun syntax error"},
        {"(DEFUN F nil 1)", kErr, "defun syntax error"},
        {"(DEFUN 1 () 1)", kErr, "defun syntax error"},
        {"(DEFUN F (A 1) 1)", kErr, "defun parameter must be symbol"},
        {"(DEFUN F (A nil) 1)", kErr, "defun parameter must be symbol"},
        // A special form's name is stored but never called; a builtin's is replaced.
        {"(DEFUN IF (A) 99) (IF 1 2)", kOk, "2"},
        {"(DEFUN + (A B) 42) (+ 1 2)", kOk, "42"},
        // Redefining the running function leaves the running body intact.
        {"(DEFUN F () (DEFUN F () 2) (LIST 1 2 3)) (LIST (F) (F))", kOk, "((1 2 3) 2)"},
        {"(DEFUN F (N) (IF (= N 0) 0 (+ N (F (- N 1))))) (F 10)", kOk, "55"},
    });
}

TEST(LispEvaluator, ReadErrorRunsNothing) {
    LispEvaluator e;
    const LispEvalResult r = e.evaluate("(SETQ A 1) (SETQ B", {});
    EXPECT_EQ(r.status, S::ParseError);
    EXPECT_EQ(r.message,
              "unterminated list at line 1, column 19: expected ')' to close the list opened at line 1, column 12");
    EXPECT_EQ(r.steps, 0u);
    EXPECT_TRUE(e.globals.empty());
}

TEST(LispEvaluator, FailedRunKeepsWhatItAssigned) {
    LispEvaluator e;
    expectRun(e, {"(SETQ A 1 B (FOO))", kErr, "unsupported LISP function: FOO"});
    ASSERT_TRUE(e.globals.count("A"));
    EXPECT_EQ(LispEvaluator::print(e.globals.at("A")), "1");
    EXPECT_FALSE(e.globals.count("B"));
    // Globals and functions persist into the next run.
    expectRun(e, {"(DEFUN F () A)", kOk, "F"});
    expectRun(e, {"(F)", kOk, "1"});
}

TEST(LispEvaluator, StepsCountEveryEval) {
    LispEvaluator e;
    const LispEvalResult r = e.evaluate("(+ 1 2)", {});
    EXPECT_EQ(r.status, S::Ok);
    EXPECT_EQ(r.steps, 3u);  // the form and its two arguments
    EXPECT_EQ(e.evaluate("", {}).steps, 0u);
    for (const std::uint64_t n : {0ull, 1ull, 10ull, 1000ull}) {
        const LispEvalResult loop = e.evaluate("(WHILE T)", {n, 128});
        EXPECT_EQ(loop.status, S::StepLimit);
        EXPECT_EQ(loop.message, "LISP evaluation step limit exceeded");
        EXPECT_EQ(loop.steps, n + 1);
        EXPECT_TRUE(loop.value.isNil());
    }
    // The default step budget, with no time limit: a sanitizer build may spend seconds on it.
    const LispEvalOptions untimed{kLispDefaultMaxSteps, kLispDefaultMaxDepth, kLispDefaultMemoryBudget,
                                  std::numeric_limits<std::uint64_t>::max()};
    EXPECT_EQ(e.evaluate("(WHILE T)", untimed).steps, kLispDefaultMaxSteps + 1);
}

TEST(LispEvaluator, DepthLimit) {
    const LispCase depth0[] = {
        {"5", kOk, "5"}, {"()", kOk, "nil"}, {"(+ 1 2)", kErr, "LISP evaluation depth exceeded"}};
    for (const LispCase& c : depth0) {
        LispEvaluator e;
        expectRun(e, c, {100, 0});
    }
    LispEvaluator e;
    expectRun(e, {"(+ 1 2)", kOk, "3"}, {100, 1});
    expectRun(e, {"(DEFUN F () (F)) (F)", kErr, "LISP evaluation depth exceeded"});
    // Each level of this recursion costs two (the call and its IF); the last (= N 0) reads N at 2N + 3, so 62
    // levels fit the default depth of 128 and 63 do not.
    expectRun(e, {"(DEFUN F (N) (IF (= N 0) 0 (F (- N 1)))) (F 62)", kOk, "0"});
    expectRun(e, {"(F 63)", kErr, "LISP evaluation depth exceeded"});
}

TEST(LispEvaluator, CopiesAreSnapshots) {
    const LispTopologyBridge bridge;
    const LispTransformContext context = LispTransformContext::identity(1);
    std::vector<LispHostAnswer> transcript;
    LispEvaluator original;
    original.bridge = &bridge;
    original.context = &context;
    original.replay = &transcript;
    expectRun(original, {"(SETQ A '(1 2)) (DEFUN F () A)", kOk, "F"}, {1000, 16});

    LispEvaluator copy(original);
    EXPECT_EQ(copy.bridge, &bridge);
    EXPECT_EQ(copy.context, nullptr);
    EXPECT_EQ(copy.replay, nullptr);
    EXPECT_EQ(copy.steps, 0u);
    EXPECT_EQ(copy.maxSteps, 1000u);
    EXPECT_EQ(copy.maxDepth, 16u);
    expectRun(copy, {"(SETQ A 5) (DEFUN F () 6) (F)", kOk, "6"});
    original.replay = nullptr;
    expectRun(original, {"(LIST A (F))", kOk, "((1 2) (1 2))"});

    LispEvaluator assigned;
    assigned = original;
    EXPECT_EQ(assigned.context, nullptr);
    expectRun(assigned, {"(F)", kOk, "(1 2)"});

    LispEvaluator moved(std::move(original));
    EXPECT_EQ(moved.context, nullptr);
    EXPECT_TRUE(original.globals.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is specified
    EXPECT_TRUE(original.functions.empty());
    EXPECT_EQ(original.context, nullptr);
    expectRun(moved, {"(F)", kOk, "(1 2)"});

    moved.reset();
    EXPECT_TRUE(moved.globals.empty());
    EXPECT_TRUE(moved.functions.empty());
    EXPECT_EQ(moved.bridge, &bridge);
}

}  // namespace
}  // namespace ov
