// Every run ends: scripts that grow values without bound end with the memory budget, scripts that nest them
// without bound end at the nesting bound, both long before the step budget and in bounded memory.
#include <gtest/gtest.h>

#include "lisp/lisp_evaluator.h"
#include "lisp/lisp_selection.h"
#include "lisp_cases.h"
#include "test_support/allocation_tracking.h"
#include "value_shape.h"

namespace ov {
namespace {

using testing::expectRun;
constexpr LispEvalStatus kErr = LispEvalStatus::Error;
constexpr const char* kMemory = "LISP evaluation memory limit exceeded";
constexpr const char* kNesting = "LISP value nesting limit exceeded";

// The most bytes held at once while f runs, above what was held before.
template <class F>
std::size_t peakBytesOf(F&& f) {
    testing::allocations().resetPeaks();
    const std::size_t before = testing::allocations().live.load();
    f();
    return testing::allocations().peak.load() - before;
}

TEST(LispLimits, DoublingValueEndsAtTheMemoryBudget) {
    LispEvaluator e;
    LispEvalResult r;
    const std::size_t peak = peakBytesOf([&] { r = e.evaluate("(SETQ A 1) (WHILE T (SETQ A (LIST A A)))", {}); });
    EXPECT_EQ(r.status, kErr);
    EXPECT_EQ(r.message, kMemory);
    EXPECT_LT(r.steps, 1000u);
    EXPECT_GT(e.memoryBytes, kLispDefaultMemoryBudget);  // the charge that did not fit
    EXPECT_LT(peak, 2 * kLispDefaultMemoryBudget);

    // The budget is an option of the run.
    LispEvaluator small;
    const LispEvalOptions options{kLispDefaultMaxSteps, kLispDefaultMaxDepth, 1 << 20};
    const std::size_t smallPeak =
        peakBytesOf([&] { r = small.evaluate("(SETQ A 1) (WHILE T (SETQ A (LIST A A)))", options); });
    EXPECT_EQ(r.message, kMemory);
    EXPECT_LT(smallPeak, 2u << 20);
}

TEST(LispLimits, EndlessNestingEndsAtTheBound) {
    for (const char* source : {"(SETQ A 1) (WHILE T (SETQ A (LIST A)))", "(SETQ A 1) (WHILE T (SETQ A (CONS A nil)))",
                               "(SETQ A 1) (WHILE T (SETQ A (CONS 1 (LIST A))))"}) {
        SCOPED_TRACE(source);
        LispEvaluator e;
        const LispEvalResult r = e.evaluate(source, {});
        EXPECT_EQ(r.status, kErr);
        EXPECT_EQ(r.message, kNesting);
        // The deepest value the run could build is kept, and travels as text, wrapped once more, intact.
        const LispValue& a = e.globals.at("A");
        EXPECT_EQ(lisp_detail::valueNesting(a), kLispMaxValueNesting);
        const LispValue wrapped = LispValue::list({a});
        const std::optional<LispValue> back = LispEvaluator::parseOne(LispEvaluator::print(wrapped));
        ASSERT_TRUE(back);
        EXPECT_TRUE(eqValue(*back, wrapped));
    }
}

TEST(LispLimits, HostCallArgumentsStayWithinTheBound) {
    // A host answer may be as deep as the reader allows; passed on to another host call it would no longer read.
    const std::string deep = std::string(510, '(') + std::string(510, ')');
    std::vector<LispHostAnswer> transcript{{{"GETPOINT", {}}, *LispEvaluator::parseOne(deep)}};
    LispEvaluator e;
    e.replay = &transcript;
    expectRun(e, {"(GETDIST (GETPOINT))", kErr, kNesting});
    e.replay = &transcript;
    expectRun(e, {"(LIST (GETPOINT))", kErr, kNesting});
    e.replay = &transcript;
    expectRun(e, {"(LENGTH (GETPOINT))", LispEvalStatus::Ok, "1"});
}

TEST(LispLimits, BudgetCountsItemsAndStringBytes) {
    const LispEvalOptions tiny{1000, 128, 4 * kLispValueItemBytes};
    expectRun(*std::make_unique<LispEvaluator>(), {"(LIST 1 2)", LispEvalStatus::Ok, "(1 2)"}, tiny);
    expectRun(*std::make_unique<LispEvaluator>(), {"(LIST 1 2 3 4)", kErr, kMemory}, tiny);
    expectRun(*std::make_unique<LispEvaluator>(),
              {"\"a string longer than the budget allows at all ......\"", kErr, kMemory},
              {1000, 128, 2 * kLispValueItemBytes});

    // Copies of a long string count its bytes each time: a list of them ends long before the items would.
    const std::string source =
        "(SETQ S \"" + std::string(100000, 'x') + "\") (SETQ L (LIST)) (WHILE T (SETQ L (CONS S L)))";
    LispEvaluator e;
    LispEvalResult r;
    const std::size_t peak = peakBytesOf([&] { r = e.evaluate(source, {}); });
    EXPECT_EQ(r.message, kMemory);
    EXPECT_LT(r.steps, 1000u);
    EXPECT_LT(peak, 2 * kLispDefaultMemoryBudget);

    // A list read in place is refused before its copy is allocated.
    LispEvaluator big;
    big.globals["L"] = LispValue::list(std::vector<LispValue>(100000, LispValue::number(1)));
    const LispEvalOptions room{kLispDefaultMaxSteps, kLispDefaultMaxDepth,
                               big.environmentBytes() + 1000 * kLispValueItemBytes};
    for (const char* source : {"(CDR L)", "(CONS 0 L)", "(LIST L)"}) {
        const std::size_t bigPeak = peakBytesOf([&] { r = big.evaluate(source, room); });
        EXPECT_EQ(r.message, kMemory) << source;
        EXPECT_LT(bigPeak, 100 * 1000 * kLispValueItemBytes / 10) << source;
    }
    EXPECT_EQ(big.evaluate("(CAR L)", room).status, LispEvalStatus::Ok);

    // A user-function call copies its caller's scope, and that copy is counted too.
    LispEvaluator calls;
    expectRun(
        calls,
        {"(DEFUN F (L N) (IF (= N 0) 0 (F L (- N 1)))) (SETQ BIG (LIST 1 2 3 4 5 6 7 8)) (F BIG 30)", kErr, kMemory},
        {kLispDefaultMaxSteps, kLispDefaultMaxDepth, 64 * kLispValueItemBytes});
}

TEST(LispLimits, ReadingAVariableDoesNotCopyIt) {
    // The usual walk over a selection set: SSLENGTH, SSNAME and the loop test read the set in place, so the run
    // pays for the names it takes out, not for a copy of the whole set per turn.
    std::vector<std::uint64_t> ids(5000);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = i + 1;
    LispEvaluator e;
    e.globals["S"] = LispSelectionAdapter::encodeSelection(ids, {}, {});
    expectRun(e,
              {"(SETQ I 0 N 0) (WHILE (AND S (< I (SSLENGTH S))) (IF (SSNAME S I) (SETQ N (1+ N))) (SETQ I (1+ I))) N",
               LispEvalStatus::Ok, "5000"});
    EXPECT_LT(e.memoryBytes, 5000 * 20 * kLispValueItemBytes);

    // A variable is read in place only when no later argument can run code; otherwise it is copied first.
    testing::expectRuns({
        {"(SETQ A 1) (LIST A (SETQ A 2))", LispEvalStatus::Ok, "(1 2)"},
        {"(SETQ A 1) (LIST (SETQ A 2) A)", LispEvalStatus::Ok, "(2 2)"},
        {"(SETQ A 1) (EQUAL A (PROGN (SETQ A 5) 5))", LispEvalStatus::Ok, "nil"},
        {"(SETQ A '(1 2 3)) (LIST (CDR A) (CAR A) A)", LispEvalStatus::Ok, "((2 3) 1 (1 2 3))"},
        {"(SETQ A '(1 2)) (CONS A A)", LispEvalStatus::Ok, "((1 2) 1 2)"},
        {"(SETQ A 1) (IF A B)", kErr, "unbound symbol: B"},
    });
}

// Runs that keep what they made, as the worker keeps a completed run: what they start with counts against
// their budget, so the kept globals never grow past one budget, and dropping one gives its room back.
TEST(LispLimits, WhatARunStartsWithCountsAgainstItsBudget) {
    const LispEvalOptions options{kLispDefaultMaxSteps, kLispDefaultMaxDepth, 200 * kLispValueItemBytes};
    LispEvaluator kept;
    LispEvalResult r;
    int runs = 0;
    for (; runs < 40; ++runs) {
        LispEvaluator run = kept;
        r = run.evaluate("(SETQ W" + std::to_string(runs) + " '(1 2 3 4 5 6 7 8 9))", options);
        if (r.status != LispEvalStatus::Ok) break;
        kept = std::move(run);
    }
    EXPECT_EQ(r.message, kMemory);
    EXPECT_GT(runs, 3);
    EXPECT_LT(runs, 40);
    EXPECT_EQ(kept.globals.size(), static_cast<std::size_t>(runs));
    EXPECT_LE(kept.environmentBytes(), 200 * kLispValueItemBytes);

    LispEvaluator freed = kept;
    expectRun(freed, {"(SETQ W0 nil W1 nil W2 nil)", LispEvalStatus::Ok, "nil"}, options);
    expectRun(freed, {"(SETQ X '(1 2 3 4 5 6 7 8 9))", LispEvalStatus::Ok, "(1 2 3 4 5 6 7 8 9)"}, options);
}

TEST(LispLimits, BudgetResetsWithEachRun) {
    LispEvaluator e;
    const LispEvalOptions options{kLispDefaultMaxSteps, kLispDefaultMaxDepth, 100 * kLispValueItemBytes};
    for (int i = 0; i < 5; ++i)
        expectRun(e, {"(SETQ A (LIST 1 2 3 4 5 6 7 8 9 10))", LispEvalStatus::Ok, "(1 2 3 4 5 6 7 8 9 10)"}, options);
    EXPECT_LT(e.memoryBytes, 100 * kLispValueItemBytes);
}

}  // namespace
}  // namespace ov
