// Host calls suspend a run; the owner answers and runs the same source again from a snapshot with the answers
// replayed in order.
#include <gtest/gtest.h>

#include "lisp/lisp_evaluator.h"
#include "lisp_cases.h"

namespace ov {
namespace {

using testing::expectRun;
constexpr LispEvalStatus kOk = LispEvalStatus::Ok;
constexpr LispEvalStatus kErr = LispEvalStatus::Error;
constexpr LispEvalStatus kWait = LispEvalStatus::WaitingForHost;

// A parse failure is recorded with the reader's message and the helper still returns a default
// value, so the calling test runs on instead of dereferencing an empty optional.
LispValue read(const char* text) {
    std::string error;
    std::optional<LispValue> v = LispEvaluator::parseOne(text, &error);
    EXPECT_TRUE(v) << error;
    return v ? std::move(*v) : LispValue{};
}

// Builds one transcript entry, the call as the evaluator would report it and the value it gets.
// The arguments are finished values, while the answer is given as LISP text and parsed by read.
LispHostAnswer answer(const char* function, std::vector<LispValue> arguments, const char* value) {
    return {{function, std::move(arguments)}, read(value)};
}

// The evaluator stores only the address of the transcript, so the vector must outlive the run. The
// pointer stays set after the return.
LispEvalResult runWith(LispEvaluator& e, const char* source, const std::vector<LispHostAnswer>& transcript) {
    e.replay = &transcript;
    return e.evaluate(source, {});
}

TEST(LispHostCalls, EveryHostFunctionSuspends) {
    for (const char* name : {"GETPOINT", "GETCORNER", "GETDIST", "SSGET", "ENTGET", "ENTMOD", "ENTMAKE", "ENTMAKEX",
                             "COMMAND", "COMMAND-S", "OSNAP"}) {
        LispEvaluator e;
        // The first form and the (+ A 1) argument show that earlier forms run and arguments are
        // evaluated before the call is reported: with A at 1, the host sees 2 and not the
        // expression.
        const std::string source = std::string("(SETQ A 1) (") + name + " (+ A 1) \"x\")";
        const LispEvalResult r = e.evaluate(source, {});
        EXPECT_EQ(r.status, kWait) << name;
        EXPECT_EQ(r.message, std::string("CAD host call required: ") + name);
        EXPECT_TRUE(r.value.isNil());
        ASSERT_TRUE(r.hostCall);
        EXPECT_EQ(r.hostCall->function, name);
        EXPECT_EQ(LispEvaluator::print(LispValue::list(r.hostCall->arguments)), "(2 \"x\")");
        EXPECT_EQ(r.steps, 7u);  // (SETQ A 1), 1, the call, (+ A 1), A, 1, "x"
    }
}

TEST(LispHostCalls, EdgeCases) {
    LispEvaluator e;
    LispEvalResult r = e.evaluate("(GETPOINT)", {});
    EXPECT_EQ(r.status, kWait);
    ASSERT_TRUE(r.hostCall);
    EXPECT_TRUE(r.hostCall->arguments.empty());

    r = e.evaluate("(SSGET \"X\")", {});
    ASSERT_TRUE(r.hostCall);
    EXPECT_EQ(LispEvaluator::print(LispValue::list(r.hostCall->arguments)), "(\"X\")");

    // An argument that fails ends the run with its own error, so no host call is reported.
    expectRun(e, {"(GETPOINT (FOO))", kErr, "unsupported LISP function: FOO"});
    // A user function of the same name is found before the host function, so this run ends Ok and
    // never waits.
    expectRun(e, {"(DEFUN GETPOINT () 5) (GETPOINT)", kOk, "5"});
}

TEST(LispHostCalls, Replay) {
    struct Row {
        const char* source;
        std::vector<LispHostAnswer> transcript;
        LispEvalStatus status;
        // The printed value when status is Ok, otherwise the message of the result.
        std::string expected;
    };
    // The n-th host call of a run takes the n-th answer and must agree with it in function and
    // arguments. A mismatch is an error that names n, counted from 1, a call past the last answer
    // suspends the run, and answers left over at the end are an error too.
    const Row rows[] = {
        {"(SETQ P (GETPOINT)) P", {answer("GETPOINT", {}, "(1 2 0)")}, kOk, "(1 2 0)"},
        {"(GETPOINT)", {answer("GETDIST", {}, "5")}, kErr, "LISP host replay divergence at call 1: GETPOINT"},
        {"(GETDIST) (GETPOINT)",
         {answer("GETDIST", {}, "5"), answer("GETDIST", {}, "6")},
         kErr,
         "LISP host replay divergence at call 2: GETPOINT"},
        {"(GETPOINT) 7",
         {answer("GETPOINT", {}, "(0 0)"), answer("GETPOINT", {}, "(1 1)")},
         kErr,
         "LISP host replay transcript has unused answers"},
        {"(GETPOINT) (GETDIST)", {answer("GETPOINT", {}, "(0 0)")}, kWait, "CAD host call required: GETDIST"},
        // Arguments compare by value: 1 matches 1.0, a string never matches a symbol.
        {"(GETDIST 1.0)", {answer("GETDIST", {read("1")}, "3")}, kOk, "3"},
        {"(GETDIST \"A\")",
         {answer("GETDIST", {read("A")}, "3")},
         kErr,
         "LISP host replay divergence at call 1: GETDIST"},
        {"(GETDIST 1 2)",
         {answer("GETDIST", {read("1")}, "3")},
         kErr,
         "LISP host replay divergence at call 1: GETDIST"},
        {"(DISTANCE (GETPOINT) (GETPOINT))",
         {answer("GETPOINT", {}, "(0 0)")},
         kWait,
         "CAD host call required: GETPOINT"},
        {"(DISTANCE (GETPOINT) (GETPOINT))",
         {answer("GETPOINT", {}, "(0 0)"), answer("GETPOINT", {}, "(3 4)")},
         kOk,
         "5"},
        // An error in an argument is reported before any replay check.
        {"(GETPOINT (FOO))", {answer("GETDIST", {}, "5")}, kErr, "unsupported LISP function: FOO"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        // Each row gets a fresh evaluator, so no variable or replay pointer carries over from the
        // row before.
        LispEvaluator e;
        const LispEvalResult r = runWith(e, row.source, row.transcript);
        EXPECT_EQ(static_cast<int>(r.status), static_cast<int>(row.status)) << r.message;
        EXPECT_EQ(r.status == kOk ? LispEvaluator::print(r.value) : r.message, row.expected);
    }
}

TEST(LispHostCalls, ReplayedAnswerStaysInTheGlobals) {
    LispEvaluator e;
    const std::vector<LispHostAnswer> transcript{answer("GETPOINT", {}, "(1 2 0)")};
    ASSERT_EQ(runWith(e, "(SETQ P (GETPOINT))", transcript).status, kOk);
    EXPECT_EQ(LispEvaluator::print(e.globals.at("P")), "(1 2 0)");
}

// The owner's side of a suspended run, as the worker keeps it: a snapshot from before the first run, the
// source, the options and the transcript; each answer reruns a fresh copy of the snapshot.
struct SuspendedRun {
    // Copied for every rerun and never run itself, since a run would change its globals.
    LispEvaluator snapshot;
    std::string source;
    LispEvalOptions options;
    // The call that waits for an answer. resume pairs it with the next answer and replaces it when
    // the rerun stops at a later call.
    LispHostCall pending;
    // Answers in the order the calls were met, so entry 0 belongs to the first host call of the
    // source.
    std::vector<LispHostAnswer> transcript;
};

// Runs on a copy, so the persistent state changes only through the move after an Ok run. A run
// that ends in an error leaves both persistent and suspended as they were.
LispEvalResult start(LispEvaluator& persistent, const std::string& source, const LispEvalOptions& options,
                     std::optional<SuspendedRun>& suspended) {
    LispEvaluator run(persistent);
    LispEvalResult r = run.evaluate(source, options);
    if (r.status == kOk) persistent = std::move(run);
    // The run worked on its own copy, so persistent still holds the state from before it and can
    // serve as the snapshot.
    if (r.status == kWait) suspended = SuspendedRun{LispEvaluator(persistent), source, options, *r.hostCall, {}};
    return r;
}

// Needs a suspended run to be present. The source starts again from its first form, with the new
// answer added to those already given.
LispEvalResult resume(LispEvaluator& persistent, std::optional<SuspendedRun>& suspended, const std::string& printed) {
    // The answer arrives as printed text and is read back, as between host and worker.
    std::string error;
    std::optional<LispValue> value = LispEvaluator::parseOne(printed, &error);
    EXPECT_TRUE(value) << error;
    // The answer is stored with the pending call because the rerun meets that call again and
    // checks function and arguments against this entry.
    suspended->transcript.push_back({suspended->pending, std::move(*value)});
    LispEvaluator run(suspended->snapshot);
    // Set after the copy, since copying an evaluator does not carry the replay pointer over. It
    // points into suspended, which must therefore stay alive until the run has ended.
    run.replay = &suspended->transcript;
    LispEvalResult r = run.evaluate(suspended->source, suspended->options);
    if (r.status == kWait) {
        // The transcript is kept as it is. Only the awaited call changes, so the next resume
        // appends behind the answers used so far.
        suspended->pending = *r.hostCall;
        return r;
    }
    if (r.status == kOk) {
        // Cleared before the move, because the transcript it points to is destroyed by the reset
        // below.
        run.replay = nullptr;
        persistent = std::move(run);
    }
    // Reached after success and after an error alike: the suspension is over, and a failed run
    // takes its answers with it.
    suspended.reset();
    return r;
}

TEST(LispHostCalls, ThreeRunsOfTheGetpointExample) {
    const std::string source = "(SETQ A (GETPOINT)) (SETQ B (GETPOINT)) (DISTANCE A B)";
    LispEvaluator persistent;
    std::optional<SuspendedRun> suspended;

    LispEvalResult r = start(persistent, source, {}, suspended);
    ASSERT_EQ(r.status, kWait);
    EXPECT_EQ(r.hostCall->function, "GETPOINT");
    EXPECT_TRUE(persistent.globals.empty());  // nothing of a suspended run reaches the persistent state

    r = resume(persistent, suspended, LispEvaluator::print(read("(0 0 0)")));
    ASSERT_EQ(r.status, kWait);
    ASSERT_TRUE(suspended);
    EXPECT_EQ(suspended->transcript.size(), 1u);
    EXPECT_TRUE(persistent.globals.empty());

    r = resume(persistent, suspended, LispEvaluator::print(read("(3 4 0)")));
    ASSERT_EQ(r.status, kOk) << r.message;
    EXPECT_EQ(LispEvaluator::print(r.value), "5");
    EXPECT_FALSE(suspended);
    EXPECT_EQ(LispEvaluator::print(persistent.globals.at("A")), "(0 0 0)");
    EXPECT_EQ(LispEvaluator::print(persistent.globals.at("B")), "(3 4 0)");
    // The step count covers the whole replayed run from its first form.
    EXPECT_EQ(r.steps, 7u);
}

TEST(LispHostCalls, AnswersHoldingQuotesAndBackslashesSurviveTheTrip) {
    LispEvaluator persistent;
    std::optional<SuspendedRun> suspended;
    ASSERT_EQ(start(persistent, "(SETQ F (GETPOINT)) (LIST F (GETDIST))", {}, suspended).status, kWait);
    // The text is C:\new\"drawing".dwg. Without escaping in the printer, its \n would read back as
    // a line break and its first quote would end the string.
    const LispValue path = LispValue::list({LispValue::string("C:\\new\\\"drawing\".dwg"), LispValue::number(-0.0)});
    ASSERT_EQ(resume(persistent, suspended, LispEvaluator::print(path)).status, kWait);
    const LispEvalResult r = resume(persistent, suspended, "2.5");
    ASSERT_EQ(r.status, kOk) << r.message;
    EXPECT_TRUE(eqValue(persistent.globals.at("F"), path));
    // eqValue treats 0 and -0 as equal, so only the printed text shows that the sign of the zero
    // survived.
    EXPECT_EQ(LispEvaluator::print(r.value), "((\"C:\\\\new\\\\\\\"drawing\\\".dwg\" -0) 2.5)");
}

TEST(LispHostCalls, AFailedResumeLeavesThePersistentStateAlone) {
    LispEvaluator persistent;
    std::optional<SuspendedRun> suspended;
    ASSERT_EQ(start(persistent, "(SETQ A 1)", {}, suspended).status, kOk);
    ASSERT_EQ(start(persistent, "(SETQ A 2) (SETQ P (GETPOINT)) (CAR P)", {}, suspended).status, kWait);
    // The answer is data and is not evaluated: (FOO) arrives as a list and CAR yields the symbol
    // FOO, with no error about an unsupported function.
    const LispEvalResult r = resume(persistent, suspended, "(FOO)");
    ASSERT_EQ(r.status, kOk);  // CAR of the answer
    EXPECT_EQ(LispEvaluator::print(persistent.globals.at("A")), "2");

    ASSERT_EQ(start(persistent, "(SETQ A 3) (+ (GETDIST) 1)", {}, suspended).status, kWait);
    // The rerun had already set A to 3 in its own copy when + failed, so A must still be 2 in the
    // persistent state.
    EXPECT_EQ(resume(persistent, suspended, "\"not a number\"").message, "+ expects numbers");
    EXPECT_EQ(LispEvaluator::print(persistent.globals.at("A")), "2");
    EXPECT_FALSE(suspended);
}

}  // namespace
}  // namespace ov
