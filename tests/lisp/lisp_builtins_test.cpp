// Builtin functions: arithmetic, comparison, lists, points, frame conversion and selection sets, each with its
// argument errors.
#include <gtest/gtest.h>

#include "lisp/lisp_evaluator.h"
#include "lisp_cases.h"

namespace ov {
namespace {

using testing::expectRun;
using testing::expectRuns;
// Runs LISP source strings through the evaluator and pins down what each builtin returns or
// reports. A row pairs a source with a status: with kOk the third column is the printed value and
// the message must be empty, with kErr it is the exact message and the value must be nil. Tables
// passed to expectRuns get a new evaluator per row, so no binding leaks between rows. Tests that
// need a context, or look at the globals afterwards, build their own evaluator and call expectRun.
constexpr LispEvalStatus kOk = LispEvalStatus::Ok;
constexpr LispEvalStatus kErr = LispEvalStatus::Error;

TEST(LispBuiltins, Arithmetic) {
    // With one operand, minus negates but division returns the operand unchanged: (/ 8) is 8, not
    // 0.125. Negating 0 keeps the sign bit, hence "-0". The zero-divisor check covers tiny
    // magnitudes of either sign, so -1e-300 fails just as 0 does, whereas overflow in a product is
    // no error and prints "inf".
    expectRuns({
        {"(+)", kOk, "0"},
        {"(+ 1 2 3.5)", kOk, "6.5"},
        {"(*)", kOk, "1"},
        {"(* 2 3 4)", kOk, "24"},
        {"(-)", kErr, "- expects numbers"},
        {"(- 5)", kOk, "-5"},
        {"(- 0)", kOk, "-0"},
        {"(- 10 1 2)", kOk, "7"},
        {"(/)", kErr, "/ expects numbers"},
        {"(/ 8)", kOk, "8"},
        {"(/ 8 2 2)", kOk, "2"},
        {"(/ 1 3)", kOk, "0.33333333333333331"},
        {"(/ 1 0)", kErr, "division by zero"},
        {"(/ 1 1e-301)", kErr, "division by zero"},
        {"(/ 1 -1e-300)", kErr, "division by zero"},
        {"(/ 3 -2)", kOk, "-1.5"},
        {"(* 1e308 10)", kOk, "inf"},
        {"(+ 1 \"2\")", kErr, "+ expects numbers"},
        {"(* 1 nil)", kErr, "* expects numbers"},
        {"(1+ 1)", kOk, "2"},
        {"(1- 1)", kOk, "0"},
        {"(1+ 1 2)", kErr, "1+ expects one number"},
        {"(1- \"a\")", kErr, "1- expects one number"},
        {"(1+)", kErr, "1+ expects one number"},
    });
}

TEST(LispBuiltins, Lists) {
    // An empty list and nil are distinct values: they print as "()" and "nil", and LENGTH takes
    // the first but rejects the second. There is no dotted pair, so (CONS 1 2) gives the
    // two-element list (1 2), while nil as the tail adds no element. CAR and CDR of a non-list
    // yield nil instead of an error.
    expectRuns({
        {"(LIST)", kOk, "()"},
        {"(LIST 1 \"a\" 'B nil)", kOk, "(1 \"a\" B nil)"},
        {"(CAR nil)", kOk, "nil"},
        {"(CAR (LIST))", kOk, "nil"},
        {"(CAR '((1) 2))", kOk, "(1)"},
        {"(CAR 1 2)", kOk, "nil"},
        {"(CDR 5)", kOk, "nil"},
        {"(CDR (LIST 1))", kOk, "()"},
        {"(CDR '(1 2 3))", kOk, "(2 3)"},
        {"(CONS 1 nil)", kOk, "(1)"},
        {"(CONS 1 2)", kOk, "(1 2)"},
        {"(CONS 1 (LIST 2 3))", kOk, "(1 2 3)"},
        {"(CONS (LIST 1) (LIST 2))", kOk, "((1) 2)"},
        {"(CONS 1 (LIST))", kOk, "(1)"},
        {"(CONS 1)", kErr, "cons expects two arguments"},
        {"(LENGTH '(1 2 3))", kOk, "3"},
        {"(LENGTH (LIST))", kOk, "0"},
        {"(LENGTH nil)", kErr, "length expects list"},
        {"(LENGTH \"abc\")", kErr, "length expects list"},
        {"(PRINC 1 2)", kOk, "2"},
        {"(PRINC)", kOk, "nil"},
        {"(PRIN1 \"x\")", kOk, "\"x\""},
    });
}

TEST(LispBuiltins, EqualityAndComparison) {
    // Strings compare by content, but a symbol never equals a string of the same spelling in these
    // rows, nor a number its text. In the NaN rows 1e308 * 10 overflows to inf and inf - inf gives
    // NaN; the value checked is that of the last form in the source.
    expectRuns({
        {"(EQ \"ab\" \"ab\")", kOk, "T"},
        {"(EQUAL 1 \"1\")", kOk, "nil"},
        {"(EQUAL '(1 (2)) (LIST 1 (LIST 2)))", kOk, "T"},
        {"(EQ 'A \"A\")", kOk, "nil"},
        {"(EQ 0 -0)", kOk, "T"},
        {"(EQ 1)", kErr, "EQ expects two arguments"},
        {"(EQUAL 1 2 3)", kErr, "EQUAL expects two arguments"},
        {"(= 1 1.0)", kOk, "T"},
        {"(/= 1 2)", kOk, "T"},
        {"(< 1 2)", kOk, "T"},
        {"(> 1 2)", kOk, "nil"},
        {"(<= 2 2)", kOk, "T"},
        {"(>= 1 2)", kOk, "nil"},
        {"(< 1 2 3)", kErr, "< expects two numbers"},
        {"(= 1 \"1\")", kErr, "= expects two numbers"},
        {"(>=)", kErr, ">= expects two numbers"},
        // Only /= holds for NaN.
        {"(SETQ N (- (* 1e308 10) (* 1e308 10))) (LIST (= N N) (/= N N) (< N 1) (>= N 1))", kOk, "(nil T nil nil)"},
        {"(SETQ N (- (* 1e308 10) (* 1e308 10))) (EQUAL N N)", kOk, "nil"},
    });
}

TEST(LispBuiltins, Points) {
    // Distance and angle use x and y alone: (0 0 5) to (3 4 -5) is sqrt(9 + 16) = 5, and a string
    // in third place does no harm. Angles below the x axis come out negative. POLAR carries the z
    // of its start point through, or 0 if there is none.
    expectRuns({
        {"(DISTANCE (LIST 0 0 5) (LIST 3 4 -5))", kOk, "5"},
        {"(DISTANCE '(0 0) '(3 4 \"z\" 9))", kOk, "5"},
        {"(ANGLE (LIST 0 0) (LIST -1 0))", kOk, "3.1415926535897931"},
        {"(ANGLE (LIST 0 0) (LIST 0 -1))", kOk, "-1.5707963267948966"},
        {"(DISTANCE '(0 0))", kErr, "DISTANCE argument count"},
        {"(DISTANCE '(0) '(1 1))", kErr, "DISTANCE expects point list"},
        {"(ANGLE '(0 \"1\") '(1 1))", kErr, "ANGLE expects point list"},
        {"(ANGLE 1 2 3)", kErr, "ANGLE argument count"},
        {"(POLAR (LIST 1 2 3) 0 10)", kOk, "(11 2 3)"},
        {"(POLAR (LIST 1 2) 0 10)", kOk, "(11 2 0)"},
        {"(POLAR (LIST 1 2) 0)", kErr, "POLAR argument count"},
        {"(POLAR 5 0 10)", kErr, "POLAR expects point list"},
        {"(POLAR '(1 2) \"0\" 10)", kErr, "polar expects point, angle, distance"},
        {"(POLAR '(1 2) 0 nil)", kErr, "polar expects point, angle, distance"},
    });
}

TEST(LispBuiltins, TransUsesTheRegisteredContext) {
    // A new evaluator has neither bridge nor context, so even a well-formed call is refused.
    expectRuns({{"(TRANS (LIST 1 2) 0 1)", kErr, "trans requires point, source, target and registered context"}});

    const LispTopologyBridge bridge;
    LispTransformContext context = LispTransformContext::identity(1);
    // A point (1, 0) in this frame maps to (10, 0) + 1 * (0, 1) = (10, 1) in frame 0; the first
    // two rows check both directions.
    context.frames[1] = {{10, 0}, {0, 1}, {-1, 0}, 1, 0};  // rotated a quarter turn about (10, 0)
    // A zero scale leaves frame 2 without an inverse, which the row that targets it relies on.
    context.frames[2].zScale = 0;
    LispEvaluator e;
    // The evaluator is handed addresses of locals, so both are declared before it and outlive it.
    e.bridge = &bridge;
    e.context = &context;
    // Frame numbers are truncated, so 1.9 means 1 and 0.9 means 0; 4 is accepted, while -1 and 5
    // are not. A fourth argument is ignored, a fifth is an error. An infinite coordinate is
    // reported as a singular transform too.
    const testing::LispCase cases[] = {
        {"(TRANS (LIST 1 0 0) 1 0)", kOk, "(10 1 0)"},
        {"(TRANS '(10 1) 0 1)", kOk, "(1 0 0)"},
        {"(TRANS '(10 1) 0 1.9)", kOk, "(1 0 0)"},
        {"(TRANS '(1 2 3) 0.9 4 'IGNORED)", kOk, "(1 2 3)"},
        {"(TRANS '(1 2) 0)", kErr, "trans requires point, source, target and registered context"},
        {"(TRANS '(1 2) 0 1 2 3)", kErr, "trans requires point, source, target and registered context"},
        {"(TRANS '(1 2) 0 5)", kErr, "trans coordinate arguments invalid"},
        {"(TRANS '(1 2) -1 0)", kErr, "trans coordinate arguments invalid"},
        {"(TRANS '(1 2) \"0\" 0)", kErr, "trans coordinate arguments invalid"},
        {"(TRANS 7 0 0)", kErr, "trans coordinate arguments invalid"},
        {"(TRANS '(1 2) 0 2)", kErr, "trans transform is singular"},
        {"(TRANS (LIST (* 1e308 10) 0) 0 1)", kErr, "trans transform is singular"},
    };
    for (const testing::LispCase& c : cases) expectRun(e, c);
    // The context stays set here, so the error shows that a null bridge alone is enough to refuse
    // the call.
    e.bridge = nullptr;
    expectRun(e, {"(TRANS '(1 2) 0 1)", kErr, "trans requires point, source, target and registered context"});
}

TEST(LispBuiltins, SelectionSets) {
    // A selection set is an ordinary list headed by the symbol $OVSEL; the head is not counted, so
    // this one has length 3 and index 0 is "OVENT:1".
    const char* set = "(SETQ S '($OVSEL \"OVENT:1\" \"OVBLOCK:2\" \"OVENT:3\")) ";
    auto with = [&](const char* tail) { return std::string(set) + tail; };
    // LispCase stores a bare const char*, so the joined strings need an owner that lives as long
    // as the rows.
    const std::string sources[] = {with("(SSLENGTH S)"),     with("(SSNAME S 0)"),   with("(SSNAME S 2)"),
                                   with("(SSNAME S 3)"),     with("(SSNAME S 1.5)"), with("(SSNAME S -1)"),
                                   with("(SSNAME S 1e300)"), with("(SSNAME S)"),     with("(SSNAME S \"0\")")};
    // A numeric index that is negative, fractional or past the end gives nil, while a string index
    // is an error. The head must be that exact symbol: the string "$OVSEL" and the symbol $OVSEL2
    // are both refused.
    const testing::LispCase rows[] = {
        {sources[0].c_str(), kOk, "3"},
        {sources[1].c_str(), kOk, "\"OVENT:1\""},
        {sources[2].c_str(), kOk, "\"OVENT:3\""},
        {sources[3].c_str(), kOk, "nil"},
        {sources[4].c_str(), kOk, "nil"},
        {sources[5].c_str(), kOk, "nil"},
        {sources[6].c_str(), kOk, "nil"},
        {sources[7].c_str(), kErr, "ssname expects selection set and index"},
        {sources[8].c_str(), kErr, "ssname expects selection set and index"},
        {"(SSLENGTH '($OVSEL))", kOk, "0"},
        {"(SSLENGTH)", kErr, "sslength expects one selection set"},
        {"(SSLENGTH '(\"$OVSEL\" 1))", kErr, "sslength expects a selection set"},
        {"(SSLENGTH '($OVSEL2 1))", kErr, "sslength expects a selection set"},
        {"(SSNAME '(A 1) 0)", kErr, "ssname expects a selection set"},
    };
    for (const testing::LispCase& c : rows) {
        LispEvaluator e;
        expectRun(e, c);
    }
}

TEST(LispBuiltins, UnknownFunctionsEvaluateTheirArgumentsFirst) {
    LispEvaluator e;
    expectRun(e, {"(FOO (SETQ X 1))", kErr, "unsupported LISP function: FOO"});
    // The binding survives the failed call, which proves the argument ran before FOO was looked
    // up.
    EXPECT_TRUE(e.globals.count("X"));
    expectRuns({{"(STRCAT \"a\" \"b\")", kErr, "unsupported LISP function: STRCAT"},
                {"(foo (BAR))", kErr, "unsupported LISP function: BAR"},
                {"(car '(1))", kOk, "1"}});
}

// A missing form that would bind a name for its body is named itself, not the name it would have bound; a
// known function keeps the unbound name.
TEST(LispBuiltins, AMissingFormIsNamedBeforeTheNameItWouldBind) {
    // An unbound Y inside (car y) gives way to the missing outer FOO, unlike the missing BAR in
    // the test above, which is reported ahead of its caller. The last two rows are the contrast:
    // CAR and + exist, so Y itself is named.
    expectRuns({{"(foreach x '(1 2 3) (+ x 1))", kErr, "unsupported LISP function: FOREACH"},
                {"(repeat 3 (setq i (1+ i)))", kErr, "unsupported LISP function: REPEAT"},
                {"(foo (car y))", kErr, "unsupported LISP function: FOO"},
                {"(car y)", kErr, "unbound symbol: Y"},
                {"(+ 1 y)", kErr, "unbound symbol: Y"}});
}

}  // namespace
}  // namespace ov
