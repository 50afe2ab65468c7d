/*
 * Runs LISP source under limits on steps, depth, memory and CPU time. evaluate resets the
 * counters, charges for what earlier runs left behind, parses the source and passes each top-level
 * form to eval, which resolves symbols and sends lists to evalList. That tries special forms, then
 * script-defined functions, then evalBuiltin. Failures travel upward as results with a status, and
 * a form stops at the first one it meets. Globals and functions last from run to run until reset,
 * while a scope holds the variables of one call.
 */
#include "lisp/lisp_evaluator.h"

#include <time.h>

#include <limits>
#include <new>
#include <stdexcept>

#include "lisp_parser.h"

namespace ov {

namespace {

constexpr const char* kStepLimitMessage = "LISP evaluation step limit exceeded";
constexpr const char* kDepthMessage = "LISP evaluation depth exceeded";
constexpr const char* kMemoryMessage = "LISP evaluation memory limit exceeded";
constexpr const char* kNestingMessage = "LISP value nesting limit exceeded";
constexpr const char* kTimeMessage = "LISP evaluation time limit exceeded";

bool isTrue(const LispValue& value) { return !value.isNil(); }

LispValue trueValue() { return LispValue::symbol("T"); }

// CPU time of the calling thread, not elapsed time, so waiting does not count. Readings compare
// within one thread, so a run has to stay on the thread that started it.
std::uint64_t threadCpuNanos() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// Same price as chargedCopyInto asks for a copy: one slot per value, nested ones included, plus
// the bytes of text. The list (A "bc") costs three slots and 3 bytes.
std::uint64_t valueBytes(const LispValue& value) {
    std::uint64_t bytes = kLispValueItemBytes;
    if (const std::string* text = value.text()) bytes += text->size();
    if (const std::vector<LispValue>* items = value.listValue())
        for (const LispValue& item : *items) bytes += valueBytes(item);
    return bytes;
}

}  // namespace

// context, replay and the run counters are left out, as they belong to a run of the other
// evaluator. Function bodies are shared, not duplicated; since evalDefun swaps the pointer and
// does not edit a body, redefining a function in one evaluator leaves the other as it was.
LispEvaluator::LispEvaluator(const LispEvaluator& other)
    : bridge(other.bridge),
      globals(other.globals),
      functions(other.functions),
      maxSteps(other.maxSteps),
      maxDepth(other.maxDepth),
      maxMemoryBytes(other.maxMemoryBytes),
      maxCpuMillis(other.maxCpuMillis) {}

// The copy is made first, so if it throws this evaluator is unchanged. The move that follows also
// clears context and replay, which have to be set again if the next run needs them.
LispEvaluator& LispEvaluator::operator=(const LispEvaluator& other) {
    if (this == &other) return *this;
    LispEvaluator copy(other);
    return *this = std::move(copy);
}

LispEvaluator::LispEvaluator(LispEvaluator&& other) noexcept
    : bridge(other.bridge),
      globals(std::move(other.globals)),
      functions(std::move(other.functions)),
      maxSteps(other.maxSteps),
      maxDepth(other.maxDepth),
      maxMemoryBytes(other.maxMemoryBytes),
      maxCpuMillis(other.maxCpuMillis) {
    other.globals.clear();
    other.functions.clear();
    other.context = nullptr;
    other.replay = nullptr;
    other.steps = 0;
    other.replayCursor = 0;
    other.memoryBytes = 0;
}

LispEvaluator& LispEvaluator::operator=(LispEvaluator&& other) noexcept {
    // Without this test the clearing below would wipe the evaluator's own globals and functions.
    if (this == &other) return *this;
    bridge = other.bridge;
    context = nullptr;
    globals = std::move(other.globals);
    functions = std::move(other.functions);
    maxSteps = other.maxSteps;
    maxDepth = other.maxDepth;
    maxMemoryBytes = other.maxMemoryBytes;
    maxCpuMillis = other.maxCpuMillis;
    steps = 0;
    replay = nullptr;
    replayCursor = 0;
    memoryBytes = 0;
    other.globals.clear();
    other.functions.clear();
    other.context = nullptr;
    other.replay = nullptr;
    other.steps = 0;
    other.replayCursor = 0;
    other.memoryBytes = 0;
    return *this;
}

void LispEvaluator::reset() {
    globals.clear();
    functions.clear();
    steps = 0;
    replayCursor = 0;
    replay = nullptr;
    memoryBytes = 0;
}

// A scope entry hides a global of the same name. The pointer leads into the map itself, so it
// shows later assignments and must be used before more code runs.
const LispValue* LispEvaluator::lookup(const std::string& name, const LispScope& scope) const {
    if (const auto it = scope.find(name); it != scope.end()) return &it->second;
    if (const auto it = globals.find(name); it != globals.end()) return &it->second;
    return nullptr;
}

bool LispEvaluator::tick() {
    ++steps;
    return steps <= maxSteps;
}

bool LispEvaluator::outOfTime() const {
    // The clock is read just on steps divisible by 16, so an overrun can go unnoticed for up to 15
    // more steps.
    if (steps % 16 != 0) return false;
    // 50 ms become 50000000 ns. A limit too large to multiply without wrapping is used as it
    // stands, which as nanoseconds is still more than five hours.
    const std::uint64_t limit =
        maxCpuMillis > std::numeric_limits<std::uint64_t>::max() / 1000000u ? maxCpuMillis : maxCpuMillis * 1000000u;
    return threadCpuNanos() - cpuStartNanos > limit;
}

// Prices globals and functions as evalSetq and evalDefun charge for what they store. Replaced
// values are gone from the maps, so they do not weigh on later runs.
std::uint64_t LispEvaluator::environmentBytes() const {
    std::uint64_t bytes = 0;
    for (const auto& [name, value] : globals) bytes += name.size() + valueBytes(value);
    for (const auto& [name, function] : functions) {
        bytes += valueBytes(LispValue::symbol(name));
        for (const std::string& param : function->params) bytes += kLispValueItemBytes + param.size();
        for (const std::string& local : function->locals) bytes += kLispValueItemBytes + local.size();
        for (const LispValue& form : function->body) bytes += valueBytes(form);
    }
    return bytes;
}

LispEvalResult LispEvaluator::fail(LispEvalStatus status, std::string message) const {
    LispEvalResult result;
    result.status = status;
    result.message = std::move(message);
    result.steps = steps;
    return result;
}

LispEvalResult LispEvaluator::ok(LispValue value) const {
    LispEvalResult result;
    result.value = std::move(value);
    result.steps = steps;
    return result;
}

LispEvalResult LispEvaluator::memoryExceeded() const { return fail(LispEvalStatus::Error, kMemoryMessage); }

LispEvalResult LispEvaluator::nestingExceeded() const { return fail(LispEvalStatus::Error, kNestingMessage); }

// Bytes are not given back when a value is dropped, so the budget bounds what a run produces in
// total, not what it holds at one time. With a limit of 100 and 90 used, 10 more pass and 11 fail.
bool LispEvaluator::charge(std::uint64_t bytes) {
    const std::uint64_t room = maxMemoryBytes - std::min(memoryBytes, maxMemoryBytes);
    if (bytes > room) {
        // Marks the budget as spent, so that later charges of even one byte fail too. At the
        // largest 64-bit limit, adding one would wrap to 0, so the limit itself is stored.
        memoryBytes = maxMemoryBytes == std::numeric_limits<std::uint64_t>::max() ? maxMemoryBytes : maxMemoryBytes + 1;
        return false;
    }
    memoryBytes += bytes;
    return true;
}

// Tests without charging, as the items pay for themselves when copied. Dividing the room avoids
// the overflow that multiplying a huge item count could cause; a refusal spends the budget through
// charge.
bool LispEvaluator::roomForItems(std::uint64_t items) {
    const std::uint64_t room = maxMemoryBytes - std::min(memoryBytes, maxMemoryBytes);
    if (items <= room / kLispValueItemBytes) return true;
    charge(room + 1);
    return false;
}

// Each part is paid for before it is allocated. On failure the target is left unassigned, but the
// bytes charged so far stay charged.
bool LispEvaluator::chargedCopyInto(const LispValue& from, LispValue& to) {
    if (!charge(kLispValueItemBytes)) return false;
    switch (from.kind) {
        case LispValueKind::Nil: to = LispValue::nil(); return true;
        case LispValueKind::Number: to = from; return true;
        case LispValueKind::String:
        case LispValueKind::Symbol:
            if (!charge(from.text()->size())) return false;
            to = from;
            return true;
        case LispValueKind::List: {
            const std::vector<LispValue>& items = *from.listValue();
            // Every item charges its own slot below; refuse before the slots are allocated at all.
            if (!roomForItems(items.size())) return false;
            std::vector<LispValue> copy(items.size());
            for (std::size_t i = 0; i < items.size(); ++i)
                if (!chargedCopyInto(items[i], copy[i])) return false;
            to = LispValue::list(std::move(copy));
            return true;
        }
    }
    return false;
}

std::optional<LispValue> LispEvaluator::chargedCopy(const LispValue& value) {
    LispValue copy;
    if (!chargedCopyInto(value, copy)) return std::nullopt;
    return copy;
}

LispEvalResult LispEvaluator::evaluate(std::string_view source, const LispEvalOptions& options) {
    maxSteps = options.maxSteps;
    maxDepth = options.maxDepth;
    maxMemoryBytes = options.maxMemoryBytes;
    maxCpuMillis = options.maxCpuMillis;
    steps = 0;
    replayCursor = 0;
    memoryBytes = 0;
    cpuStartNanos = threadCpuNanos();
    try {
        // What the run starts with counts against its budget like what it makes, so globals kept from run
        // to run stay within one budget.
        if (!charge(environmentBytes())) return memoryExceeded();
        std::vector<LispValue> forms;
        std::string error;
        // The whole source is parsed before anything runs, so a syntax error at the end means that
        // no form has had an effect.
        if (!lisp_detail::readForms(source, &forms, nullptr, &error)) return fail(LispEvalStatus::ParseError, error);
        // Shared by all top-level forms. It starts empty, and evalSetq writes to a scope just for
        // names already in it, so a top-level SETQ makes globals.
        LispScope scope;
        LispEvalResult last = ok(LispValue::nil());
        for (const LispValue& form : forms) {
            last = eval(form, scope, 0);
            if (last.status != LispEvalStatus::Ok) return last;
        }
        // A run that succeeds but asked for fewer answers than were recorded did not follow the
        // transcript, so it is turned into an error.
        if (replay && replayCursor != replay->size())
            return fail(LispEvalStatus::Error, "LISP host replay transcript has unused answers");
        last.steps = steps;
        return last;
    } catch (const std::bad_alloc&) {
        // The budget bounds what a script builds; this is the source itself or the process running short.
        return memoryExceeded();
    } catch (const std::length_error&) {
        return memoryExceeded();
    }
}

LispEvalResult LispEvaluator::eval(const LispValue& value, LispScope& scope, std::uint32_t depth) {
    if (!tick()) return fail(LispEvalStatus::StepLimit, kStepLimitMessage);
    if (outOfTime()) return fail(LispEvalStatus::StepLimit, kTimeMessage);
    if (depth > maxDepth) return fail(LispEvalStatus::Error, kDepthMessage);
    const LispValue* source = &value;
    if (value.kind == LispValueKind::Symbol && *value.text() != "T") {
        source = lookup(*value.text(), scope);
        if (!source) return fail(LispEvalStatus::Error, "unbound symbol: " + *value.text());
    } else if (value.kind == LispValueKind::List) {
        // Lists alone add depth: in (+ 1 (* 2 3)) the outer list runs at 0, the inner at 1, and 2
        // and 3 at 2. At the largest value the depth stays put, as wrapping to 0 would defeat the
        // limit.
        return evalList(*value.listValue(), scope,
                        depth == std::numeric_limits<std::uint32_t>::max() ? depth : depth + 1);
    }
    std::optional<LispValue> copy = chargedCopy(*source);
    if (!copy) return memoryExceeded();
    return ok(std::move(*copy));
}

// Evaluates a form whose value is just looked at. For a variable, value points at the stored value
// and nothing is copied; for other forms it points at holder, which must outlive it. The result
// returned on success carries no value of interest. Steps, time and depth are checked as in eval.
LispEvalResult LispEvaluator::evalForRead(const LispValue& form, LispScope& scope, std::uint32_t depth,
                                          LispValue& holder, const LispValue*& value) {
    if (form.kind == LispValueKind::Symbol && *form.text() != "T") {
        if (!tick()) return fail(LispEvalStatus::StepLimit, kStepLimitMessage);
        if (outOfTime()) return fail(LispEvalStatus::StepLimit, kTimeMessage);
        if (depth > maxDepth) return fail(LispEvalStatus::Error, kDepthMessage);
        value = lookup(*form.text(), scope);
        if (!value) return fail(LispEvalStatus::Error, "unbound symbol: " + *form.text());
        return ok(LispValue::nil());
    }
    LispEvalResult r = eval(form, scope, depth);
    if (r.status != LispEvalStatus::Ok) return r;
    holder = std::move(r.value);
    value = &holder;
    return ok(LispValue::nil());
}

LispEvalResult LispEvaluator::evalList(const std::vector<LispValue>& items, LispScope& scope, std::uint32_t depth) {
    if (items.empty()) return ok(LispValue::nil());
    if (items.front().kind != LispValueKind::Symbol)
        return fail(LispEvalStatus::Error, "first list item must be a function symbol");
    const std::string& name = *items.front().text();
    const std::size_t argc = items.size() - 1;

    if (name == "QUOTE") {
        if (argc != 1) return fail(LispEvalStatus::Error, "quote expects one argument");
        std::optional<LispValue> copy = chargedCopy(items[1]);
        if (!copy) return memoryExceeded();
        return ok(std::move(*copy));
    }
    if (name == "SETQ") return evalSetq(items, scope, depth);
    if (name == "IF") {
        if (argc != 2 && argc != 3)
            return fail(LispEvalStatus::Error, "if expects condition, true and optional false expression");
        LispValue holder;
        const LispValue* condition = nullptr;
        if (LispEvalResult r = evalForRead(items[1], scope, depth, holder, condition); r.status != LispEvalStatus::Ok)
            return r;
        if (isTrue(*condition)) return eval(items[2], scope, depth);
        if (argc == 3) return eval(items[3], scope, depth);
        return ok(LispValue::nil());
    }
    if (name == "PROGN") {
        LispEvalResult last = ok(LispValue::nil());
        for (std::size_t i = 1; i < items.size(); ++i) {
            last = eval(items[i], scope, depth);
            if (last.status != LispEvalStatus::Ok) return last;
        }
        return last;
    }
    if (name == "WHILE") {
        if (argc < 1) return fail(LispEvalStatus::Error, "while expects a condition");
        LispValue last;
        // Has no pass limit of its own: the condition takes a step each time, so even an empty
        // body ends at the step or time limit.
        for (;;) {
            LispValue holder;
            const LispValue* condition = nullptr;
            if (LispEvalResult r = evalForRead(items[1], scope, depth, holder, condition);
                r.status != LispEvalStatus::Ok)
                return r;
            if (!isTrue(*condition)) break;
            for (std::size_t i = 2; i < items.size(); ++i) {
                LispEvalResult body = eval(items[i], scope, depth);
                if (body.status != LispEvalStatus::Ok) return body;
                last = std::move(body.value);
            }
        }
        return ok(std::move(last));
    }
    if (name == "DEFUN") return evalDefun(items);
    if (name == "AND" || name == "OR") {
        // Only the value that ends the form is kept; the others are tested in place.
        const bool isAnd = name == "AND";
        for (std::size_t i = 1; i < items.size(); ++i) {
            LispValue holder;
            const LispValue* value = nullptr;
            if (LispEvalResult r = evalForRead(items[i], scope, depth, holder, value); r.status != LispEvalStatus::Ok)
                return r;
            // AND goes on past true values, OR past nil ones, and the last item ends the form
            // either way: (AND 1 2 3) gives 3, (OR 4 5) gives 4 without evaluating 5.
            if (isTrue(*value) == isAnd && i + 1 < items.size()) continue;
            if (value == &holder) return ok(std::move(holder));
            std::optional<LispValue> copy = chargedCopy(*value);
            if (!copy) return memoryExceeded();
            return ok(std::move(*copy));
        }
        return ok(isAnd ? trueValue() : LispValue::nil());
    }
    if (name == "NOT" || name == "NULL") {
        if (argc != 1) return fail(LispEvalStatus::Error, name + " expects one argument");
        LispValue holder;
        const LispValue* value = nullptr;
        if (LispEvalResult r = evalForRead(items[1], scope, depth, holder, value); r.status != LispEvalStatus::Ok)
            return r;
        if (isTrue(*value)) return ok(LispValue::nil());
        if (!charge(kLispValueItemBytes + 1)) return memoryExceeded();
        return ok(trueValue());
    }

    // Looked up after the special forms and before the builtins, so a DEFUN can replace CAR but
    // not IF.
    if (const auto it = functions.find(name); it != functions.end()) {
        // Held here, so a DEFUN of the same name inside the body cannot free the body being run.
        const std::shared_ptr<const Function> function = it->second;
        return callFunction(name, *function, items, scope, depth);
    }
    return evalBuiltin(name, items, scope, depth);
}

LispEvalResult LispEvaluator::evalSetq(const std::vector<LispValue>& items, LispScope& scope, std::uint32_t depth) {
    // The head plus pairs make an odd count: (SETQ a 1 b 2) has five items. Pairs run in order, so
    // b may use the new a, and a stays set if b fails.
    if (items.size() < 3 || items.size() % 2 == 0)
        return fail(LispEvalStatus::Error, "setq expects symbol/value pairs");
    LispValue last;
    for (std::size_t i = 1; i + 1 < items.size(); i += 2) {
        if (items[i].kind != LispValueKind::Symbol) return fail(LispEvalStatus::Error, "setq target must be a symbol");
        LispEvalResult r = eval(items[i + 1], scope, depth);
        if (r.status != LispEvalStatus::Ok) return r;
        const std::string& target = *items[i].text();
        std::optional<LispValue> stored = chargedCopy(r.value);
        if (!stored || !charge(target.size())) return memoryExceeded();
        // Names already in the scope, such as the parameters and locals of the running function,
        // are changed there; others become or change globals.
        if (const auto it = scope.find(target); it != scope.end())
            it->second = std::move(*stored);
        else
            globals[target] = std::move(*stored);
        last = std::move(r.value);
    }
    return ok(std::move(last));
}

LispEvalResult LispEvaluator::evalDefun(const std::vector<LispValue>& items) {
    if (items.size() < 4 || items[1].kind != LispValueKind::Symbol || items[2].kind != LispValueKind::List)
        return fail(LispEvalStatus::Error, "defun syntax error");
    // Built aside and stored at the end, so a DEFUN that fails leaves an earlier definition in
    // force.
    auto function = std::make_shared<Function>();
    bool local = false;
    for (const LispValue& param : *items[2].listValue()) {
        if (param.kind != LispValueKind::Symbol) return fail(LispEvalStatus::Error, "defun parameter must be symbol");
        const std::string& name = *param.text();
        // A slash splits the list: (a b / c) gives the parameters a and b and the local c.
        if (name == "/") {
            local = true;
            continue;
        }
        if (!charge(kLispValueItemBytes + name.size())) return memoryExceeded();
        (local ? function->locals : function->params).push_back(name);
    }
    function->body.reserve(items.size() - 3);
    for (std::size_t i = 3; i < items.size(); ++i) {
        std::optional<LispValue> form = chargedCopy(items[i]);
        if (!form) return memoryExceeded();
        function->body.push_back(std::move(*form));
    }
    std::optional<LispValue> name = chargedCopy(items[1]);
    if (!name) return memoryExceeded();
    functions[*items[1].text()] = std::move(function);
    return ok(std::move(*name));
}

// Runs the body in a copy of the caller's scope. The callee can read the caller's variables, but
// its SETQ on them changes the copy, while changes to globals last. Each call pays for the whole
// scope again, so deep recursion uses up memory as well as depth.
LispEvalResult LispEvaluator::callFunction(const std::string& name, const Function& function,
                                           const std::vector<LispValue>& items, LispScope& scope, std::uint32_t depth) {
    if (items.size() - 1 != function.params.size())
        return fail(LispEvalStatus::Error, "wrong argument count for " + name);
    LispScope callScope;
    callScope.reserve(scope.size() + function.params.size() + function.locals.size());
    for (const auto& [variable, value] : scope) {
        if (!charge(kLispValueItemBytes + variable.size())) return memoryExceeded();
        std::optional<LispValue> copy = chargedCopy(value);
        if (!copy) return memoryExceeded();
        callScope.emplace(variable, std::move(*copy));
    }
    for (std::size_t i = 0; i < function.params.size(); ++i) {
        // Evaluated in the caller's scope, not in callScope, so an argument cannot see parameters
        // that are already bound.
        LispEvalResult r = eval(items[i + 1], scope, depth);
        if (r.status != LispEvalStatus::Ok) return r;
        if (!charge(kLispValueItemBytes + function.params[i].size())) return memoryExceeded();
        callScope[function.params[i]] = std::move(r.value);
    }
    for (const std::string& local : function.locals) {
        if (!charge(kLispValueItemBytes + local.size())) return memoryExceeded();
        // Overwrites an inherited value of the same name, so a local starts as nil and hides both
        // the caller's variable and a global.
        callScope[local] = LispValue::nil();
    }
    LispEvalResult last = ok(LispValue::nil());
    for (const LispValue& form : function.body) {
        last = eval(form, callScope, depth);
        if (last.status != LispEvalStatus::Ok) return last;
    }
    return last;
}

}  // namespace ov
