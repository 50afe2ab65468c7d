// Scripts from arbitrary bytes, run under small limits the way the worker runs them: host calls are answered
// (SSGET from a small drawing) and the run is replayed from its snapshot. Every run ends with a known status
// inside its limits, never throws, and its value prints to text that reads back.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "lisp/lisp_evaluator.h"
#include "lisp/lisp_selection.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Walks nested lists, so one infinity or NaN at any depth makes the whole value count as not
// finite. Values that are not numbers pass.
bool allFinite(const ov::LispValue& value) {
    if (const std::vector<ov::LispValue>* items = value.listValue()) {
        for (const ov::LispValue& item : *items)
            if (!allFinite(item)) return false;
        return true;
    }
    return value.kind != ov::LispValueKind::Number || std::isfinite(value.numberOr(0.0));
}

// Built once and then const, so no input can change the drawing that a later SSGET sees.
const ov::Document& drawing() {
    static const ov::Document document = [] {
        ov::Document d;
        const ov::EntityStyle style = d.layers.currentStyle();
        d.geometry.addLine({0, 0}, {10, 0}, style);
        d.geometry.addPoint({5, 5}, style);
        d.geometry.addText({1, 1}, "note", 2.5, 0, style);
        return d;
    }();
    return document;
}

// The fallback hands the call's first argument back, or nil without arguments, so the script
// itself can shape the answer.
ov::LispValue answerFor(const ov::LispHostCall& call) {
    if (call.function == "SSGET") return ov::LispSelectionAdapter::ssget(drawing(), call.arguments);
    if (call.function == "GETPOINT" || call.function == "GETCORNER")
        return ov::LispValue::list({ov::LispValue::number(1), ov::LispValue::number(2), ov::LispValue::number(0)});
    if (call.function == "GETDIST") return ov::LispValue::number(2.5);
    return call.arguments.empty() ? ov::LispValue::nil() : call.arguments.front();
}

void checkResult(const ov::LispEvalResult& r, const ov::LispEvaluator& run, const ov::LispEvalOptions& options) {
    // The unsigned cast turns a negative status into a huge number, so one comparison covers both
    // ends of the range.
    check(static_cast<unsigned>(r.status) <= 4);
    check(r.steps <= options.maxSteps + 1);
    check(run.memoryBytes <= options.maxMemoryBytes + 1);
    check(r.sessionId == 0);
    check(r.hostCall.has_value() == (r.status == ov::LispEvalStatus::WaitingForHost));
    if (r.status == ov::LispEvalStatus::Ok) {
        check(r.message.empty());
        const std::string text = ov::LispEvaluator::print(r.value);
        const std::optional<ov::LispValue> back = ov::LispEvaluator::parseOne(text);
        check(back.has_value());
        // A result holding a non-finite number must still read back, but is not compared for
        // equality.
        if (allFinite(r.value)) check(ov::eqValue(*back, r.value));
    } else {
        check(!r.message.empty() && r.value.isNil());
    }
    // parseOne accepts exactly one form, so several arguments have to be printed as a single list.
    if (r.hostCall) {
        // The call's arguments, wrapped in one more list, still read back.
        const ov::LispValue wrapped = ov::LispValue::list(r.hostCall->arguments);
        check(ov::LispEvaluator::parseOne(ov::LispEvaluator::print(wrapped)).has_value());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    static const ov::LispTopologyBridge bridge;
    static const ov::LispTransformContext context = [] {
        ov::LispTransformContext c = ov::LispTransformContext::identity(1);
        c.frames[1] = {{10, 0}, {0, 1}, {-1, 0}, 1, 0};
        return c;
    }();
    const ov::LispEvalOptions options{20000, 48, 1 << 20};

    ov::LispEvaluator persistent;
    persistent.bridge = &bridge;
    std::vector<ov::LispHostAnswer> transcript;
    // Each round evaluates the whole source again with one more recorded answer. A script with two
    // host calls stops at the first in round 0, at the second in round 1, and runs to its end in
    // round 2. Six rounds bound a script that keeps asking.
    for (int round = 0; round < 6; ++round) {
        // A fresh copy each time, so nothing a stopped run defined leaks into its replay;
        // persistent itself is never evaluated.
        ov::LispEvaluator run(persistent);
        run.context = &context;
        run.replay = transcript.empty() ? nullptr : &transcript;
        const ov::LispEvalResult r = run.evaluate(source, options);
        checkResult(r, run, options);
        if (r.status != ov::LispEvalStatus::WaitingForHost) break;
        // checkResult has already established that a waiting result holds a host call, which both
        // dereferences rely on.
        transcript.push_back({*r.hostCall, answerFor(*r.hostCall)});
    }
    return 0;
}
